/*
 * Makes and loads a set of PEM certificates and keys with the openssl command-line tool. SetIn
 * maps a folder to fixed file names, and Present decides whether a usable set is already there.
 * InFolder makes both self-signed authorities before the three certificates they sign, because
 * Issue needs the authority's .pem and .key on disk. get loads the build's set once per process
 * and throws instead of making it. Each accessor reads its file again on every call.
 */
#include "TestAuthority.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <stdexcept>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// openssl runs inside folder, so the bare file names in args are read and written there. Its
// output channels are merged so the exception carries everything it printed.
void Openssl(const QString& folder, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // Each of these throws: a failure to start, no exit within 60 seconds, a crash, or a nonzero
    // exit code.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl " + args.join(u' ').toStdString() + ": " + p.readAll().toStdString());
}

void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A short write counts as a failure, just as an open error does.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A key and a certificate for name signed by the authority caName.
void Issue(const QString& dir, const QString& name, const QString& caName, const QString& extensions, int days)
{
    // -nodes leaves the new key unencrypted, so the accessors can load it without a passphrase.
    Openssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                  "/CN=" + name});
    WriteText(QDir(dir).filePath(name + ".ext"), extensions.toUtf8());
    // -CAcreateserial creates the authority's serial file the first time it is used. The
    // extensions written to name.ext are copied into the signed certificate.
    Openssl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", caName + ".pem", "-CAkey", caName + ".key",
                  "-CAcreateserial", "-days", QString::number(days), "-out", name + ".pem", "-extfile", name + ".ext"});
}

void MakeAuthority(const QString& dir, const QString& name, int days)
{
    // basicConstraints CA:TRUE together with keyCertSign is what lets the self-signed certificate
    // sign the leaf certificates.
    Openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
                  "-days", QString::number(days), "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

} // namespace

// ReadAll throws std::runtime_error when a file cannot be opened. A file that opens but does not
// parse gives a null certificate or key.
QSslCertificate TestAuthority::ca() const { return QSslCertificate(ReadAll(caPath), QSsl::Pem); }
QSslCertificate TestAuthority::serverCert() const { return QSslCertificate(ReadAll(serverCertPath), QSsl::Pem); }
QSslKey TestAuthority::serverKey() const { return QSslKey(ReadAll(serverKeyPath), QSsl::Rsa, QSsl::Pem); }
QSslCertificate TestAuthority::clientCert() const { return QSslCertificate(ReadAll(clientCertPath), QSsl::Pem); }
QSslCertificate TestAuthority::strangerCert() const { return QSslCertificate(ReadAll(strangerCertPath), QSsl::Pem); }
QSslKey TestAuthority::strangerKey() const { return QSslKey(ReadAll(strangerKeyPath), QSsl::Rsa, QSsl::Pem); }

namespace {

TestAuthority SetIn(const QString& folder)
{
    const QDir q(folder);
    // The values fill the fields in declaration order: folder first, then the paths.
    return {folder,
            q.filePath("ca.pem"),
            q.filePath("server.pem"),
            q.filePath("server.key"),
            q.filePath("client.pem"),
            q.filePath("client.key"),
            q.filePath("stranger.pem"),
            q.filePath("stranger.key")};
}

bool Present(const TestAuthority& set)
{
    // The otherca files are not checked, since they are needed only while the set is being made.
    const QStringList files{set.caPath,         set.serverCertPath,   set.serverKeyPath,  set.clientCertPath,
                            set.clientKeyPath, set.strangerCertPath, set.strangerKeyPath};
    // The set counts as absent unless the server certificate expires more than a day from now.
    // Example: a set made today with 3650 days passes for about ten years less a day.
    return std::all_of(files.cbegin(), files.cend(), [](const QString& f) { return QFile::exists(f); }) &&
           set.serverCert().expiryDate() > QDateTime::currentDateTimeUtc().addDays(1);
}

} // namespace

TestAuthority TestAuthority::InFolder(const QString& folder, int days)
{
    const TestAuthority set = SetIn(folder);
    // An existing valid set is returned untouched, so its keys stay the same across runs.
    if (Present(set))
        return set;
    const QDir q(folder);
    if (!q.mkpath(QStringLiteral(".")))
        throw std::runtime_error("cannot make the folder " + folder.toStdString());
    const QString server = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n");
    const QString client = QStringLiteral("extendedKeyUsage=clientAuth\n");
    MakeAuthority(folder, QStringLiteral("ca"), days);
    MakeAuthority(folder, QStringLiteral("otherca"), days);
    Issue(folder, QStringLiteral("server"), QStringLiteral("ca"), server, days);
    Issue(folder, QStringLiteral("client"), QStringLiteral("ca"), client, days);
    Issue(folder, QStringLiteral("stranger"), QStringLiteral("otherca"), server, days);
    return set;
}

const TestAuthority& TestAuthority::get()
{
    // A function-local static is initialised once, even with several threads. If the lambda
    // throws, the next call tries the initialisation again.
    static const TestAuthority made = [] {
        const TestAuthority set = SetIn(QStringLiteral(TAVMO_TEST_CERTIFICATES));
        if (!Present(set))
            throw std::runtime_error("the build's test certificates are missing or expire in " TAVMO_TEST_CERTIFICATES
                                     ": build the target test_certificates");
        return set;
    }();
    return made;
}
