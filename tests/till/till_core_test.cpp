// The one rule for errors that reach the top of the cashier till and the
// kiosk: what each counter logs and what it tells the person.
#include "ScriptedPrompter.h"
#include "TestEnv.h"
#include "TillCore.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Reads the log as UTF-8 lines and drops empty ones; a missing log gives an empty list, which then
// fails the one-line check.
QStringList LogLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(TillCoreErrors, EachCounterLogsEveryErrorAndTellsOnlyALostLink)
{
    struct Case {
        const char* name;
        till::Counter counter;
        std::function<void(till::TillCore&)> raise;
        // The texts shown to the person; empty when nothing is shown.
        QStringList told;
        QString logged; // the end of the log's one line
        // Whether the line must match the two-stamp pattern below.
        bool doubleStamp;
    };
    // The cashier till shows nothing for any of these errors, not even a lost link. The kiosk
    // shows the lost-link text for a lost link and for a message naming the connection. Every case
    // logs one line.
    const Case cases[] = {
        {"cashier, any error", till::Counter::Cashier,
         [](till::TillCore& c) { c.handleError(std::runtime_error("division by zero")); }, {}, "division by zero", false},
        {"cashier, a lost link while offline", till::Counter::Cashier,
         [](till::TillCore& c) { c.handleError(hv::DbError(QStringLiteral("server closed the connection"), true)); }, {},
         "server closed the connection", false},
        {"kiosk, any error", till::Counter::Kiosk,
         [](till::TillCore& c) { c.handleError(std::runtime_error("division by zero")); }, {}, "division by zero", true},
        {"kiosk, a message about the connection", till::Counter::Kiosk,
         [](till::TillCore& c) { c.handleError(hv::DbError(QStringLiteral("Could not CONNECT to server"))); },
         {till::kLinkLostText}, "Could not CONNECT to server", true},
        {"kiosk, a lost link", till::Counter::Kiosk,
         [](till::TillCore& c) { c.handleError(hv::DbError(QStringLiteral("server closed"), true)); },
         {till::kLinkLostText}, "server closed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so each log holds only that case's line.
        testenv::ProgramFolder folder;
        ScriptedPrompter prompter;
        till::TillCore core(folder.path(), prompter, c.counter);
        c.raise(core);
        EXPECT_EQ(prompter.texts(), c.told);
        const QStringList lines = LogLines(folder.file(QStringLiteral("ErrorLog.txt")));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].endsWith(c.logged)) << lines[0].toStdString();
        // The kiosk's line carries a second, shorter time stamp before the message.
        const QRegularExpression stamped(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{4}-\d{4} \d\d:\d\d:\d\d )"));
        EXPECT_EQ(stamped.match(lines[0]).hasMatch(), c.doubleStamp) << lines[0].toStdString();
        // After any of these errors the link reads as offline.
        EXPECT_FALSE(core.link().isOnline());
    }
}

} // namespace
