#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Qt's network thread ends after its manager is gone, and releases its
// OpenSSL state only on its very way out, after the manager stopped waiting
// for it. A test that ends right after a request would otherwise reach the
// leak check at exit while that thread is still releasing (bounded: a thread
// that never ends costs two seconds, no more).
void awaitEndingNetworkThreads()
{
    const QDeadlineTimer deadline(2000);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    while (!deadline.hasExpired()) {
        bool ending = false;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task + QStringLiteral("/comm")));
            if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccess"))
                ending = true;
        }
        if (!ending)
            return;
        QThread::msleep(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    awaitEndingNetworkThreads();
    return failed;
}
