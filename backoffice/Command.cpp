#include "Command.h"

#include "BackOffice.h"
#include "DemoData.h"

#include <QDir>
#include <exception>

namespace bo {

namespace {

const char* const kUsage =
    "用法：\n"
    "  tavmo-backoffice create --server <文件夹|主机[,端口]|套接字文件夹> [--login 登录名] [--password 密码]\n"
    "                          [--db 帐套库名(默认 TavmoShop)] [--goods N] [--barcodes N] [--members N] [--empty]\n"
    "  tavmo-backoffice resolve --server ... [--login 登录名] [--password 密码] --add 域名=IP [--add ...]\n"
    "文件夹（绝对路径或以 . 开头）表示内嵌后台；其他为 PostgreSQL 服务器。\n";

struct Arguments {
    QString command;
    Target target;
    QString dbName = QStringLiteral("TavmoShop");
    DemoOptions demo;
    QList<QPair<QString, QString>> entries;
};

int count(const QString& option, const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 0)
        throw std::invalid_argument(QStringLiteral("%1 需要一个不小于 0 的整数：%2").arg(option, value).toStdString());
    return n;
}

Arguments parse(const QStringList& args)
{
    if (args.isEmpty())
        throw std::invalid_argument("缺少命令（create 或 resolve）");
    Arguments a;
    a.command = args.first();
    if (a.command != QStringLiteral("create") && a.command != QStringLiteral("resolve"))
        throw std::invalid_argument(QStringLiteral("未知命令：%1").arg(a.command).toStdString());
    a.target.login = QStringLiteral("postgres");
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString option = args[i];
        if (option == QStringLiteral("--empty")) {
            a.demo.demoData = false;
            continue;
        }
        if (i + 1 >= args.size())
            throw std::invalid_argument(QStringLiteral("%1 缺少值").arg(option).toStdString());
        const QString value = args[++i];
        if (option == QStringLiteral("--server"))
            a.target.serverName = value;
        else if (option == QStringLiteral("--login"))
            a.target.login = value;
        else if (option == QStringLiteral("--password"))
            a.target.password = value;
        else if (option == QStringLiteral("--db") && a.command == QStringLiteral("create"))
            a.dbName = value;
        else if (option == QStringLiteral("--goods") && a.command == QStringLiteral("create"))
            a.demo.goodsCount = count(option, value);
        else if (option == QStringLiteral("--barcodes") && a.command == QStringLiteral("create"))
            a.demo.extraBarcodes = count(option, value);
        else if (option == QStringLiteral("--members") && a.command == QStringLiteral("create"))
            a.demo.members = count(option, value);
        else if (option == QStringLiteral("--add") && a.command == QStringLiteral("resolve")) {
            const auto eq = value.indexOf(u'=');
            if (eq <= 0 || eq == value.size() - 1)
                throw std::invalid_argument(QStringLiteral("--add 需要 域名=IP：%1").arg(value).toStdString());
            a.entries.append({value.left(eq).trimmed(), value.mid(eq + 1).trimmed()});
        } else
            throw std::invalid_argument(QStringLiteral("未知选项：%1").arg(option).toStdString());
    }
    if (a.target.serverName.trimmed().isEmpty())
        throw std::invalid_argument("缺少 --server");
    if (a.command == QStringLiteral("resolve") && a.entries.isEmpty())
        throw std::invalid_argument("resolve 至少需要一个 --add 域名=IP");
    return a;
}

QString where(const Target& t)
{
    return IsEmbedded(t.serverName) ? QStringLiteral("内嵌后台，文件夹 %1").arg(QDir(t.serverName).absolutePath())
                                    : QStringLiteral("PostgreSQL 服务器 %1（登录名 %2）").arg(t.serverName, t.login);
}

void reportCreated(const Arguments& a, QTextStream& out)
{
    out << QStringLiteral("已创建后台：%1\n").arg(where(a.target));
    out << QStringLiteral("  系统库 msdb：AccountSet 帐套 1 → %1（IsPos=1）\n").arg(a.dbName);
    hv::Db db = OpenAccountDatabase(a.target, a.dbName);
    try {
        const auto rows = [&](const char* table) { return db.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toLongLong(); };
        out << QStringLiteral("  帐套库 %1：商品 %2，附加条码 %3，会员 %4，仓库 %5，库存 %6 行\n")
                   .arg(a.dbName)
                   .arg(rows("B_Goods"))
                   .arg(rows("B_BarCode"))
                   .arg(rows("B_VIPCards"))
                   .arg(rows("B_Store"))
                   .arg(rows("D_Stock"));
    } catch (...) {
        db.close();
        throw;
    }
    db.close();
    if (!a.demo.demoData)
        return;
    out << QStringLiteral("演示登录（操作员代码 / 密码）：\n"
                          "  001 / 1  收银员（常用权限）\n"
                          "  002 / 2  无权限的操作员\n"
                          "  999 / 9  系统管理员（全部权限）\n"
                          "收银机：01 已注册；02、03 未注册。班次：早班、中班、晚班。销售仓库：01 中心店。\n"
                          "会员卡：%1（会员价）、%2（储值卡，密码 123456）、%3（储值卡，无密码）。\n"
                          "电子秤条码前缀 24，称重商品代码 00123 起。\n")
               .arg(QLatin1String(demo::kLevelCards[1]), QLatin1String(demo::kStoredCard), QLatin1String(demo::kStoredNoPwdCard));
}

} // namespace

int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    Arguments a;
    try {
        a = parse(args);
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << u'\n' << QString::fromUtf8(kUsage);
        err.flush();
        return 1;
    }
    try {
        if (a.command == QStringLiteral("create")) {
            CreateBackOffice(a.target, a.dbName, a.demo);
            reportCreated(a, out);
        } else {
            CreateResolveDatabase(a.target, a.entries);
            out << QStringLiteral("已写入域名解析库 tavmo_dns（%1）：\n").arg(where(a.target));
            for (const auto& [name, ip] : std::as_const(a.entries))
                out << QStringLiteral("  %1 → %2\n").arg(name.toUpper(), ip);
        }
        out.flush();
        return 0;
    } catch (const hv::DbError& e) {
        err << QStringLiteral("失败：") << e.text() << u'\n';
    } catch (const std::exception& e) {
        err << QStringLiteral("失败：") << QString::fromUtf8(e.what()) << u'\n';
    }
    out.flush();
    err.flush();
    return 1;
}

} // namespace bo
