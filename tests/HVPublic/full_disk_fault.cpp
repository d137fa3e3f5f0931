/*
 * Checks that a settings write which cannot fit on a full disk returns false and leaves POS.ini
 * byte-for-byte unchanged, then succeeds once room is freed. It mounts a 64 KiB tmpfs on a
 * temporary folder, writes a few settings, fills the disk with a filler file, and compares the
 * file before and after. Without the right to mount, the test is skipped.
 */
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace hv;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes until the disk refuses another byte.
void fillDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'x');
    // Whole blocks first, then single bytes, so no room is left even for a partial block.
    while (::write(fd, block.constData(), block.size()) == block.size()) {
    }
    while (::write(fd, "x", 1) == 1) {
    }
    // The last write must have failed for lack of space, not for some other reason.
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
}

} // namespace

// A settings write on a full disk: the write says it failed and POS.ini keeps
// the server, the login and the till's identity. Needs a small disk of its own.
TEST(FullDisk, ASettingsWriteThatDoesNotFitKeepsTheOldFileAndSaysSo)
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    // Declared after dir, so the mount is detached before QTemporaryDir removes the folder, also
    // when an ASSERT leaves early.
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    const QString ini = dir.filePath("POS.ini");
    ASSERT_TRUE(WriteSetting(ini, "Connection", "ServerName", "shop,5432"));
    ASSERT_TRUE(WriteSetting(ini, "Connection", "LoginName", "sa"));
    ASSERT_TRUE(WriteSetting(ini, "Options", "MachineId", "3"));
    ASSERT_TRUE(WriteSetting(ini, "Options", "Header1", "欢迎光临"));
    const QByteArray before = readBytes(ini);

    fillDisk(dir.filePath("filler"));
    EXPECT_FALSE(WriteSetting(ini, "Options", "Footer1", "谢谢惠顾"));
    EXPECT_EQ(readBytes(ini), before);
    EXPECT_EQ(ReadSetting(ini, "Connection", "ServerName"), "shop,5432");

    // After the filler is freed, the same write succeeds and the earlier keys survive.
    ASSERT_TRUE(QFile::remove(dir.filePath("filler")));
    EXPECT_TRUE(WriteSetting(ini, "Options", "Footer1", "谢谢惠顾"));
    EXPECT_EQ(ReadSetting(ini, "Options", "Footer1"), "谢谢惠顾");
    EXPECT_EQ(ReadSetting(ini, "Options", "MachineId"), "3");
}
