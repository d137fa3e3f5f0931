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

TEST(EmbeddedBackOffice, ServerNameKindFollowsPathsAndSockets)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("pg"));
    QFile socket(dir.path() + QStringLiteral("/pg/.s.PGSQL.5432"));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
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
    EXPECT_THROW(bo::CreateBackOffice({dir.filePath(QStringLiteral("shop")), {}, {}}, QStringLiteral("TavmoShop")), hv::DbError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("shop")});
}

TEST(EmbeddedBackOffice, CommandCreatesTheShopAndNamesTheLogins)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shop"));
    const CommandRun created = runCommand({QStringLiteral("create"), QStringLiteral("--server"), folder, QStringLiteral("--goods"), QStringLiteral("40"),
                             QStringLiteral("--members"), QStringLiteral("5")});
    ASSERT_EQ(created.code, 0) << created.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/msdb.db")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/TavmoShop.db")));
    for (const char* text : {"001 / 1", "002 / 2", "999 / 9", "商品 61", "会员 17"})
        EXPECT_TRUE(created.out.contains(QString::fromUtf8(text))) << text << "\n" << created.out.toStdString();

    const CommandRun resolved = runCommand({QStringLiteral("resolve"), QStringLiteral("--server"), folder, QStringLiteral("--add"), QStringLiteral("shop.tavmo.cn=10.1.2.3")});
    ASSERT_EQ(resolved.code, 0) << resolved.err.toStdString();
    hv::Db db = bo::OpenResolveDatabase({folder, {}, {}});
    EXPECT_EQ(db.scalar(QStringLiteral("select IP from Tavmo_DNS where DNS='SHOP.TAVMO.CN'")).toString(), QStringLiteral("10.1.2.3"));
    db.close();
}

TEST(EmbeddedBackOffice, CommandRefusesBadInputWithExitCodeOne)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shop"));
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
        {{QStringLiteral("create"), QStringLiteral("--server"), QStringLiteral("nohost.invalid"), QStringLiteral("--password"), QStringLiteral("secret-pw")}, "失败："},
    };
    for (const auto& c : cases) {
        const CommandRun r = runCommand(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.says << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("secret-pw")) || r.out.contains(QStringLiteral("secret-pw")));
    }
}
