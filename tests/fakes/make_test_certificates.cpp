// Makes the test certificates of a build once, at build time, into the folder
// argv[1]: every test's fake TLS server and client then loads them instead of
// making keys of its own.
#include "TestAuthority.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_test_certificates FOLDER\n");
        return 2;
    }
    try {
        TestAuthority::InFolder(QString::fromLocal8Bit(argv[1]), TestAuthority::kBuildDays);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_test_certificates: %s\n", e.what());
        return 1;
    }
    return 0;
}
