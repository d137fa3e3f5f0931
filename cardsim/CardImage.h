#pragma once
// The card in a simulated reader: an image file named by TAVMO_IC_CARD (or
// iccard.img beside the library). No
// file (or one of the wrong size) is no card. Writes replace the file whole,
// mode 0600.
#include <cstdio>
#include <dlfcn.h>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cardsim {

// TAVMO_IC_CARD, else iccard.img beside the library (the program folder).
inline std::string ImagePath()
{
    if (const char* path = std::getenv("TAVMO_IC_CARD"))
        return path;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ImagePath), &info) || !info.dli_fname)
        return "";
    const std::string library = info.dli_fname;
    const size_t slash = library.rfind('/');
    return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) + "/iccard.img";
}

inline bool LoadImage(std::vector<unsigned char>& image, size_t size)
{
    const std::string path = ImagePath();
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    image.assign(size + 1, 0);
    const size_t got = std::fread(image.data(), 1, size + 1, f);
    std::fclose(f);
    image.resize(size);
    return got == size;
}

inline bool SaveImage(const std::vector<unsigned char>& image)
{
    const std::string path = ImagePath();
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

// Appends a line to the file named by TAVMO_IC_LOG, when set: what the reader was asked.
inline void Log(const std::string& line)
{
    const char* path = std::getenv("TAVMO_IC_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A failure forced by TAVMO_IC_FAIL naming a function ("rf_write", "swr_4442", ...).
inline bool Forced(const char* function)
{
    const char* name = std::getenv("TAVMO_IC_FAIL");
    return name && std::string(name) == function;
}

} // namespace cardsim
