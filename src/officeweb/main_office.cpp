// tavmo-office: the shop's back office in a browser.
#include "OfficeServer.h"

#include "Money.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

const char* const kUsage =
    "用法：\n"
    "  tavmo-office --server <文件夹|主机[,端口]|套接字文件夹> [--db 帐套库名(默认 TavmoShop)]\n"
    "               [--login 登录名(默认 postgres)] [--password-file 文件]\n"
    "               [--listen 地址:端口(默认 127.0.0.1:8080)] [--cert 证书.pem --key 私钥.pem]\n"
    "               [--chartjs chart.min.js 的路径]\n"
    "数据库密码从 --password-file 指定的文件或环境变量 TAVMO_OFFICE_DB_PASSWORD 读取。\n"
    "给出证书和私钥时以 HTTPS 提供服务。\n";

struct Listen {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080;
};

Listen parseListen(const QString& text)
{
    // lastIndexOf keeps the colons of an IPv6 host, so "[::1]:8080" splits into "[::1]" and
    // "8080"; a position of 0 or less rejects both a missing colon and an empty host such as
    // ":8080".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        throw std::invalid_argument("--listen 应写成 地址:端口，例如 127.0.0.1:8080");
    Listen l;
    l.host = text.left(colon);
    // A bracketed host loses its brackets: "[::1]" becomes "::1", the form passed to bind.
    if (l.host.startsWith(u'[') && l.host.endsWith(u']'))
        l.host = l.host.mid(1, l.host.size() - 2);
    const hv::CheckedNumber port = hv::ParseWhole(text.mid(colon + 1), 0, 65535);
    if (!port.ok())
        throw std::invalid_argument("--listen 的端口应是 0 到 65535 的整数");
    l.port = static_cast<int>(port.whole());
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    officeweb::OfficeConfig config;
    // Defaults come before the arguments, so the environment password stays in force unless
    // --password-file replaces it later in the loop.
    config.login = QStringLiteral("postgres");
    config.dbName = QStringLiteral("TavmoShop");
    config.password = qEnvironmentVariable("TAVMO_OFFICE_DB_PASSWORD");
    Listen listen;
    try {
        const QStringList args = app.arguments().mid(1);
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString option = args[i];
            // --help returns at once with 0, and the options after it are not read.
            if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
                out << QString::fromUtf8(kUsage);
                return 0;
            }
            // Every other option takes the next argument as its value, so an option at the end of
            // the line is refused.
            if (i + 1 >= args.size())
                throw std::invalid_argument(QStringLiteral("%1 缺少值").arg(option).toStdString());
            const QString value = args[++i];
            if (option == QLatin1String("--server"))
                config.serverName = value;
            else if (option == QLatin1String("--db"))
                config.dbName = value;
            else if (option == QLatin1String("--login"))
                config.login = value;
            else if (option == QLatin1String("--password-file")) {
                QFile f(value);
                if (!f.open(QIODevice::ReadOnly))
                    throw std::invalid_argument(QStringLiteral("无法读取密码文件：%1").arg(value).toStdString());
                // trimmed drops the line break a password file usually ends with.
                config.password = QString::fromUtf8(f.readAll()).trimmed();
            } else if (option == QLatin1String("--listen"))
                listen = parseListen(value);
            else if (option == QLatin1String("--cert"))
                config.certFile = value;
            else if (option == QLatin1String("--key"))
                config.keyFile = value;
            else if (option == QLatin1String("--chartjs"))
                config.chartJsFile = value;
            else
                throw std::invalid_argument(QStringLiteral("未知选项：%1").arg(option).toStdString());
        }
        if (config.serverName.isEmpty())
            throw std::invalid_argument("缺少 --server");
        // HTTPS needs both files, so giving only one of them is refused rather than silently
        // served over plain HTTP.
        if (config.certFile.isEmpty() != config.keyFile.isEmpty())
            throw std::invalid_argument("--cert 和 --key 必须同时给出");
    } catch (const std::invalid_argument& e) {
        err << QString::fromUtf8(e.what()) << "\n" << QString::fromUtf8(kUsage);
        return 2;
    }

    // SIGINT and SIGTERM end the service through a thread of their own: a
    // signal handler may not stop the server itself.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the stopper thread exists, so that thread inherits the mask and no thread
    // dies of the default action; sigwait then collects the signals instead.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        officeweb::OfficeServer server(config);
        // A negative port means the bind failed. The port printed below is the one bind returns,
        // not necessarily the one asked for.
        const int port = server.bind(listen.host, listen.port);
        if (port < 0) {
            err << QStringLiteral("无法监听 %1:%2（地址不可用或端口已被占用）\n").arg(listen.host).arg(listen.port);
            return 1;
        }
        // An IPv6 host is bracketed again so the printed URL stays valid.
        const QString host = listen.host.contains(u':') ? u'[' + listen.host + u']' : listen.host;
        out << QStringLiteral("后台已启动：%1://%2:%3/\n").arg(server.https() ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port);
        out.flush();
        // The lambda captures the server and the signal set by reference; both outlive it because
        // the thread is joined before this block ends.
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.stop();
        });
        const bool ok = server.run();
        // Wakes the stopper when the server ended by itself.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        return ok ? 0 : 1;
    } catch (const hv::DbError& e) {
        err << QStringLiteral("无法打开后台数据库：") << e.text() << "\n";
    } catch (const office::Refused& e) {
        err << e.text() << "\n";
    }
    return 1;
}
