#pragma once
// Shared by the fuzz targets: a Qt core application for the parsers that want
// one, and a loud stop when a checked property does not hold.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

[[noreturn]] inline void Broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what)
{
    if (!holds)
        Broken(what);
}

} // namespace fuzz
