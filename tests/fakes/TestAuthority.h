#pragma once
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Certificates made with the openssl tool: a certificate authority, a server
// certificate for 127.0.0.1 signed by it, a client certificate signed by it,
// and a server certificate signed by a second, unrelated authority. Made once
// per build into the build tree (make_test_certificates), which every test
// loads, or kept in a folder of their own for the demo shop's fakes.
struct TestAuthority {
    QString folder;          // holds every file below
    QString caPath;          // ca.pem
    QString serverCertPath, serverKeyPath;
    QString clientCertPath, clientKeyPath;
    QString strangerCertPath, strangerKeyPath; // signed by the other authority

    QSslCertificate ca() const;
    QSslCertificate serverCert() const;
    QSslKey serverKey() const;
    QSslCertificate clientCert() const;
    QSslCertificate strangerCert() const;
    QSslKey strangerKey() const;

    // How long the build's set is valid: as long as a build tree lives.
    static constexpr int kBuildDays = 3650;
    // The build's set (TAVMO_TEST_CERTIFICATES); throws std::runtime_error,
    // failing the calling test, when the build has not made it.
    static const TestAuthority& get();
    // The set in folder, made there valid for days unless a set whose server
    // certificate is still valid for a day is there already. Throws
    // std::runtime_error when openssl cannot make it.
    static TestAuthority InFolder(const QString& folder, int days);
};
