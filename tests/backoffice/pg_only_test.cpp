// What only a PostgreSQL back office has: folded names, the reading login of the
// resolution service, and the same demo shop as the embedded kind.
#include "BackOffice.h"
#include "BackOfficeFixture.h"
#include "Command.h"

#include <QProcess>
#include <fcntl.h>
#include <pty.h>
#include <string_view>
#include <unistd.h>

// On PostgreSQL, names created in mixed case come back folded to lower case. The reserved word
// delete is usable as a column, and information_schema reports the types the schema chose.
TEST_P(BackOfficeCases, PostgresNamesFoldToLowerCaseAndDeleteIsQuoted)
{
    // demoData false gives the bare schema, so only its definitions are inspected.
    const hv::Db& db = create({.demoData = false});
    EXPECT_TRUE(db.columns(QStringLiteral("PosDetail")).contains(QStringLiteral("delete")));
    EXPECT_TRUE(db.columns(QStringLiteral("B_Goods")).contains(QStringLiteral("spquantityto")));
    // The information_schema filters use lower-case names because that is how the server stored
    // the folded names. A mixed-case literal here would match no row.
    EXPECT_EQ(db.scalar(QStringLiteral("select data_type from information_schema.columns where table_name='posbill' and column_name='points'")).toString(),
              QStringLiteral("numeric"));
    EXPECT_EQ(db.scalar(QStringLiteral("select data_type from information_schema.columns where table_name='b_goods' and column_name='spbegindate'")).toString(),
              QStringLiteral("timestamp without time zone"));
    EXPECT_EQ(db.scalar(QStringLiteral("select data_type from information_schema.columns where table_name='posbill' and column_name='issent'")).toString(),
              QStringLiteral("smallint"));
    // datediff and getdate are not functions this server defines, so the statement fails and
    // scalar is expected to throw hv::DbError.
    EXPECT_THROW(db.scalar(QStringLiteral("select datediff('month', getdate(), getdate())")), hv::DbError);
}

// The resolution service's login may query the name table, but the server must refuse any write by
// it.
TEST_P(BackOfficeCases, ResolveLoginReadsButCannotWrite)
{
    const bo::Target target = ownServer();
    bo::CreateResolveDatabase(target, {{QStringLiteral("shop.tavmo.cn"), QStringLiteral("10.0.0.1")}});
    // Called again with an empty list, the creation must tolerate the existing role and table and
    // keep the earlier row, because the lookup below still finds it.
    bo::CreateResolveDatabase(target, {}); // a second creation finds role and table in place
    hv::Db reader = hv::Db::openPostgres(target.serverName, QStringLiteral("tavmo_dns_f"), QStringLiteral("71360482"), QStringLiteral("tavmo_dns"), 5);
    // The entry was added in lower case and is looked up in upper case, so the test relies on the
    // stored name or the comparison ignoring case.
    EXPECT_EQ(reader.scalar(QStringLiteral("select IP from Tavmo_DNS where DNS=:DNS"), {{QStringLiteral("DNS"), QStringLiteral("SHOP.TAVMO.CN")}}).toString(),
              QStringLiteral("10.0.0.1"));
    // An insert through the reading login must raise hv::DbError.
    EXPECT_THROW(reader.exec(QStringLiteral("insert into Tavmo_DNS (DNS, IP) values ('X', 'Y')")), hv::DbError);
    reader.close();
}

// The same demo options build one shop on PostgreSQL and one embedded shop, and selected columns
// of five tables are compared row by row.
TEST_P(BackOfficeCases, DemoShopIsTheSameOnBothKinds)
{
    const bo::DemoOptions options{.goodsCount = 200, .extraBarcodes = 50, .members = 20};
    const hv::Db& pg = create(options);
    QTemporaryDir dir;
    const bo::Target embedded{dir.path(), {}, {}};
    bo::RecreateAccountDatabase(embedded, QStringLiteral("Shop"), options);
    hv::Db lite = bo::OpenAccountDatabase(embedded, QStringLiteral("Shop"));
    const std::pair<const char*, const char*> tables[] = {
        {"B_Goods", "GoodsId, Code, BarCode, Name, Model, Unit1, SPrice1, SPrice4, PKBarCode, IsCombine, IsUsed"},
        {"B_BarCode", "BarCode, GoodsId"},
        {"B_VIPCards", "CardId, CardNo, CardType, DiscountType, PriceLevel, Password, HolderName, Amount"},
        {"PosOptions", "OptionName, OptionValue"},
        {"PosOperatorRight", "OperatorId, RightId"},
    };
    for (const auto& [table, columns] : tables) {
        // Ordering by every selected column gives both engines the same row order, e.g. "select
        // BarCode, GoodsId from B_BarCode order by BarCode, GoodsId".
        const QString sql = QStringLiteral("select %1 from %2 order by %1").arg(QLatin1String(columns), QLatin1String(table));
        QSqlQuery a = pg.exec(sql);
        QSqlQuery b = lite.exec(sql);
        int rows = 0;
        while (a.next()) {
            // ASSERT stops at the first table where the embedded side runs out of rows.
            ASSERT_TRUE(b.next()) << table;
            for (int i = 0; i < a.record().count(); ++i) {
                const QVariant x = a.value(i), y = b.value(i);
                // The two engines can return the same stored amount as different variant types
                // whose text differs. So when either side is a double, both are compared as
                // numbers, and everything else must match as text.
                if (x.typeId() == QMetaType::Double || y.typeId() == QMetaType::Double)
                    EXPECT_DOUBLE_EQ(x.toDouble(), y.toDouble()) << table << " " << i;
                else
                    EXPECT_EQ(x.toString(), y.toString()) << table << " " << i;
            }
            ++rows;
        }
        // Together with the ASSERT above, this makes both row counts equal.
        EXPECT_FALSE(b.next()) << table;
        // Two empty tables would pass the comparison vacuously, so at least one row is required.
        EXPECT_GT(rows, 0) << table;
    }
    lite.close();
}

// A wrong password read from a file must make the create command exit with 1, and its report must
// not contain the file's content.
TEST_P(BackOfficeCases, CommandReportsAWrongPasswordWithoutShowingIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pgpass"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is limited to owner read and write before the secret is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write("wrong-secret\n");
    f.close();
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = bo::RunCommand({QStringLiteral("create"), QStringLiteral("--server"), shared_.serverName, QStringLiteral("--login"),
                                     shared_.login, QStringLiteral("--password-file"), file, QStringLiteral("--db"), dbName_},
                                    o, e);
    // QTextStream buffers its output, so err is incomplete until the stream is flushed.
    e.flush();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.startsWith(QStringLiteral("失败："))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("wrong-secret")));
}

// The password typed at the prompt of the real program, on a terminal: it is in
// neither the program's command line nor its environment, and not echoed.
TEST_P(BackOfficeCases, ThePasswordIsTypedAtAPromptAndNeverInTheProcessList)
{
    const bo::Target admin = ownServer();
    // A login of its own, whose password appears nowhere else (not in the socket path).
    const bo::Target target{admin.serverName, QStringLiteral("shop_owner"), QStringLiteral("Kp7-wq3-Zr9")};
    {
        hv::Db db = hv::Db::openPostgres(admin.serverName, admin.login, admin.password, QStringLiteral("postgres"), 10);
        // The role is a superuser, so it can create the Prompted database by itself.
        db.exec(QStringLiteral("create role shop_owner login superuser password 'Kp7-wq3-Zr9'"));
        db.close();
    }
    int master = -1, slave = -1;
    char slaveName[256] = {};
    // openpty gives a terminal pair. The tool reads from the slave side, so its standard input is
    // a terminal and it prompts, while the test types into the master side.
    ASSERT_EQ(::openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With PGPASSWORD removed, the tool has no password in its environment and must ask for one.
    env.remove(QStringLiteral("PGPASSWORD"));
    tool.setProcessEnvironment(env);
    tool.setStandardInputFile(QString::fromLocal8Bit(slaveName));
    tool.start(QStringLiteral(TAVMO_BIN_DIR "/tavmo-backoffice"),
               {QStringLiteral("create"), QStringLiteral("--server"), target.serverName, QStringLiteral("--login"), target.login,
                QStringLiteral("--db"), QStringLiteral("Prompted"), QStringLiteral("--empty")});
    ASSERT_TRUE(tool.waitForStarted());
    QByteArray prompt;
    // Standard error is polled every 100 ms, at most 300 times (about 30 seconds), until the
    // prompt's marker text appears. This way the process files below are read while the tool waits
    // at the prompt.
    for (int i = 0; i < 300 && !QString::fromLocal8Bit(prompt).contains(QStringLiteral("的密码")); ++i) {
        tool.waitForReadyRead(100);
        prompt += tool.readAllStandardError();
    }
    ASSERT_TRUE(QString::fromLocal8Bit(prompt).contains(QStringLiteral("的密码"))) << prompt.toStdString();
    // cmdline must contain Prompted, which shows the file belongs to the tool; environ is exempt
    // from that check. Neither file may contain the password.
    for (const char* file : {"cmdline", "environ"}) {
        QFile proc(QStringLiteral("/proc/%1/%2").arg(tool.processId()).arg(QLatin1String(file)));
        ASSERT_TRUE(proc.open(QIODevice::ReadOnly)) << file;
        const QByteArray seen = proc.readAll();
        EXPECT_TRUE(seen.contains("Prompted") || std::string_view(file) == "environ") << file;
        EXPECT_FALSE(seen.contains(target.password.toUtf8())) << file;
    }
    // The password and a newline go to the master side, as if typed and confirmed with Enter.
    const QByteArray typed = target.password.toUtf8() + '\n';
    ASSERT_EQ(::write(master, typed.constData(), size_t(typed.size())), typed.size());
    ASSERT_TRUE(tool.waitForFinished(120'000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char echoed[512];
    // The master was made non-blocking just before, so this read returns at once when nothing was
    // echoed instead of waiting on an empty terminal.
    const ssize_t n = ::read(master, echoed, sizeof echoed);
    EXPECT_FALSE(n > 0 && QByteArray(echoed, int(n)).contains(target.password.toUtf8()));
    ::close(master);
    ::close(slave);
    // The database exists only if the typed password was accepted.
    EXPECT_TRUE(bo::AccountDatabaseExists(target, QStringLiteral("Prompted")));
}
