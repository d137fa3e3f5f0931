/*
 * Tests how key numbers get display names and how hot keys on the input line are matched and run.
 * KeyName maps a virtual key number, shifted or not, to the name that hot-key rows use.
 * VirtualKeyOf turns a Qt key and its modifiers into a virtual key code and a shift flag.
 * TypedKeyName names a typed character. HotKeyTest drives the fixture's inputLine through keyDown
 * and keyPress against rows of the PosHelp table, and checks which service call each combination
 * reaches and what stays on the line. The last test runs HotKeyEditorSession over the same store
 * to check ordering, saving and restoring defaults.
 */
#include "InputLineFixture.h"

#include "HotKeys.h"

using cashier::KeyName;
using cashier::KeyResult;
using cashier::KeyStroke;

// Each pair is a code and the name KeyName must give for it unshifted; an empty name means an
// empty string, as for 47, 0, 255 and 108. The top-row digits 48 and 57 and the keypad digits 96
// and 105 give the same names "0" and "9".
TEST(KeyNames, TableOfVirtualKeyNumbers)
{
    const std::pair<int, const char*> names[] = {
        {8, "BackSpace"},     {9, "TAB"},           {12, "Clear"},          {13, "Enter"},
        {16, "Shift"},        {17, "Ctrl"},         {18, "Alt"},            {19, "Pause Break"},
        {20, "Caps Lock"},    {27, "Esc"},          {32, "Space"},          {33, "Page Up"},
        {34, "Page Down"},    {35, "End"},          {36, "Home"},           {37, "Left Arrow"},
        {38, "Up Arrow"},     {39, "Right Arrow"},  {40, "Down Arrow"},     {41, "Select"},
        {42, "Print"},        {43, "Execute"},      {44, "Print Screen"},   {45, "Insert"},
        {46, "Delete"},       {48, "0"},            {57, "9"},              {96, "0"},
        {105, "9"},           {65, "a"},            {90, "z"},              {91, "Left Windows"},
        {92, "Right Windows"}, {93, "Applications"}, {106, "*"},            {107, "+"},
        {108, ""},            {109, "-"},           {110, "."},             {111, "/"},
        {112, "F1"},          {123, "F12"},         {135, "F24"},           {144, "Num Lock"},
        {145, "Scroll Lock"}, {160, "Left Shift"},  {165, "Right Alt"},     {186, ";"},
        {187, "="},           {188, ","},           {189, "-"},             {190, "."},
        {191, "/"},           {192, "`"},           {219, "["},             {220, "\\"},
        {221, "]"},           {222, "'"},           {229, "Process"},       {246, "Attn"},
        {249, "Erase EOF"},   {252, "Reserved for future use"}, {254, "Clear"}, {47, ""},
        {0, ""},              {255, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(KeyName(code), QString::fromUtf8(name)) << code;

    // Index i holds the shifted name of code 48 + i, so 49 with shift is "!" and 48 with shift is
    // ")".
    const char* const shifted = ")!@#$%^&*(";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(KeyName(48 + i, true), QString(QChar(shifted[i])));
    // Only some shifted codes have a name: 187 gives "+", while a shifted letter (65) and a
    // shifted 186 give an empty string.
    EXPECT_EQ(KeyName(187, true), QStringLiteral("+"));
    EXPECT_EQ(KeyName(65, true), QString());
    EXPECT_EQ(KeyName(186, true), QString());
}

TEST(KeyNames, QtKeysAndModifiersGiveTheVirtualKey)
{
    // Each case also runs the resulting code through KeyName, which ties the Qt mapping to the
    // name table above.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int code;
        bool shift;
        const char* keyDownName; // KeyName(code)
    };
    // KeypadModifier separates keypad keys from the main keyboard, so Key_4 is 52 alone and 100 on
    // the keypad, and Key_Minus is 189 or 109. A shifted symbol maps back to its unshifted key
    // with shift set, so Key_Exclam with Shift is 49 and Key_Plus with Shift is 187. Alt and
    // Control leave shift false. Return and keypad Enter both give 13.
    const Case cases[] = {
        {Qt::Key_F4, Qt::NoModifier, 115, false, "F4"},
        {Qt::Key_F4, Qt::AltModifier, 115, false, "F4"},
        {Qt::Key_4, Qt::NoModifier, 52, false, "4"},
        {Qt::Key_4, Qt::KeypadModifier, 100, false, "4"},
        {Qt::Key_0, Qt::KeypadModifier, 96, false, "0"},
        {Qt::Key_D, Qt::ControlModifier, 68, false, "d"},
        {Qt::Key_A, Qt::ShiftModifier, 65, true, "a"},
        {Qt::Key_Asterisk, Qt::KeypadModifier, 106, false, "*"},
        {Qt::Key_Plus, Qt::KeypadModifier, 107, false, "+"},
        {Qt::Key_Minus, Qt::KeypadModifier, 109, false, "-"},
        {Qt::Key_Period, Qt::KeypadModifier, 110, false, "."},
        {Qt::Key_Slash, Qt::KeypadModifier, 111, false, "/"},
        {Qt::Key_Minus, Qt::NoModifier, 189, false, "-"},
        {Qt::Key_Slash, Qt::NoModifier, 191, false, "/"},
        {Qt::Key_Semicolon, Qt::NoModifier, 186, false, ";"},
        {Qt::Key_QuoteLeft, Qt::NoModifier, 192, false, "`"},
        {Qt::Key_BracketLeft, Qt::NoModifier, 219, false, "["},
        {Qt::Key_Apostrophe, Qt::NoModifier, 222, false, "'"},
        {Qt::Key_Exclam, Qt::ShiftModifier, 49, true, "1"},
        {Qt::Key_ParenRight, Qt::ShiftModifier, 48, true, "0"},
        {Qt::Key_Plus, Qt::ShiftModifier, 187, true, "="},
        {Qt::Key_Asterisk, Qt::ShiftModifier, 56, true, "8"},
        {Qt::Key_Colon, Qt::ShiftModifier, 186, true, ";"},
        {Qt::Key_Return, Qt::NoModifier, 13, false, "Enter"},
        {Qt::Key_Enter, Qt::KeypadModifier, 13, false, "Enter"},
        {Qt::Key_Escape, Qt::NoModifier, 27, false, "Esc"},
        {Qt::Key_Up, Qt::NoModifier, 38, false, "Up Arrow"},
        {Qt::Key_Control, Qt::ControlModifier, 17, false, "Ctrl"},
        {Qt::Key_Print, Qt::NoModifier, 44, false, "Print Screen"},
        {Qt::Key_Menu, Qt::NoModifier, 93, false, "Applications"},
        {0x4e2d, Qt::NoModifier, 0, false, ""}, // a Chinese character has no key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qtKey);
        const cashier::VirtualKey k = cashier::VirtualKeyOf(c.qtKey, c.modifiers);
        EXPECT_EQ(k.code, c.code);
        EXPECT_EQ(k.shift, c.shift);
        EXPECT_EQ(KeyName(k.code), QString::fromUtf8(c.keyDownName));
    }
}

TEST(KeyNames, TypedCharactersAreNamedByTheirKeyAndShift)
{
    // Lower-case letters and symbols that a shifted digit gives, such as '!' and ')', are named.
    // 'A', ':' and '_' give an empty string, which agrees with KeyName(186, true) being empty
    // above. '\r' and '\b' name their keys, and a Chinese character gets no name.
    const std::pair<char16_t, const char*> cases[] = {
        {u'4', "4"}, {u'a', "a"},  {u'A', ""},  {u'!', "!"},     {u')', ")"},     {u'+', "+"},
        {u'*', "*"}, {u'/', "/"},  {u'-', "-"}, {u'.', "."},     {u':', ""},      {u'_', ""},
        {u'\r', "Enter"},          {u' ', "Space"},              {u'\b', "BackSpace"}, {u'中', ""}};
    for (const auto& [c, name] : cases)
        EXPECT_EQ(cashier::TypedKeyName(QChar(c)), QString::fromUtf8(name)) << QString(QChar(c)).toStdString();
}

// --- hot keys on the input line -------------------------------------------------------

class HotKeyTest : public InputLineFixture {
protected:
    void SetUp() override
    {
        InputLineFixture::SetUp();
        // Barcode 6901 gives scan() one goods item to put on the bill.
        addGoods(1, QStringLiteral("0001"), QStringLiteral("6901"), QStringLiteral("可乐"), 3.5);
    }
};

TEST_F(HotKeyTest, HoldTypedAndConfirmedWithEnterEitherByTheTableOrByTheDefaultRow)
{
    // The default row ("4/", "Enter") and the command table give the same.
    for (bool defaultRow : {true, false}) {
        SCOPED_TRACE(defaultRow);
        // The second pass empties PosHelp, so only the built-in row can match "4/" with Enter.
        if (!defaultRow)
            store.exec(QStringLiteral("delete from PosHelp"));
        scan(QStringLiteral("6901"));
        services->calls.clear();
        screen().line = QStringLiteral("4/");
        // The keyDown for Enter (13) is left to Default. The '\r' keyPress runs the hold, which
        // leaves no lines and an empty input line.
        EXPECT_EQ(inputLine->keyDown({13}), KeyResult::Default);
        EXPECT_EQ(inputLine->keyPress(u'\r'), KeyResult::Consumed);
        EXPECT_EQ(services->calls, QStringList{QStringLiteral("hold")});
        EXPECT_EQ(lineCount(), 0);
        EXPECT_EQ(screen().line, QString());
    }
}

TEST_F(HotKeyTest, ACustomKeyAfterTextReplacesTheLineAndRunsAsEnter)
{
    // Row '19/' gets first key 'gd' and second key 'Space'. A space typed while the line reads
    // 'gd' matches the pair, so the line is replaced by the command, run as Enter, and reaches
    // hotKeyEditor.
    store.exec(QStringLiteral("update PosHelp set FirClientKey='gd',SecClientKey='Space' where SysKey='19/'"));
    screen().line = QStringLiteral("gd");
    EXPECT_EQ(inputLine->keyPress(u' '), KeyResult::Consumed);
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("hotKeyEditor")});
    EXPECT_EQ(screen().line, QString());
    // Another character is typed as usual.
    screen().line = QStringLiteral("gd");
    // A character that is not the row's second key returns Default and leaves the text to normal
    // typing.
    EXPECT_EQ(inputLine->keyPress(u'x'), KeyResult::Default);
    EXPECT_EQ(screen().line, QStringLiteral("gd"));
}

TEST_F(HotKeyTest, AFunctionKeyRowFiresOnAnEmptyLineOnly)
{
    addHotKey(50, QStringLiteral("19/"), QStringLiteral("F4"), QString()); // a null second key counts as empty
    // With text on the line, F4 (115) is passed on, nothing is called and the text stays.
    screen().line = QStringLiteral("12");
    EXPECT_EQ(inputLine->keyDown({115}), KeyResult::Default);
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_EQ(screen().line, QStringLiteral("12"));

    screen().line.clear();
    // On an empty line the same key is consumed and calls hotKeyEditor once.
    EXPECT_EQ(inputLine->keyDown({115}), KeyResult::Consumed);
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("hotKeyEditor")});
    // F4 with Ctrl held looks for ("Ctrl", "F4"), which no row has.
    EXPECT_EQ(inputLine->keyDown({115, false, true, false}), KeyResult::Default);
    // The call list still holds only the earlier call.
    EXPECT_EQ(services->calls.size(), 1);
}

TEST_F(HotKeyTest, AControlKeyRowFiresOnExactlyControlOnAnEmptyLine)
{
    addHotKey(50, QStringLiteral("19/"), QStringLiteral("Ctrl"), QStringLiteral("d"));
    struct Case {
        KeyStroke key;
        const char* line;
        bool fires;
    };
    // Stroke fields are code, shift, ctrl and alt. Only Ctrl alone with 68 on an empty line fires.
    // Text on the line, no Ctrl, Ctrl with Shift, Ctrl with Alt, and the Ctrl key itself (17) all
    // give Default and no call.
    const Case cases[] = {{{68, false, true, false}, "", true},
                          {{68, false, true, false}, "5", false},
                          {{68, false, false, false}, "", false},
                          {{68, true, true, false}, "", false},
                          {{68, false, true, true}, "", false},
                          {{17, false, true, false}, "", false}};
    for (const Case& c : cases) {
        // Calls are cleared per case, so each size check counts one stroke.
        services->calls.clear();
        screen().line = QString::fromUtf8(c.line);
        EXPECT_EQ(inputLine->keyDown(c.key), c.fires ? KeyResult::Consumed : KeyResult::Default);
        EXPECT_EQ(services->calls.size(), c.fires ? 1 : 0) << c.key.code << c.key.shift << c.key.ctrl << c.key.alt;
    }
}

TEST_F(HotKeyTest, ShiftAndAltRowsAndArrowSysKeys)
{
    addHotKey(50, QStringLiteral("19/"), QStringLiteral("Shift"), QStringLiteral("F2"));
    addHotKey(51, QStringLiteral("31/"), QStringLiteral("Alt"), QStringLiteral("c"));
    addHotKey(52, QStringLiteral("↑"), QStringLiteral("F9"), QString());
    // Shift with F2 (113) and Alt with c (67) reach their services in the order they were pressed.
    EXPECT_EQ(inputLine->keyDown({113, true, false, false}), KeyResult::Consumed);
    EXPECT_EQ(inputLine->keyDown({67, false, false, true}), KeyResult::Consumed);
    EXPECT_EQ(services->calls, (QStringList{QStringLiteral("hotKeyEditor"), QStringLiteral("calculator")}));

    // "↑" acts as the Up arrow: nothing without lines, grid editing with them.
    EXPECT_EQ(inputLine->keyDown({120}), KeyResult::Default);
    scan(QStringLiteral("6901"));
    // With one line, F9 is consumed and opens grid editing on column 5.
    EXPECT_EQ(inputLine->keyDown({120}), KeyResult::Consumed);
    EXPECT_EQ(inputLine->focus(), cashier::TillFocus::Grid);
    EXPECT_EQ(inputLine->gridColumn(), 5);
}

// --- the hot-key editor ---------------------------------------------------------------

TEST_F(HotKeyTest, EditorShowsRowsInOrderAndWritesOnlyOnSave)
{
    // After '+' gets OrderNo 100, the test expects it last and '/' first.
    store.exec(QStringLiteral("update PosHelp set OrderNo=100 where SysKey='+'"));
    cashier::HotKeyEditorSession session(store, prompter);
    // The editor starts with at least 45 rows from the fixture's PosHelp table.
    ASSERT_GE(session.rows().size(), 45u);
    EXPECT_EQ(session.rows().front().sysKey, QStringLiteral("/"));
    EXPECT_EQ(session.rows().back().sysKey, QStringLiteral("+"));
    // The five column headers of the editor, in order.
    EXPECT_EQ(cashier::HotKeyEditorSession::captions(),
              (QStringList{QStringLiteral("功能说明"), QStringLiteral("默认键"), QStringLiteral("自定键一"),
                           QStringLiteral("自定键二"), QStringLiteral("例子")}));

    // setFirst and setSecond only mark the row changed; the store still holds '/' as the first key
    // until save().
    session.setFirst(0, QStringLiteral("F5"));
    session.setSecond(0, QString());
    EXPECT_TRUE(session.rows().front().changed);
    EXPECT_EQ(value(store, QStringLiteral("select FirClientKey from PosHelp where SysKey='/'")).toString(), QStringLiteral("/"));
    // save() clears the changed flag. FindHotKey then resolves the new pair (F5, empty) to '/',
    // and the old pair ('/', Enter) matches nothing.
    session.save();
    EXPECT_FALSE(session.rows().front().changed);
    EXPECT_EQ(cashier::FindHotKey(store, QStringLiteral("F5"), QString()), QStringLiteral("/"));
    EXPECT_EQ(cashier::FindHotKey(store, QStringLiteral("/"), QStringLiteral("Enter")), std::nullopt);

    // restoreDefaults asks first. A No answer returns false and keeps F5. After Yes, the row goes
    // back to '/' with Enter, and FindHotKey finds that pair again in the store.
    prompter.answerNo();
    EXPECT_FALSE(session.restoreDefaults());
    EXPECT_EQ(session.rows().front().first, QStringLiteral("F5"));
    prompter.answerYes();
    EXPECT_TRUE(session.restoreDefaults());
    EXPECT_EQ(prompter.shown().back().text, QStringLiteral("确实要恢复全部默认键吗？"));
    EXPECT_EQ(session.rows().front().first, QStringLiteral("/"));
    EXPECT_EQ(session.rows().front().second, QStringLiteral("Enter"));
    EXPECT_EQ(cashier::FindHotKey(store, QStringLiteral("/"), QStringLiteral("Enter")), QStringLiteral("/"));
}
