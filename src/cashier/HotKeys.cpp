/*
 * Turns keystrokes and typed characters into the key names stored in the PosHelp hot-key table,
 * finds the SysKey bound to a pair of names, and edits the table's two custom key columns. Qt key
 * events go through VirtualKeyOf, and typed characters through VirtualKeyOfChar, to a Windows
 * virtual-key number with a shift flag; KeyName turns that pair into the text kept in FirClientKey
 * and SecClientKey. HotKeyEditorSession works on a copy of the rows read by reload and writes
 * edited rows only in save; restoreDefaults writes straight to the store and then reads the rows
 * again.
 */
#include "HotKeys.h"

#include <QHash>

namespace cashier {

// The shifted branch comes first: 48 to 57 give the shifted digit characters, indexed by code - 48
// (49 gives "!", 57 gives "("), 187 gives "+", and every other code, letters included, gives the
// empty name. Unshifted, main and keypad digits share the names "0" to "9", letters come out lower
// case, and 112 to 135 give "F1" to "F24".
QString KeyName(int code, bool shift)
{
    if (shift) {
        static const char* const shiftedDigits[] = {")", "!", "@", "#", "$", "%", "^", "&", "*", "("};
        if (code >= kVkDigit0 && code <= kVkDigit0 + 9)
            return QString::fromLatin1(shiftedDigits[code - kVkDigit0]);
        return code == kVkEquals ? QStringLiteral("+") : QString();
    }
    if (code >= kVkDigit0 && code <= kVkDigit0 + 9)
        return QString(QChar(u'0' + (code - kVkDigit0)));
    if (code >= kVkKeypad0 && code <= kVkKeypad0 + 9)
        return QString(QChar(u'0' + (code - kVkKeypad0)));
    if (code >= kVkLetterA && code <= kVkLetterA + 25)
        return QString(QChar(u'a' + (code - kVkLetterA)));
    if (code >= kVkF1 && code <= kVkF1 + 23)
        return QStringLiteral("F") + QString::number(code - kVkF1 + 1);
    // Codes missing from this table get the empty QString from value(). Keypad 109 to 111 share
    // their names with 189 to 191, and 12 and 254 are both "Clear", so one stored name matches
    // either key.
    static const QHash<int, QString> names{
        {8, QStringLiteral("BackSpace")},   {9, QStringLiteral("TAB")},
        {12, QStringLiteral("Clear")},      {13, QStringLiteral("Enter")},
        {16, QStringLiteral("Shift")},      {17, QStringLiteral("Ctrl")},
        {18, QStringLiteral("Alt")},        {19, QStringLiteral("Pause Break")},
        {20, QStringLiteral("Caps Lock")},  {27, QStringLiteral("Esc")},
        {32, QStringLiteral("Space")},      {33, QStringLiteral("Page Up")},
        {34, QStringLiteral("Page Down")},  {35, QStringLiteral("End")},
        {36, QStringLiteral("Home")},       {37, QStringLiteral("Left Arrow")},
        {38, QStringLiteral("Up Arrow")},   {39, QStringLiteral("Right Arrow")},
        {40, QStringLiteral("Down Arrow")}, {41, QStringLiteral("Select")},
        {42, QStringLiteral("Print")},      {43, QStringLiteral("Execute")},
        {44, QStringLiteral("Print Screen")}, {45, QStringLiteral("Insert")},
        {46, QStringLiteral("Delete")},     {91, QStringLiteral("Left Windows")},
        {92, QStringLiteral("Right Windows")}, {93, QStringLiteral("Applications")},
        {106, QStringLiteral("*")},         {107, QStringLiteral("+")},
        {109, QStringLiteral("-")},         {110, QStringLiteral(".")},
        {111, QStringLiteral("/")},         {144, QStringLiteral("Num Lock")},
        {145, QStringLiteral("Scroll Lock")}, {160, QStringLiteral("Left Shift")},
        {161, QStringLiteral("Right Shift")}, {162, QStringLiteral("Left Ctrl")},
        {163, QStringLiteral("Right Ctrl")}, {164, QStringLiteral("Left Alt")},
        {165, QStringLiteral("Right Alt")}, {186, QStringLiteral(";")},
        {187, QStringLiteral("=")},         {188, QStringLiteral(",")},
        {189, QStringLiteral("-")},         {190, QStringLiteral(".")},
        {191, QStringLiteral("/")},         {192, QStringLiteral("`")},
        {219, QStringLiteral("[")},         {220, QStringLiteral("\\")},
        {221, QStringLiteral("]")},         {222, QStringLiteral("'")},
        {229, QStringLiteral("Process")},   {246, QStringLiteral("Attn")},
        {247, QStringLiteral("CrSel")},     {248, QStringLiteral("ExSel")},
        {249, QStringLiteral("Erase EOF")}, {250, QStringLiteral("Play")},
        {251, QStringLiteral("Zoom")},      {252, QStringLiteral("Reserved for future use")},
        {253, QStringLiteral("PA1")},       {254, QStringLiteral("Clear")},
    };
    return names.value(code);
}

namespace {

// Characters of the main keyboard: unshifted and shifted, by virtual key.
struct CharKey {
    char16_t plain;
    char16_t shifted;
    int code;
};
// Searched in order by both VirtualKeyOf and VirtualKeyOfChar, testing the unshifted character of
// each entry before its shifted one.
constexpr CharKey kCharKeys[] = {
    {u'0', u')', 48}, {u'1', u'!', 49}, {u'2', u'@', 50}, {u'3', u'#', 51}, {u'4', u'$', 52},
    {u'5', u'%', 53}, {u'6', u'^', 54}, {u'7', u'&', 55}, {u'8', u'*', 56}, {u'9', u'(', 57},
    {u';', u':', 186}, {u'=', u'+', 187}, {u',', u'<', 188}, {u'-', u'_', 189}, {u'.', u'>', 190},
    {u'/', u'?', 191}, {u'`', u'~', 192}, {u'[', u'{', 219}, {u'\\', u'|', 220}, {u']', u'}', 221},
    {u'\'', u'"', 222},
};

} // namespace

// A keypad digit never carries shift, so keypad 5 gives {101, false}, while Shift with
// main-keyboard 5 gives {53, true}. Letters take the Shift modifier because Qt reports Key_A for
// both cases.
VirtualKey VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers & Qt::KeypadModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return {(keypad ? kVkKeypad0 : kVkDigit0) + (qtKey - Qt::Key_0), shift && !keypad};
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return {kVkLetterA + (qtKey - Qt::Key_A), shift};
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return {kVkF1 + (qtKey - Qt::Key_F1), shift};
    // Checked before the general switch, so keypad "+" gives 107, while a main-keyboard "+" falls
    // through to the punctuation table as {187, true}. Keypad period and comma both give 110.
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_Asterisk: return {106, false};
        case Qt::Key_Plus: return {107, false};
        case Qt::Key_Minus: return {109, false};
        case Qt::Key_Period:
        case Qt::Key_Comma: return {110, false};
        case Qt::Key_Slash: return {111, false};
        default: break;
        }
    }
    switch (qtKey) {
    case Qt::Key_Backspace: return {8, shift};
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return {kVkTab, shift};
    case Qt::Key_Clear: return {12, shift};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {13, shift};
    case Qt::Key_Shift: return {kVkShift, shift};
    case Qt::Key_Control: return {kVkControl, shift};
    case Qt::Key_Alt: return {kVkAlt, shift};
    case Qt::Key_Pause: return {19, shift};
    case Qt::Key_CapsLock: return {20, shift};
    case Qt::Key_Escape: return {27, shift};
    case Qt::Key_Space: return {32, shift};
    case Qt::Key_PageUp: return {33, shift};
    case Qt::Key_PageDown: return {34, shift};
    case Qt::Key_End: return {35, shift};
    case Qt::Key_Home: return {36, shift};
    case Qt::Key_Left: return {kVkLeft, shift};
    case Qt::Key_Up: return {kVkUp, shift};
    case Qt::Key_Right: return {kVkRight, shift};
    case Qt::Key_Down: return {kVkDown, shift};
    case Qt::Key_Select: return {41, shift};
    case Qt::Key_Printer: return {42, shift};
    case Qt::Key_Execute: return {43, shift};
    case Qt::Key_Print: return {44, shift};
    case Qt::Key_Insert: return {45, shift};
    case Qt::Key_Delete: return {46, shift};
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return {91, shift};
    case Qt::Key_Super_R: return {92, shift};
    case Qt::Key_Menu: return {93, shift};
    case Qt::Key_NumLock: return {144, shift};
    case Qt::Key_ScrollLock: return {145, shift};
    case Qt::Key_Play: return {250, shift};
    case Qt::Key_Zoom: return {251, shift};
    default: break;
    }
    // Punctuation: Qt names the character, shifted or not.
    if (qtKey > 0 && qtKey < 0x80) {
        // Only key values under 0x80 are looked up. A shifted character forces shift even without
        // the modifier: Qt::Key_Exclam (0x21, '!') gives {49, true}, which KeyName turns back into
        // "!".
        const QChar c(qtKey);
        for (const CharKey& k : kCharKeys) {
            if (c == QChar(k.plain))
                return {k.code, shift};
            if (c == QChar(k.shifted))
                return {k.code, true};
        }
    }
    return {0, shift};
}

// CR and LF both give Enter (13). Upper-case letters give the letter's code with shift. Anything
// outside the control keys, the letters and kCharKeys gives {0, false}.
VirtualKey VirtualKeyOfChar(QChar c)
{
    switch (c.unicode()) {
    case 8: return {8, false};
    case 9: return {9, false};
    case 13:
    case 10: return {13, false};
    case 27: return {27, false};
    case u' ': return {32, false};
    default: break;
    }
    if (c >= u'a' && c <= u'z')
        return {65 + (c.unicode() - u'a'), false};
    if (c >= u'A' && c <= u'Z')
        return {65 + (c.unicode() - u'A'), true};
    for (const CharKey& k : kCharKeys) {
        if (c == QChar(k.plain))
            return {k.code, false};
        if (c == QChar(k.shifted))
            return {k.code, true};
    }
    return {0, false};
}

// For example, 'a' gives "a", '!' gives "!" and '\r' gives "Enter", but 'A' gives {65, true},
// which KeyName leaves empty.
QString TypedKeyName(QChar c)
{
    const VirtualKey k = VirtualKeyOfChar(c);
    return KeyName(k.code, k.shift);
}

// When several rows share the same pair of keys, the one with the smallest OrderNo wins. Returns
// nullopt when no row matches.
std::optional<QString> FindHotKey(const hv::Db& store, const QString& first, const QString& second)
{
    // A null text would bind as NULL and match nothing: empty keys are empty text.
    const auto text = [](const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; };
    // coalesce makes NULL columns equal the bound empty text, so a one-key binding stored with
    // SecClientKey NULL is found with a null second key.
    QSqlQuery q = store.exec(QStringLiteral("select SysKey from PosHelp where coalesce(FirClientKey,'')=:First "
                                            "and coalesce(SecClientKey,'')=:Second order by OrderNo"),
                             {{QStringLiteral("First"), text(first)}, {QStringLiteral("Second"), text(second)}});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// --- the editor -------------------------------------------------------------

const QStringList& HotKeyEditorSession::captions()
{
    static const QStringList c{QStringLiteral("功能说明"), QStringLiteral("默认键"), QStringLiteral("自定键一"),
                               QStringLiteral("自定键二"), QStringLiteral("例子")};
    return c;
}

// The rows are read here, so rows() is filled before any other call. The store and prompter
// references are kept and must outlive the session.
HotKeyEditorSession::HotKeyEditorSession(const hv::Db& store, hv::Prompter& prompter)
    : store_(store), prompter_(prompter)
{
    reload();
}

void HotKeyEditorSession::reload()
{
    // Clearing first makes this a full replacement: every row comes back with changed false, and
    // edits not yet saved are discarded.
    rows_.clear();
    QSqlQuery q = store_.exec(QStringLiteral(
        "select rowid,OrderNo,Function,SysKey,FirClientKey,SecClientKey,sample from PosHelp order by OrderNo"));
    while (q.next()) {
        HotKeyRow r;
        r.rowId = q.value(0).toLongLong();
        r.orderNo = q.value(1).toInt();
        r.function = q.value(2).toString();
        r.sysKey = q.value(3).toString();
        r.first = q.value(4).toString();
        r.second = q.value(5).toString();
        r.sample = q.value(6).toString();
        rows_.push_back(r);
    }
}

// A bad index throws std::out_of_range through at(). Setting the same text again leaves changed as
// it was, so an unaltered row is never rewritten.
void HotKeyEditorSession::setFirst(int row, const QString& key)
{
    HotKeyRow& r = rows_.at(row);
    if (r.first != key) {
        r.first = key;
        r.changed = true;
    }
}

void HotKeyEditorSession::setSecond(int row, const QString& key)
{
    HotKeyRow& r = rows_.at(row);
    if (r.second != key) {
        r.second = key;
        r.changed = true;
    }
}

void HotKeyEditorSession::save()
{
    hv::Transaction t(store_);
    for (const HotKeyRow& r : rows_)
        if (r.changed)
            store_.exec(QStringLiteral("update PosHelp set FirClientKey=:First,SecClientKey=:Second where rowid=:RowId"),
                        {{QStringLiteral("First"), r.first},
                         {QStringLiteral("Second"), r.second},
                         {QStringLiteral("RowId"), r.rowId}});
    t.commit();
    // The flags are cleared only after commit returns, so if an update or the commit throws, each
    // edited row keeps changed set and a later save writes it again.
    for (HotKeyRow& r : rows_)
        r.changed = false;
}

bool HotKeyEditorSession::restoreDefaults()
{
    if (!prompter_.ask(kRestoreQuestion, hv::kTitleInfo, hv::Icon::Question))
        return false;
    // Updates every row outside any transaction, ignoring the session's rows. The reload that
    // follows replaces those rows, so unsaved edits are lost.
    store_.exec(QStringLiteral("Update PosHelp Set FirClientKey=SysKey,SecClientKey='Enter'"));
    reload();
    return true;
}

} // namespace cashier
