// The demo shop's folder: a copy of it is a shop of its own, selling against
// the back office and printing into the receipt file inside the copy.
#include "Gbk.h"
#include "IcCard.h"
#include "IniFile.h"
#include "ScriptedPrompter.h"
#include "ServerLink.h"
#include "ServerOptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir())
            ASSERT_TRUE(QDir().mkpath(target)) << target.toStdString();
        else
            ASSERT_TRUE(QFile::copy(source, target)) << target.toStdString();
    }
}

} // namespace

TEST(DemoFolder, ACopiedDemoFolderNamesOnlyPathsInsideTheCopy)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString original = base.filePath(QStringLiteral("demo"));
    const QString copy = base.filePath(QStringLiteral("copy"));
    QProcess setup;
    setup.start(QStringLiteral(TAVMO_SOURCE_DIR "/scripts/demo-folder"), {original, QStringLiteral(TAVMO_BIN_DIR)});
    ASSERT_TRUE(setup.waitForFinished(180000)) << "the demo folder was not set up in time";
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    copyFolder(original, copy);
    // Whatever still pointed into the first folder would now fail.
    ASSERT_TRUE(QDir(original).removeRecursively());

    const QString ini = copy + QStringLiteral("/POS.ini");
    QFile raw(ini);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QString text = hv::FromGb18030Lenient(raw.readAll());
    EXPECT_FALSE(text.contains(original)) << text.toStdString();

    struct Case {
        const char* section;
        const char* key;
        const char* inCopy; // the file or folder it names, inside the copy
    };
    const Case cases[] = {
        {"Connection", "ServerName", "backoffice"},
        {"Options", "PrintPort", "receipt.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString value = hv::ReadSetting(ini, QString::fromLatin1(c.section), QString::fromLatin1(c.key));
        EXPECT_TRUE(value.startsWith(u'.')) << value.toStdString();
        EXPECT_EQ(QDir::cleanPath(copy + u'/' + value), copy + u'/' + QString::fromLatin1(c.inCopy));
    }

    // The till in the copy, started from another folder, reaches the copy's back office.
    ASSERT_NE(QDir::currentPath(), copy);
    ScriptedPrompter prompter;
    hv::Clock clock;
    hv::ServerLink link(copy, prompter, clock);
    const hv::ConnectionSettings settings = link.readSettings();
    ASSERT_TRUE(link.connectServer(settings.serverName, settings.login, QStringLiteral("msdb"), settings.password));
    const auto account = link.selectAccountSet();
    ASSERT_TRUE(account.has_value());
    EXPECT_TRUE(link.useDatabase(account->dbName));
    EXPECT_GT(link.server().scalar(QStringLiteral("select count(*) from B_Goods")).toInt(), 0);
    // The shop takes payment codes: "60/" goes to the platforms.
    for (const char* option : {"WeiXin_MachineId", "Alipay_AuthCode"})
        EXPECT_FALSE(link.server()
                         .scalar(QStringLiteral("select OptionValue from PosOptions where OptionName=:N"),
                                 {{QStringLiteral(":N"), QString::fromLatin1(option)}})
                         .toString()
                         .isEmpty())
            << option;

    // The IC options the till copies from the back office at its online start
    // are those of the simulated reader: the demo member's card reads and pays.
    hv::CopyServerOptions(link.server(), ini);
    qunsetenv("TAVMO_IC_CARD"); // the card image beside the reader's library in the copy
    tenders::IcCard reader(copy, tenders::IcSettings::read(ini));
    QString cardNo;
    qint64 fen = 0;
    ASSERT_EQ(QString(), reader.readCard(&cardNo, &fen));
    EXPECT_EQ(QStringLiteral("80000041"), cardNo);
    EXPECT_EQ(3000, fen);
    EXPECT_EQ(QString(), reader.debit(1000));
    ASSERT_EQ(QString(), tenders::IcCard(copy, tenders::IcSettings::read(ini)).readCard(&cardNo, &fen));
    EXPECT_EQ(2000, fen);
}
