#pragma once
#include "Db.h"
#include "Prompter.h"

#include <QChar>
#include <QString>
#include <Qt>
#include <optional>
#include <vector>

namespace cashier {

// A key as the hot keys name it: a Windows virtual-key number (0 for a key
// that has none) and whether it needs Shift to give the character.
struct VirtualKey {
    int code = 0;
    bool shift = false;
    bool operator==(const VirtualKey&) const = default;
};

// Virtual-key numbers the till's rules act on.
inline constexpr int kVkTab = 9;
inline constexpr int kVkShift = 16;
inline constexpr int kVkControl = 17;
inline constexpr int kVkAlt = 18;
inline constexpr int kVkLeft = 37;
inline constexpr int kVkUp = 38;
inline constexpr int kVkRight = 39;
inline constexpr int kVkDown = 40;
inline constexpr int kVkDigit0 = 48;  // to 57
inline constexpr int kVkLetterA = 65; // to 90
inline constexpr int kVkKeypad0 = 96; // to 105
inline constexpr int kVkF1 = 112;     // to 135 (F24)
inline constexpr int kVkF12 = 123;
inline constexpr int kVkEquals = 187; // "=", "+" with Shift

// The key-name table: the name of a virtual-key number, or, for a typed
// character that needs Shift, the shifted name (")" ... "(", "+"); any other
// shifted number and any number outside the table give the empty name.
QString KeyName(int code, bool shift = false);

// A Qt key with its modifiers as a virtual key: digits of the main keyboard
// 48-57 and of the keypad 96-105 (Qt::KeypadModifier), keypad operators
// 106-111, punctuation 186-192 and 219-222; a character Qt reports already
// shifted ("!", "+", ":") gives the key it is on, with shift set.
VirtualKey VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers);

// The virtual key a US keyboard gives a typed character (Enter, Backspace and
// Esc included); code 0 for a character no key types.
VirtualKey VirtualKeyOfChar(QChar c);
// The name of a typed character: KeyName of its key and shift state.
QString TypedKeyName(QChar c);

// Modifier names of the hot-key table.
inline const QString kKeyShift = QStringLiteral("Shift");
inline const QString kKeyCtrl = QStringLiteral("Ctrl");
inline const QString kKeyAlt = QStringLiteral("Alt");
inline const QString kKeyEnter = QStringLiteral("Enter");
// SysKeys that act as arrow keys of grid editing.
inline const QString kSysUp = QStringLiteral("↑");
inline const QString kSysDown = QStringLiteral("↓");
inline const QString kSysRight = QStringLiteral("→");

// The SysKey of the first PosHelp row (in OrderNo order) whose keys are these;
// a null key counts as empty. Reads the local store with bound values.
std::optional<QString> FindHotKey(const hv::Db& store, const QString& first, const QString& second);

// A row of PosHelp as the editor shows it.
struct HotKeyRow {
    qint64 rowId = 0; // the store's row identity
    int orderNo = 0;
    QString function; // "功能说明"
    QString sysKey;   // "默认键"
    QString first;    // "自定键一"
    QString second;   // "自定键二"
    QString sample;   // "例子"
    bool changed = false;
};

// frmPosHelp ("帮助"): the hot keys in OrderNo order; only the two custom keys
// can be changed, and nothing reaches the store before save().
class HotKeyEditorSession {
public:
    static inline const QString kTitle = QStringLiteral("帮助");
    static inline const QString kHintKeys = QStringLiteral("空格:Space,回车:Enter,取消:BackSpace");
    static inline const QString kHintArrows = QStringLiteral("↑:Up Arrow,←:Left Arrow");
    static inline const QString kRestoreQuestion = QStringLiteral("确实要恢复全部默认键吗？");
    static const QStringList& captions();

    HotKeyEditorSession(const hv::Db& store, hv::Prompter& prompter);

    const std::vector<HotKeyRow>& rows() const { return rows_; }
    void setFirst(int row, const QString& key);
    void setSecond(int row, const QString& key);
    // "确定": writes every changed row in one transaction. Throws hv::DbError.
    void save();
    // "恢复缺省": after the question, every row gets FirClientKey = SysKey and
    // SecClientKey "Enter"; the rows are read again. False when declined.
    bool restoreDefaults();

private:
    void reload();
    const hv::Db& store_;
    hv::Prompter& prompter_;
    std::vector<HotKeyRow> rows_;
};

} // namespace cashier
