/*
 * Turns the tavmo-backoffice arguments into an Arguments value, finds the PostgreSQL password, and
 * then calls one back-office operation: install an account set, point the tills at one, or write
 * name-to-IP entries. Each outcome becomes an exit code: 0 when done, 1 on a usage or run failure,
 * 2 when an existing account set was left as it was. Questions go through a Console. NoConsole
 * never asks and never reports a terminal, which suits scripts and tests. TerminalConsole prompts
 * on stderr and reads stdin, hiding the reply for secrets.
 */
#include "Command.h"

#include "BackOffice.h"
#include "DemoData.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace bo {

namespace {

// Printed after every parse or password error, right after the error message, and never after a
// failure of the operation itself.
const char* const kUsage =
    "用法：\n"
    "  tavmo-backoffice create --server <文件夹|主机[,端口]|套接字文件夹> [--login 登录名] [--password-file 密码文件]\n"
    "                          [--db 帐套库名(默认 TavmoShop)] [--goods N] [--barcodes N] [--members N] [--empty]\n"
    "                          [--use-for-tills] [--replace-existing [--backup-dir 备份文件夹]]\n"
    "  tavmo-backoffice use --server ... [--login 登录名] [--password-file 密码文件] --db 帐套库名\n"
    "  tavmo-backoffice resolve --server ... [--login 登录名] [--password-file 密码文件] --add 域名=IP [--add ...]\n"
    "文件夹（绝对路径或以 . 开头）表示内嵌后台；其他为 PostgreSQL 服务器。\n"
    "create 不覆盖已有的帐套库；--replace-existing 先备份再重建。新帐套加在已有帐套旁边，\n"
    "收银机使用的帐套只在加 --use-for-tills 或用 use 命令时改变。\n"
    "PostgreSQL 密码：--password-file 指定的文件（权限 0600），或环境变量 PGPASSWORD，或在终端输入。\n";

// The exit code used both when the operator declines the replacement and when the installer throws
// ExistingAccountSet.
constexpr int kRefused = 2;

// The parsed command line with its defaults. dbGiven records an explicit --db, because dbName
// already holds a default and use must not fall back to it.
struct Arguments {
    QString command;
    Target target;
    QString dbName = QStringLiteral("TavmoShop");
    bool dbGiven = false;
    DemoOptions demo;
    InstallChoice choice;
    QString passwordFile;
    // Filled only by resolve, one name/IP pair per --add, kept in the order given.
    QList<QPair<QString, QString>> entries;
};

// Because isTerminal is false, findPassword never prompts and confirmReplace goes ahead without
// asking.
class NoConsole : public Console {
public:
    bool isTerminal() const override { return false; }
    QString ask(const QString&, bool) override { return {}; }
};

class TerminalConsole : public Console {
public:
    // Only standard input is checked, so input from a pipe or file counts as no terminal even when
    // stderr is a terminal.
    bool isTerminal() const override { return ::isatty(STDIN_FILENO) == 1; }
    QString ask(const QString& prompt, bool secret) override
    {
        // The prompt goes to stderr and is flushed before reading, so it shows even when stdout is
        // redirected and keeps stdout for the report.
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        termios saved {};
        // Echo is switched off only for secret prompts whose terminal settings could be read; if
        // tcgetattr fails, the line is read with echo on and nothing is restored afterwards.
        const bool hide = secret && ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (hide) {
            termios quiet = saved;
            // Only ECHO is cleared. TCSAFLUSH also drops any input typed before the prompt, so a
            // stray earlier keystroke does not become part of the password.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::string line;
        // Reads one byte at a time up to a newline or EOF. At EOF with nothing typed the answer is
        // an empty string, and the newline is never stored.
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            line.push_back(char(c));
        if (hide) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            // The operator's Enter was not echoed, so a newline is written here to keep later
            // output off the prompt's line.
            std::fputs("\n", stderr);
        }
        // A trailing carriage return from CRLF input is dropped so it does not end up in the
        // password or in the yes answer.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    }
};

// A password file is read only when nobody else can read or change it.
QString readPasswordFile(const QString& path)
{
    // stat runs before the file is opened so that mode and owner are checked first; a missing path
    // or anything but a regular file fails with the same message as an unreadable one.
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::invalid_argument(QStringLiteral("无法读取密码文件：%1").arg(path).toStdString());
    // Any group or other permission bit, whether read, write or execute, refuses the file, as does
    // an owner other than the effective user. For example 0600 passes while 0640 or 0604 is
    // refused.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_uid != ::geteuid())
        throw std::invalid_argument(
            QStringLiteral("密码文件 %1 必须属于当前用户且只允许所有者读写（chmod 600），未使用。").arg(path).toStdString());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::invalid_argument(QStringLiteral("无法读取密码文件：%1").arg(path).toStdString());
    // Only the first line counts. All trailing CR and LF characters are removed and the rest of
    // the file is ignored, so an empty file gives an empty password.
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The PostgreSQL password, never taken from the command line where every user sees it.
QString findPassword(const Arguments& a, Console& console)
{
    // A named password file is final: if it fails the check, the exception ends the command and
    // PGPASSWORD or the prompt are not tried instead.
    if (!a.passwordFile.isEmpty())
        return readPasswordFile(a.passwordFile);
    if (qEnvironmentVariableIsSet("PGPASSWORD"))
        return qEnvironmentVariable("PGPASSWORD");
    if (console.isTerminal())
        return console.ask(QStringLiteral("PostgreSQL 登录名 %1 的密码：").arg(a.target.login), true);
    // With no file, no PGPASSWORD and no terminal, the password is empty and the connection
    // attempt decides what happens.
    return {};
}

// Accepts only a whole number that is 0 or more and fits in int. For example "25" gives 25, while
// "-1", "12a" or an overflowing value throw with the option's name.
int count(const QString& option, const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 0)
        throw std::invalid_argument(QStringLiteral("%1 需要一个不小于 0 的整数：%2").arg(option, value).toStdString());
    return n;
}

// The first argument picks the command. The three value-less flags are recognised only for create,
// and every other option takes the next argument as its value. Errors are thrown as
// std::invalid_argument, and RunCommand turns them into the usage text.
Arguments parse(const QStringList& args)
{
    if (args.isEmpty())
        throw std::invalid_argument("缺少命令（create 或 resolve）");
    Arguments a;
    a.command = args.first();
    const bool create = a.command == QStringLiteral("create");
    if (!create && a.command != QStringLiteral("resolve") && a.command != QStringLiteral("use"))
        throw std::invalid_argument(QStringLiteral("未知命令：%1").arg(a.command).toStdString());
    // The default login, replaced by --login wherever that appears.
    a.target.login = QStringLiteral("postgres");
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString option = args[i];
        // Both --password and --password=... are refused before any other check, whatever the
        // command.
        if (option == QStringLiteral("--password") || option.startsWith(QStringLiteral("--password=")))
            throw std::invalid_argument("不接受 --password：命令行上的密码在进程列表中人人可见。"
                                        "请用 --password-file 密码文件（权限 0600）、环境变量 PGPASSWORD，或在终端输入。");
        if (option == QStringLiteral("--empty") && create) {
            a.demo.demoData = false;
            continue;
        }
        if (option == QStringLiteral("--replace-existing") && create) {
            a.choice.replaceExisting = true;
            continue;
        }
        if (option == QStringLiteral("--use-for-tills") && create) {
            a.choice.useForTills = true;
            continue;
        }
        // Every option other than the three flags needs a value. Here i moves past that value, so
        // the loop resumes at the next option.
        if (i + 1 >= args.size())
            throw std::invalid_argument(QStringLiteral("%1 缺少值").arg(option).toStdString());
        const QString value = args[++i];
        if (option == QStringLiteral("--server"))
            a.target.serverName = value;
        else if (option == QStringLiteral("--login"))
            a.target.login = value;
        else if (option == QStringLiteral("--password-file"))
            a.passwordFile = value;
        else if (option == QStringLiteral("--db") && a.command != QStringLiteral("resolve")) {
            a.dbName = value;
            a.dbGiven = true;
        } else if (option == QStringLiteral("--backup-dir") && create)
            a.choice.backupFolder = value;
        else if (option == QStringLiteral("--goods") && a.command == QStringLiteral("create"))
            a.demo.goodsCount = count(option, value);
        else if (option == QStringLiteral("--barcodes") && a.command == QStringLiteral("create"))
            a.demo.extraBarcodes = count(option, value);
        else if (option == QStringLiteral("--members") && a.command == QStringLiteral("create"))
            a.demo.members = count(option, value);
        else if (option == QStringLiteral("--add") && a.command == QStringLiteral("resolve")) {
            // Splits at the first '=', which must be neither the first nor the last character. So
            // "name=ip" gives ("name", "ip") with each side trimmed, while "=ip" and "name=" are
            // refused.
            const auto eq = value.indexOf(u'=');
            if (eq <= 0 || eq == value.size() - 1)
                throw std::invalid_argument(QStringLiteral("--add 需要 域名=IP：%1").arg(value).toStdString());
            a.entries.append({value.left(eq).trimmed(), value.mid(eq + 1).trimmed()});
        } else
            throw std::invalid_argument(QStringLiteral("未知选项：%1").arg(option).toStdString());
    }
    // These checks run after the loop, so the order of options on the command line does not
    // matter.
    if (a.target.serverName.trimmed().isEmpty())
        throw std::invalid_argument("缺少 --server");
    if (a.command == QStringLiteral("resolve") && a.entries.isEmpty())
        throw std::invalid_argument("resolve 至少需要一个 --add 域名=IP");
    if (a.command == QStringLiteral("use") && !a.dbGiven)
        throw std::invalid_argument("use 需要 --db 帐套库名");
    // --backup-dir is refused unless --replace-existing is also given, so a backup folder is never
    // named for a run that would not back anything up.
    if (!a.choice.backupFolder.isEmpty() && !a.choice.replaceExisting)
        throw std::invalid_argument("--backup-dir 只与 --replace-existing 一起使用");
    return a;
}

// One phrase naming the target for reports: an embedded back office shows its folder as an
// absolute path, and a PostgreSQL server shows its name with the login.
QString where(const Target& t)
{
    return IsEmbedded(t.serverName) ? QStringLiteral("内嵌后台，文件夹 %1").arg(QDir(t.serverName).absolutePath())
                                    : QStringLiteral("PostgreSQL 服务器 %1（登录名 %2）").arg(t.serverName, t.login);
}

// Replacing an account set asks once more when a person is there to answer.
bool confirmReplace(const Arguments& a, Console& console, QTextStream& err)
{
    // With nobody to answer, the explicit --replace-existing counts as consent and the replacement
    // goes ahead.
    if (!console.isTerminal())
        return true;
    const QString answer = console.ask(QStringLiteral("帐套库 %1 已存在（%2）。将先备份，再删除其中全部单据和资料并重建。"
                                                      "确定替换请输入 yes：")
                                           .arg(a.dbName, where(a.target)),
                                       false)
                               .trimmed();
    // Only "yes", in any letter case and after trimming, confirms. An empty line or any other
    // answer cancels and leaves the database untouched.
    if (answer.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0)
        return true;
    err << QStringLiteral("已取消，帐套库 %1 未做任何改动。\n").arg(a.dbName);
    return false;
}

// Opens the new account database a second time to count rows in five tables. The database is
// closed on both the normal and the exception path, and the demo logins are printed only when demo
// data was loaded.
void reportCreated(const Arguments& a, const Installed& installed, QTextStream& out)
{
    if (!installed.backup.isEmpty())
        out << QStringLiteral("已备份原帐套库 %1：%2\n").arg(a.dbName, installed.backup);
    out << QStringLiteral("已创建后台：%1\n").arg(where(a.target));
    out << QStringLiteral("  系统库 msdb%1：AccountSet 帐套 %2 → %3（%4）\n")
               .arg(installed.newSystemDatabase ? QStringLiteral("（新建）") : QString())
               .arg(installed.accSetId)
               .arg(a.dbName,
                    installed.usedByTills ? QStringLiteral("IsPos=1，收银机使用此帐套")
                                          : QStringLiteral("IsPos=0，收银机仍使用原帐套；改用此帐套请运行 use 命令"));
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
        // Closes the connection before rethrowing, so the count failure still reaches RunCommand
        // as a failure with exit code 1.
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

// A function-local static, so one TerminalConsole is built on first use and shared by every
// caller.
Console& ProcessConsole()
{
    static TerminalConsole console;
    return console;
}

// This overload passes a NoConsole, so nothing is ever asked: the PostgreSQL password comes only
// from the file or PGPASSWORD, and a replacement is never confirmed interactively.
int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    NoConsole none;
    return RunCommand(args, out, err, none);
}

// There are two try blocks. Errors in parsing or finding the password print the usage and return
// 1. Errors during the operation print only a "失败" or "拒绝" line, and a refusal returns 2.
int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err, Console& console)
{
    Arguments a;
    try {
        a = parse(args);
        // An embedded back office needs no password, so no password file is read and no prompt is
        // shown.
        if (!IsEmbedded(a.target.serverName))
            a.target.password = findPassword(a, console);
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << u'\n' << QString::fromUtf8(kUsage);
        err.flush();
        return 1;
    }
    try {
        if (a.command == QStringLiteral("create")) {
            // The existence check comes first, so the operator is asked only when a database would
            // really be replaced.
            if (a.choice.replaceExisting && AccountDatabaseExists(a.target, a.dbName) && !confirmReplace(a, console, err)) {
                err.flush();
                return kRefused;
            }
            // Without --replace-existing, an existing database is expected to come back as
            // ExistingAccountSet, which the catch below turns into exit code 2.
            const Installed installed = InstallAccountSet(a.target, a.dbName, a.demo, a.choice);
            reportCreated(a, installed, out);
        } else if (a.command == QStringLiteral("use")) {
            UseAccountSetForTills(a.target, a.dbName);
            out << QStringLiteral("收银机下次启动时使用帐套 %1（%2）。\n").arg(a.dbName, where(a.target));
        } else {
            CreateResolveDatabase(a.target, a.entries);
            out << QStringLiteral("已写入域名解析库 tavmo_dns（%1）：\n").arg(where(a.target));
            // Names are upper-cased only in this report; the entries passed to
            // CreateResolveDatabase are left as parsed.
            for (const auto& [name, ip] : std::as_const(a.entries))
                out << QStringLiteral("  %1 → %2\n").arg(name.toUpper(), ip);
        }
        out.flush();
        return 0;
    } catch (const ExistingAccountSet& e) {
        err << QStringLiteral("拒绝：") << e.text() << u'\n';
        err.flush();
        return kRefused;
    } catch (const hv::DbError& e) {
        err << QStringLiteral("失败：") << e.text() << u'\n';
    } catch (const std::exception& e) {
        err << QStringLiteral("失败：") << QString::fromUtf8(e.what()) << u'\n';
    }
    // Both failure catches fall through to here, so anything reported before the failure is still
    // written before exit code 1 is returned.
    out.flush();
    err.flush();
    return 1;
}

} // namespace bo
