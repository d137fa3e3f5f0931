/*
 * Checks the key-script feature in two halves. The first is parsing, where KeyScript::parse turns
 * script text into a list of KeyAction values or a single error with its line. The second is
 * playing, where scripts drive real widgets, modal dialogs and whole programs. The parse tests
 * compare the result against actions built with the key and special helpers, and print any
 * mismatch through describe. The play tests either play keys to the end with guitest::playKeys or
 * start a script object and wait for it. They also run the TillSync and KioskTill programs
 * offscreen with a --keys file.
 */
#include "AppSupport.h"
#include "GuiHelpers.h"
#include "KeyScript.h"
#include "PromptDialogs.h"
#include "QtPrompter.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using ui::KeyAction;
using ui::KeyScript;

namespace {

// Builds the action expected for an ordinary key press; line defaults to 1 because most cases are
// one-line scripts.
KeyAction key(int k, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier, int line = 1)
{
    KeyAction a;
    a.key = k;
    a.text = text;
    a.modifiers = mods;
    a.line = line;
    return a;
}

// Builds a non-key action such as Wait, Shot or Quit, which carries text or milliseconds instead
// of a key code.
KeyAction special(KeyAction::Kind kind, const QString& text = {}, int ms = 0, int line = 1)
{
    KeyAction a;
    a.kind = kind;
    a.text = text;
    a.milliseconds = ms;
    a.line = line;
    return a;
}

std::string describe(const KeyAction& a)
{
    // Key and modifiers are printed in hex so Qt key codes and modifier flag bits can be read off
    // directly, e.g. Qt::ShiftModifier shows as 2000000.
    return QStringLiteral("kind %1 key %2 mods %3 text '%4' ms %5 line %6")
        .arg(int(a.kind))
        .arg(a.key, 0, 16)
        .arg(int(a.modifiers), 0, 16)
        .arg(a.text)
        .arg(a.milliseconds)
        .arg(a.line)
        .toStdString();
}

} // namespace

TEST(KeyScriptParse, TurnsTextIntoKeyEvents)
{
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
    struct Case {
        QString text;
        std::vector<KeyAction> expected;
    };
    // Each case pins one parsing rule. An upper-case letter or a shifted symbol such as + carries
    // Shift, and characters with no Qt key become Key_unknown with their text. Named keys in
    // braces map to Qt keys with their control text or none, and Shift+Tab becomes Key_Backtab.
    // Doubled braces are literal braces, and a Shot path keeps its spaces. Lines are counted over
    // both CRLF and LF, and lines starting with # are skipped even when they hold braces.
    const std::vector<Case> cases = {
        {"a", {key(Qt::Key_A, "a")}},
        {"A", {key(Qt::Key_A, "A", shift)}},
        {"7/", {key(Qt::Key_7, "7"), key(Qt::Key_Slash, "/")}},
        {"+", {key(Qt::Key_Plus, "+", shift)}},
        {"中文", {key(Qt::Key_unknown, "中"), key(Qt::Key_unknown, "文")}},
        {"{Enter}", {key(Qt::Key_Return, "\r")}},
        {"{esc}{Tab}{Backspace}", {key(Qt::Key_Escape, "\x1b"), key(Qt::Key_Tab, "\t"), key(Qt::Key_Backspace, "\b")}},
        {"{Delete}{Up}{Down}{Left}{Right}",
         {key(Qt::Key_Delete, ""), key(Qt::Key_Up, ""), key(Qt::Key_Down, ""), key(Qt::Key_Left, ""), key(Qt::Key_Right, "")}},
        {"{Home}{End}{PgUp}{PgDn}{Space}",
         {key(Qt::Key_Home, ""), key(Qt::Key_End, ""), key(Qt::Key_PageUp, ""), key(Qt::Key_PageDown, ""), key(Qt::Key_Space, " ")}},
        {"{F1}{F12}", {key(Qt::Key_F1, ""), key(Qt::Key_F12, "")}},
        {"{Ctrl+D}", {key(Qt::Key_D, "", ctrl)}},
        {"{Alt+F4}", {key(Qt::Key_F4, "", alt)}},
        {"{Shift+Tab}", {key(Qt::Key_Backtab, "", shift)}},
        {"{Ctrl+Shift+X}", {key(Qt::Key_X, "", ctrl | shift)}},
        {"{Shift+a}", {key(Qt::Key_A, "A", shift)}},
        {"{{x}}", {key(Qt::Key_BraceLeft, "{", shift), key(Qt::Key_X, "x"), key(Qt::Key_BraceRight, "}", shift)}},
        {"{Wait 500}", {special(KeyAction::Kind::Wait, {}, 500)}},
        {"{Shot shots/main window.png}", {special(KeyAction::Kind::Shot, "shots/main window.png")}},
        {"1\r\n2\n", {key(Qt::Key_1, "1", {}, 1), key(Qt::Key_2, "2", {}, 2)}},
        {"# a comment with {Bad}\nx", {key(Qt::Key_X, "x", {}, 2)}},
        {"x{Quit}\n# done\n", {key(Qt::Key_X, "x"), special(KeyAction::Kind::Quit)}},
    };
    for (const Case& c : cases) {
        const KeyScript::Parsed parsed = KeyScript::parse(c.text);
        // The streamed message is only evaluated when the assertion fails, so error is
        // dereferenced only when it holds a value.
        ASSERT_FALSE(parsed.error.has_value()) << c.text.toStdString() << ": " << parsed.error->message.toStdString();
        ASSERT_EQ(parsed.actions.size(), c.expected.size()) << c.text.toStdString();
        // Each index is reported with both actions spelled out by describe, so a mismatch shows
        // which field differs.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(parsed.actions[i], c.expected[i])
                << c.text.toStdString() << " #" << i << ": got " << describe(parsed.actions[i]) << ", want "
                << describe(c.expected[i]);
    }
}

TEST(KeyScriptParse, ReportsErrorsWithTheirLine)
{
    struct Case {
        QString text;
        int line;
        QString mentions;
    };
    const std::vector<Case> cases = {
        {"ab\n{Foo}", 2, "Foo"},
        {"{Enter", 1, "missing }"},
        {"x\n\nend}", 3, "}}"},
        {"{Wait soon}", 1, "Wait"},
        {"{Wait -5}", 1, "Wait"},
        {"{Shot}", 1, "Shot"},
        {"{Quit}\nmore", 1, "last"},
        {"# fine\n{Hyper+X}", 2, "Hyper"},
        {"{Ctrl+}", 1, "missing key"},
        {"{}", 1, "empty"},
        {"{Press the button}", 1, "unknown command"},
    };
    for (const Case& c : cases) {
        const KeyScript::Parsed parsed = KeyScript::parse(c.text);
        ASSERT_TRUE(parsed.error.has_value()) << c.text.toStdString();
        EXPECT_EQ(parsed.error->line, c.line) << c.text.toStdString();
        EXPECT_TRUE(parsed.error->message.contains(c.mentions)) << parsed.error->message.toStdString();
        // A failed parse returns no partial actions, so a caller never plays the lines before the
        // error.
        EXPECT_TRUE(parsed.actions.empty());
    }
    const KeyScript::Parsed missing = KeyScript::parseFile(QStringLiteral("/nonexistent/keys.txt"));
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->line, 0);
}

TEST(KeyScriptPlay, KeysReachModalDialogsOpenedByTheScriptsOwnKeys)
{
    // A window whose Enter asks for a number in the general input box; the
    // script goes on typing into the box and then back into the window.
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    ui::QtPrompter prompter(&window);
    QStringList answers;
    // Enter in the line edit opens a blocking Integer input box; each opening records its answer,
    // or "<cancelled>" when it gives none.
    QObject::connect(edit, &QLineEdit::returnPressed, [&] {
        const auto answer = prompter.input(QStringLiteral("输入要修改的数量"), QStringLiteral("数量"), hv::InputKind::Integer);
        answers << (answer ? *answer : QStringLiteral("<cancelled>"));
    });
    window.show();
    window.activateWindow();
    edit->setFocus();

    // Trace: "ab" goes to the edit, Enter opens the box, and "12x3" becomes 123 because the
    // Integer box drops the x. Enter accepts it, and "cd" goes back to the edit. The next Enter
    // opens a second box that Esc cancels, and the last two characters land in the edit again.
    guitest::playKeys(QStringLiteral("ab{Enter}12x3{Enter}cd{Enter}{Esc}数量"));

    EXPECT_EQ(answers, (QStringList{QStringLiteral("123"), QStringLiteral("<cancelled>")}));
    EXPECT_EQ(edit->text(), QStringLiteral("abcd数量"));
    // No box may be left open once the script has ended.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(KeyScriptPlay, ShotSavesThePictureOfTheActiveWindow)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The shot path is relative, so the current folder is moved into the temporary one to keep the
    // picture there.
    QDir::setCurrent(dir.path());
    QWidget window;
    window.resize(320, 200);
    window.show();
    window.activateWindow();

    // Starting rather than playing the script lets the spy attach to shotSaved before the shot is
    // taken.
    auto script = guitest::startKeys(QStringLiteral("{Shot pictures/window.png}"));
    QSignalSpy saved(script.get(), &KeyScript::shotSaved);
    guitest::waitUntilFinished(*script);
    // The old folder is restored before the asserts, since a failing ASSERT returns at once and
    // would leave later tests in the temporary folder.
    QDir::setCurrent(old);

    // The signal carries the absolute file path, and the pictures subfolder, absent in the fresh
    // temporary folder, is created by the shot.
    const QString expected = dir.path() + QStringLiteral("/pictures/window.png");
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).toString(), expected);
    EXPECT_GT(QFileInfo(expected).size(), 0);
}

TEST(KeyScriptPlay, ProgramsTakeKeysFilesAndQuitAtTheirEnd)
{
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral("keys.txt"));
    {
        QFile f(keys);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# screenshot of the sync window, then quit\n{Shot sync.png}\n{Quit}\n");
    }
    QProcess program;
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Its one-per-machine lock in a runtime folder of this test's own.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVMO_BIN_DIR "/TillSync"),
                  {QStringLiteral("--folder"), dir.path(), QStringLiteral("--keys"), keys});
    // Waits up to 120 seconds; the program is expected to end only because its script ends with
    // Quit.
    ASSERT_TRUE(program.waitForFinished(120000)) << "TillSync did not quit at the end of its keys";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString shot = dir.filePath(QStringLiteral("sync.png"));
    EXPECT_GT(QFileInfo(shot).size(), 0);
    // The saved path is also printed on standard output.
    EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(shot));
}

TEST(KeyScriptPlay, ABrokenKeysFileIsReportedWithItsLineAndSkipped)
{
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral("keys.txt"));
    QFile f(keys);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc\n{Entr}\n{Quit}\n");
    f.close();
    QObject owner;
    // StartKeyScript refuses the file and leaves no KeyScript object behind under the owner.
    EXPECT_FALSE(ui::StartKeyScript(keys, &owner));
    EXPECT_TRUE(owner.findChildren<KeyScript*>().isEmpty());

    // The program reports the line and keeps running without the script
    // (its {Quit} is never played).
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TAVMO_BIN_DIR "/KioskTill"),
                  {QStringLiteral("--folder"), dir.path(), QStringLiteral("--keys"), keys});
    ASSERT_TRUE(program.waitForStarted());
    program.setReadChannel(QProcess::StandardError);
    QString errors;
    // Standard error is read in pieces until the line reference appears or no output arrives for
    // 60 seconds.
    while (!errors.contains(QStringLiteral("keys.txt:2:")) && program.waitForReadyRead(60000))
        errors += QString::fromUtf8(program.readAllStandardError());
    // The report names the file by the path it was given, followed by :2:.
    EXPECT_TRUE(errors.contains(keys + QStringLiteral(":2:"))) << errors.toStdString();
    // The program is still running after the report, so it goes on without the script and has to
    // be killed.
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}
