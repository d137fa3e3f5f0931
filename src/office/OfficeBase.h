#pragma once
#include "Db.h"
#include "Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// What every rule of the office shares: who acts, why a request is refused,
// the rights and the checks of outside text.
namespace office {

// The operator a change is made by, as the log names them.
struct Actor {
    int operatorId = 0;
    QString code;
    QString name;
};

// A request the rules refuse, with the text the person is shown. Nothing was written.
class Refused : public std::runtime_error {
public:
    explicit Refused(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// Rights of the office, kept as rows of PosOperatorRight beside the tills'
// rights (which use 1 to 17); a system manager (SysManager=1) holds them all.
enum class Right {
    SignIn = 101,     // signing in to the office at all
    Goods = 102,      // goods: create and edit
    Prices = 103,     // price changes
    Members = 104,    // stored value and points of member cards
    Takings = 105,    // the takings dashboard and bills
    Operators = 106,  // operators and their rights
    ChangeLog = 107,  // reading the log of changes
    Promotions = 108, // promotions of goods
};
inline constexpr Right kAllRights[] = {Right::SignIn, Right::Goods, Right::Prices, Right::Members,
                                       Right::Takings, Right::Operators, Right::ChangeLog, Right::Promotions};
QString RightName(Right right);

// The longest text any field of the office takes; longer text is refused
// before it reaches a statement.
inline constexpr int kLongestText = 200;

// A typed text that is empty after trimming, too long, or holds a control
// character, a NUL or text that the tills' GBK receipts cannot print is
// refused with "<label>..." reasons. Returns the trimmed text.
QString CheckedText(const QString& text, const QString& label, int longest, bool required, QStringList& errors);
// A code or barcode: letters, digits and "-" only.
QString CheckedCode(const QString& text, const QString& label, int longest, bool required, QStringList& errors);
// A money figure through the suite's number parser, within [lowest, highest];
// empty text is nullopt without error unless required.
std::optional<hv::Money> CheckedMoney(const QString& text, const QString& label, hv::Money lowest, hv::Money highest,
                                      bool required, QStringList& errors);
// A date "yyyy-MM-dd" typed or sent by a form; nullopt when it is no such date.
std::optional<QDate> ParseDate(const QString& text);

// The office's own tables (the log of changes, the member journal), made when
// missing; the tills' tables are left as they are.
void PrepareDatabase(const hv::Db& db);

} // namespace office
