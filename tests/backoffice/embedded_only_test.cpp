// The embedded back office: how a server name is told apart, the files, and the command.
#include "BackOffice.h"
#include "Command.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CommandRun {
    int code;
    QString out;
    QString err;
};

CommandRun runCommand(const QStringList& args)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = bo::RunCommand(args, o, e);
    o.flush();
    e.flush();
    return {code, out, err};
}

} // namespace

// Relative paths with forward or back slashes and absolute paths count as embedded, while host
// names, addresses, the empty string and a folder that holds a file with the socket's name do not,
// with or without a trailing comma and number.
TEST(EmbeddedBackOffice, ServerNameKindFollowsPathsAndSockets)
{
    QTemporaryDir dir;
    // The socket is only a plain empty file, so the test depends on the file's name and not on a
    // server listening on it.
    QDir(dir.path()).mkdir(QStringLiteral("pg"));
    QFile socket(dir.path() + QStringLiteral("/pg/.s.PGSQL.5432"));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    // Each pair is a server name and whether it must be judged embedded; failures print the name.
    const std::pair<QString, bool> cases[] = {
        {dir.path() + QStringLiteral("/shop"), true},  {QStringLiteral("./shop"), true},
        {QStringLiteral("../shop"), true},             {QStringLiteral(".\\shop"), true},
        {QStringLiteral("localhost"), false},          {QStringLiteral("db.example.cn,5433"), false},
        {QStringLiteral("192.168.1.20"), false},       {QStringLiteral(""), false},
        {dir.path() + QStringLiteral("/pg"), false},   {dir.path() + QStringLiteral("/pg,5432"), false},
    };
    for (const auto& [name, embedded] : cases)
        EXPECT_EQ(bo::IsEmbedded(name), embedded) << name.toStdString();
}

TEST(EmbeddedBackOffice, OpeningAMissingAccountSetNeitherSucceedsNorCreatesAFile)
{
    QTemporaryDir dir;
    const bo::Target target{dir.path(), {}, {}};
    // Opening must throw rather than fall back to creating an empty database, and the following
    // check proves no file was made on the way.
    EXPECT_THROW(bo::OpenAccountDatabase(target, QStringLiteral("Nowhere")), hv::DbError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Nowhere.db"))));
}

TEST(EmbeddedBackOffice, AFailedCreationLeavesNoFileBehind)
{
    QTemporaryDir dir;
    // The folder is taken by a plain file: nothing can be created in it.
    QFile blocker(dir.filePath(QStringLiteral("shop")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The target path is an existing plain file, so creation cannot make the folder there and must
    // throw.
    EXPECT_THROW(bo::RecreateBackOffice({dir.filePath(QStringLiteral("shop")), {}, {}}, QStringLiteral("TavmoShop")), hv::DbError);
    // Listing only files shows nothing was left beside the blocker after the failure.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("shop")});
}

// Without --db the command creates the system database and a default account database in the
// folder.
TEST(EmbeddedBackOffice, CommandCreatesTheShopAndNamesTheLogins)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shop"));
    const CommandRun created = runCommand({QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--goods"), QStringLiteral("40"),
                             QStringLiteral("--members"), QStringLiteral("5")});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/msdb.db")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/TavmoShop.db")));
    // The output must list the logins and the goods and member totals; 61 and 17 are the totals
    // the output reports, which are not the 40 and 5 given as options.
    for (const char* text : {"001 / 1", "002 / 2", "999 / 9", "商品 61", "会员 17"})
        EXPECT_TRUE(created.out.contains(QString::fromUtf8(text))) << text << "\n" << created.out.toStdString();

    const CommandRun resolved = runCommand({QStringLiteral("resolve"), QStringLiteral("--server"), folder, QStringLiteral("--add"), QStringLiteral("shop.tavmo.cn=10.1.2.3")});
    ASSERT_EQ(resolved.code, 0) << resolved.err.toStdString();
    hv::Db db = bo::OpenResolveDatabase({folder, {}, {}});
    // The name was added in lower case, yet the query looks it up in upper case and still finds
    // the address.
    EXPECT_EQ(db.scalar(QStringLiteral("select IP from Tavmo_DNS where DNS='SHOP.TAVMO.CN'")).toString(), QStringLiteral("10.1.2.3"));
    // Closing before the temporary folder is removed releases the database files.
    db.close();
}

TEST(EmbeddedBackOffice, CommandRefusesBadInputWithExitCodeOne)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shop"));
    const QString readable = dir.filePath(QStringLiteral("readable-pgpass"));
    QFile shared(readable);
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write("secret-pw\n");
    // The file is readable by group and others, which the command refuses with a hint to use chmod
    // 600.
    shared.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    shared.close();
    // Each case pairs the arguments with text the error stream must contain.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "缺少命令"},
        {{QStringLiteral("drop")}, "未知命令"},
        {{QStringLiteral("create")}, "缺少 --server"},
        {{QStringLiteral("create"), QStringLiteral("--server")}, "缺少值"},
        {{QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--goods"), QStringLiteral("many")}, "--goods"},
        {{QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--add"), QStringLiteral("a=b")}, "未知选项"},
        {{QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--db"), QStringLiteral("bad name")}, "帐套数据库名称无效"},
        {{QStringLiteral("resolve"), QStringLiteral("--server"), folder}, "--add"},
        {{QStringLiteral("resolve"), QStringLiteral("--server"), folder, QStringLiteral("--add"), QStringLiteral("noaddress")}, "--add"},
        // A PostgreSQL server that is not there.
        {{QStringLiteral("create"), QStringLiteral("--server"), QStringLiteral("nohost.invalid")}, "失败："},
        // A password on the command line is seen by every user in the process list.
        {{QStringLiteral("create"), QStringLiteral("--server"), QStringLiteral("nohost.invalid"), QStringLiteral("--password"), QStringLiteral("secret-pw")}, "--password-file"},
        {{QStringLiteral("create"), QStringLiteral("--server"), QStringLiteral("nohost.invalid"), QStringLiteral("--password=secret-pw")}, "PGPASSWORD"},
        {{QStringLiteral("create"), QStringLiteral("--server"), QStringLiteral("nohost.invalid"), QStringLiteral("--password-file"), dir.filePath(QStringLiteral("missing"))}, "无法读取密码文件"},
        {{QStringLiteral("create"), QStringLiteral("--server"), QStringLiteral("nohost.invalid"), QStringLiteral("--password-file"), readable}, "chmod 600"},
        {{QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--backup-dir"), dir.path()}, "--replace-existing"},
        {{QStringLiteral("use"), QStringLiteral("--server"), folder}, "use 需要 --db"},
    };
    for (const auto& c : cases) {
        const CommandRun r = runCommand(c.args);
        // Every bad input, including an unreachable server, must end with exit code 1.
        EXPECT_EQ(r.code, 1) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.says << "\n" << r.err.toStdString();
        // The password text must never be echoed back on either stream, even when the command
        // refuses it.
        EXPECT_FALSE(r.err.contains(QStringLiteral("secret-pw")) || r.out.contains(QStringLiteral("secret-pw")));
    }
}

TEST(EmbeddedBackOffice, FilesAreTheOwnersOnlyAndTightenedWhenOpened)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shop"));
    const bo::Target target{folder, {}, {}};
    // Demo data is off, so the account set starts with empty tables.
    bo::InstallAccountSet(target, QStringLiteral("TavmoShop"), {.demoData = false}, {});
    constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Only the owner's permission bits may be set; any group or other bit fails the check.
    const auto ownersOnly = [&](const QString& path) { return (QFile::permissions(path) & others) == 0; };
    EXPECT_TRUE(ownersOnly(folder));
    hv::Db msdb = bo::OpenSystemDatabase(target);
    hv::Db shop = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
    // A write makes the write-ahead log and shared-memory files exist, so their permissions can be
    // checked too.
    shop.exec(QStringLiteral("insert into PosBill (BillNo) values ('1')"));
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const char* name : {"msdb.db", "TavmoShop.db", "TavmoShop.db-wal", "TavmoShop.db-shm", "msdb.db-wal"})
        EXPECT_TRUE(files.contains(QString::fromUtf8(name))) << name;
    for (const QString& name : files)
        EXPECT_TRUE(ownersOnly(QDir(folder).filePath(name))) << name.toStdString();
    shop.close();
    msdb.close();

    // Made readable by others (an older version, a careless copy): tightened at the next opening.
    const auto loose = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The folder keeps execute bits for everyone so it can still be entered and listed after
    // loosening.
    QFile::setPermissions(folder, loose | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        QFile::setPermissions(QDir(folder).filePath(name), loose);
    // Reopening alone must remove the group and other bits from the folder and the account
    // database's files; the system database's files are not checked here.
    hv::Db again = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
    EXPECT_TRUE(ownersOnly(folder));
    for (const char* name : {"TavmoShop.db", "TavmoShop.db-wal", "TavmoShop.db-shm"})
        EXPECT_TRUE(ownersOnly(QDir(folder).filePath(QString::fromUtf8(name)))) << name;
    again.close();
}

namespace {

// A person at a terminal who answers every question with the same text.
class Answering : public bo::Console {
public:
    // The answer is kept and returned for every prompt.
    explicit Answering(QString answer) : answer_(std::move(answer)) {}
    // Claiming a terminal lets the command ask for confirmation instead of refusing outright.
    bool isTerminal() const override { return true; }
    // The second argument is ignored; every prompt is recorded so the test can count the
    // questions.
    QString ask(const QString& prompt, bool) override
    {
        asked << prompt;
        return answer_;
    }
    QStringList asked;

private:
    QString answer_;
};

} // namespace

TEST(EmbeddedBackOffice, ReplacingOnATerminalAsksOnceMoreAndANoLeavesTheShop)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shop"));
    const QStringList create{QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--empty")};
    // The shop is created without demo data, so the single bill added next is the only one and a
    // replacement shows as an empty table.
    ASSERT_EQ(runCommand(create).code, 0);
    {
        hv::Db db = bo::OpenAccountDatabase({folder, {}, {}}, QStringLiteral("TavmoShop"));
        db.exec(QStringLiteral("insert into PosBill (BillNo) values ('1')"));
        db.close();
    }
    const QStringList replace = create + QStringList{QStringLiteral("--replace-existing")};
    // The "no" run must come first so the bill is still there to prove nothing changed; the "yes"
    // run then replaces it.
    for (const QString& answer : {QStringLiteral("no"), QStringLiteral("yes")}) {
        Answering person(answer);
        QString out, err;
        QTextStream o(&out), e(&err);
        // This overload takes the console that answers the confirmation question.
        const int code = bo::RunCommand(replace, o, e, person);
        e.flush();
        // Exactly one question is asked per run, whatever the answer.
        ASSERT_EQ(person.asked.size(), 1) << answer.toStdString();
        EXPECT_TRUE(person.asked[0].contains(QStringLiteral("已存在"))) << person.asked[0].toStdString();
        hv::Db db = bo::OpenAccountDatabase({folder, {}, {}}, QStringLiteral("TavmoShop"));
        const int bills = db.scalar(QStringLiteral("select count(*) from PosBill")).toInt();
        db.close();
        if (answer == QStringLiteral("no")) {
            // Declining ends with exit code 2, not the 1 used for bad input, and the bill remains.
            EXPECT_EQ(code, 2);
            EXPECT_TRUE(err.contains(QStringLiteral("未做任何改动"))) << err.toStdString();
            EXPECT_EQ(bills, 1);
        } else {
            EXPECT_EQ(code, 0) << err.toStdString();
            // Agreeing empties the account set and leaves exactly one backup folder beside the
            // shop.
            EXPECT_EQ(bills, 0);
            EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("shop-backup-*")}, QDir::Dirs).size(), 1);
        }
    }
}
