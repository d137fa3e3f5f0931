// The application class both till programs run on, with its own main: a
// process holds one application object, and the other widget tests share
// a plain one.
#include "AppSupport.h"

#include <QEvent>
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const QEvent::Type kThrowingEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class ThrowingReceiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == kThrowingEvent)
            throw std::runtime_error("打印机缺纸");
        return QObject::event(e);
    }
};

ui::ErrorRoutingApplication& App()
{
    return *static_cast<ui::ErrorRoutingApplication*>(QCoreApplication::instance());
}

// An exception out of a handler reaches the program's error handler, whether
// the event was sent or posted, and the program goes on to the next event.
TEST(ErrorRoutingApplication, HandsEscapedExceptionsToTheErrorHandler)
{
    QStringList handled;
    App().setErrorHandler([&handled](const std::exception& e) { handled << QString::fromUtf8(e.what()); });
    ThrowingReceiver receiver;

    QEvent sent(kThrowingEvent);
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &sent));
    QCoreApplication::postEvent(&receiver, new QEvent(kThrowingEvent));
    QCoreApplication::postEvent(&receiver, new QEvent(kThrowingEvent));
    QCoreApplication::processEvents();

    EXPECT_EQ(handled, QStringList(3, QStringLiteral("打印机缺纸")));
    App().setErrorHandler(nullptr);
}

// Before the program has set its handler, the exception ends only its own event.
TEST(ErrorRoutingApplication, WithoutAHandlerTheEventLoopGoesOn)
{
    ThrowingReceiver receiver;
    QEvent sent(kThrowingEvent);
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &sent));
    QCoreApplication::postEvent(&receiver, new QEvent(kThrowingEvent));
    QCoreApplication::processEvents();
    SUCCEED() << "the program is still running";
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    ui::ErrorRoutingApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
