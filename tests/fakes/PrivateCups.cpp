/*
 * Starts a private cupsd from a temporary folder, with its own generated cupsd.conf and
 * cups-files.conf. The constructor waits until lpstat answers on the Unix socket; if the server
 * cannot start, it stores the reason in failure_ instead. tool runs CUPS commands against that
 * socket, and addRawQueue and refuseDocuments are lpadmin calls built on it. freeze stops and
 * resumes the process with signals, and the destructor thaws it before terminating it.
 */
#include "PrivateCups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace {

bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    // This is false when the file cannot be opened or written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

} // namespace

PrivateCups::PrivateCups()
{
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (cupsd.isEmpty()) {
        failure_ = QStringLiteral("cupsd is not installed (Debian package cups)");
        return;
    }
    if (!dir_.isValid()) {
        failure_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString d = dir_.path();
    // Backends run as user lp and must reach the spool through this folder.
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                 | QFileDevice::ExeOther);
    // These folders are the ones that cups-files.conf points at.
    for (const char* sub : {"root", "spool", "cache", "state", "temp", "log"})
        QDir(d).mkpath(QString::fromLatin1(sub));
    const QString conf = d + QStringLiteral("/root/cupsd.conf");
    const QString files = d + QStringLiteral("/root/cups-files.conf");
    // cupsd listens only on the socket path. ErrorPolicy abort-job drops a job whose backend fails
    // rather than stopping the queue. The nodocument policy is the one refuseDocuments assigns.
    writeFile(conf, QStringLiteral("LogLevel warn\n"
                                   "Listen %1\n"
                                   "Browsing No\n"
                                   "WebInterface No\n"
                                   "DefaultAuthType None\n"
                                   "ErrorPolicy abort-job\n"
                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
                                   // Takes the job but refuses its document to anyone.
                                   "<Policy nodocument>\n  <Limit Send-Document>\n    AuthType Basic\n"
                                   "    Require user no-such-user\n  </Limit>\n"
                                   "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
                                   "DefaultPolicy default\n")
                        .arg(socketPath()));
    // Every %1 becomes the temporary folder, so all state, logs and spool stay inside it.
    writeFile(files, QStringLiteral("ServerRoot %1/root\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                                    "TempDir %1/temp\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                    "PageLog %1/log/page_log\nPrintcap %1/printcap\nFileDevice No\n")
                         .arg(d));
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground so QProcess owns it and can signal it; -c and -s name the
    // two generated files.
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), conf, QStringLiteral("-s"), files});
    if (!cupsd_.waitForStarted(5000)) {
        failure_ = QStringLiteral("cupsd does not start: %1").arg(cupsd_.errorString());
        return;
    }
    // Polls every 100 ms for up to 15 s. The server counts as ready once the socket exists and
    // lpstat -r exits 0. If cupsd exits first, the failure carries its output and error log.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (cupsd_.state() != QProcess::Running) {
            QFile log(d + QStringLiteral("/log/error_log"));
            log.open(QIODevice::ReadOnly);
            failure_ = QStringLiteral("cupsd stopped: %1 %2")
                           .arg(QString::fromLocal8Bit(cupsd_.readAll()), QString::fromLocal8Bit(log.readAll()));
            return;
        }
        if (QFileInfo::exists(socketPath()) && tool(QStringLiteral("lpstat"), {QStringLiteral("-r")}))
            return;
        QThread::msleep(100);
    }
    failure_ = QStringLiteral("cupsd does not answer on %1").arg(socketPath());
}

PrivateCups::~PrivateCups()
{
    if (cupsd_.state() == QProcess::NotRunning)
        return;
    // A stopped process does not act on SIGTERM until it is continued, so the server is thawed
    // first. Without that, waitForFinished would just time out.
    freeze(false);
    cupsd_.terminate();
    // The server gets 10 s to shut down gracefully before it is killed.
    if (!cupsd_.waitForFinished(10000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
}

bool PrivateCups::tool(const QString& program, const QStringList& arguments)
{
    // The admin tools live in /usr/sbin, often outside a user's PATH.
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (path.isEmpty())
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The -h socket pair goes before the caller's arguments, so every tool talks to this server.
    p.start(path, QStringList{QStringLiteral("-h"), socketPath()} + arguments);
    // A timeout after 15 s, a crash or a non-zero exit all yield false.
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PrivateCups::addRawQueue(const QString& name, int port)
{
    // -E enables the queue and makes it accept jobs.
    return tool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-v"),
                                            QStringLiteral("socket://127.0.0.1:%1").arg(port), QStringLiteral("-E")});
}

bool PrivateCups::refuseDocuments(const QString& queue)
{
    return tool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-o"),
                                            QStringLiteral("printer-op-policy=nodocument")});
}

void PrivateCups::freeze(bool frozen)
{
    // SIGSTOP cannot be caught, so cupsd freezes while its socket stays open and clients hang.
    if (cupsd_.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(cupsd_.processId()), frozen ? SIGSTOP : SIGCONT);
}
