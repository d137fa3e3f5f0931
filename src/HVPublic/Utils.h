#pragma once
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace hv {

// Rounds half away from zero after a nudge of 1e-8 in the value's direction,
// so 2.675 at two decimals gives 2.68 although its binary value lies below.
double RoundAmount(int decimals, double value);

// Round to a whole number with halves going to the even neighbour.
double RoundHalfEven(double value);

// The shortest decimal text of a value with up to 15 significant digits, no
// trailing zeros ("2", "12.5", "0.35").
QString GeneralText(double value);

// printf-style formatting of one number ("%7.2f", "%-7.2f", "%9.2f").
QString Format(const char* pattern, double value);

// Reversible scrambling of a card key: hexadecimal text, random first byte.
inline constexpr const char* kDefaultScrambleKey = "pelvo3619";
QString ScramblePassword(const QByteArray& plain, const QByteArray& key = {});
QByteArray UnscramblePassword(const QString& scrambled, const QByteArray& key = {});

// Pairs of upper-case hexadecimal digits to bytes; a trailing odd digit is ignored.
QByteArray HexToBytes(const QString& hex);

// True when a running process has this executable name; names compare without
// case and without a trailing ".exe".
bool IsProcessRunning(const QString& executableName);

// The version stamped into an executable at build time; "0.0.0.0" when none.
QString FileVersionText(const QString& path);

// 1 when a > b, -1 when smaller, 0 when equal or when their numbers of dotted fields differ.
int CompareVersions(const QString& a, const QString& b);

// Starts a program detached, without waiting, in workingFolder (empty: the
// current one). It reads
// from /dev/null and writes its output and errors to the end of outputLog, or
// to /dev/null without one: never to the starter's terminal or pipe, which a
// helper running for hours would otherwise hold open. False when it does not start.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& workingFolder,
                   const QString& outputLog = {});

// Starts a program without waiting; throws std::runtime_error when it cannot start.
void RunElevated(const QString& program, const QStringList& arguments = {});

// Appends "yyyy-MM-dd hh:mm:ss " + text to ErrorLog.txt in the folder.
void AppendErrorLog(const QString& folder, const QString& text);

// Appends a line to a log file of the program folder. Logs hold card numbers
// and balances: the file is created owner-only (0600) and tightened if older.
void AppendLogLine(const QString& path, const QString& line);

// Files that hold passwords of operators and members, card numbers or balances
// are readable by their owner only.
// Creates an empty file of mode 0600; false when it exists or cannot be made.
bool CreateOwnerOnlyFile(const QString& path);
// Takes group and other rights away from an existing file or folder.
void TightenToOwner(const QString& path);
// Tightens an SQLite file and its -wal, -shm and -journal companions.
void TightenSqliteFiles(const QString& path);
// Makes a folder (and its parents) and leaves the folder itself mode 0700;
// false when it cannot be made.
bool MakeOwnerOnlyFolder(const QString& path);

// The date and time formats every program shows and parses.
inline constexpr const char* kDateFormat = "yyyy-MM-dd";
inline constexpr const char* kTimeFormat = "hh:mm:ss";
inline constexpr const char* kDateTimeFormat = "yyyy-MM-dd hh:mm:ss";
inline constexpr const char* kStampFormat = "yyyyMMddhhmmss";

// Folder path with a trailing separator.
QString WithSlash(const QString& folder);

// The "--folder DIR" option every program takes: add option to the parser,
// and after parsing read folder().
struct ProgramFolderOption {
    QCommandLineOption option{QStringLiteral("folder"), QStringLiteral("program folder"), QStringLiteral("DIR")};
    // The folder given, or the executable's when none: absolute, with a trailing "/".
    QString folder(const QCommandLineParser& parser) const;
};

} // namespace hv
