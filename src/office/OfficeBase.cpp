/*
 * Holds the rules every office module shares: the names of rights, the checks of typed text,
 * codes, money and dates, and the creation of the office's own tables. Each check appends its
 * reasons to the caller's error list and still returns a value, so a caller can run all checks and
 * refuse once with every reason. CheckedCode builds on CheckedText. PrepareDatabase makes its
 * tables and indexes in one transaction, with column types chosen by the database kind.
 */
#include "OfficeBase.h"

#include "Gbk.h"

#include <QRegularExpression>

namespace office {

// A right outside the listed values is named by its number, so 109 gives "109".
QString RightName(Right right)
{
    switch (right) {
    case Right::SignIn: return QStringLiteral("登录后台");
    case Right::Goods: return QStringLiteral("商品资料");
    case Right::Prices: return QStringLiteral("调整价格");
    case Right::Members: return QStringLiteral("会员储值与积分");
    case Right::Takings: return QStringLiteral("营业数据");
    case Right::Operators: return QStringLiteral("操作员与权限");
    case Right::ChangeLog: return QStringLiteral("修改日志");
    case Right::Promotions: return QStringLiteral("促销");
    }
    return QString::number(static_cast<int>(right));
}

// The checks run in order (emptiness, length, control or format characters, GBK round trip), and
// the first failure ends them with one reason. A failing text returns empty. An empty text returns
// empty whether or not it is required.
QString CheckedText(const QString& text, const QString& label, int longest, bool required, QStringList& errors)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (required)
            errors << label + QStringLiteral("不能为空。");
        return t;
    }
    // Length is counted in UTF-16 units of the trimmed text.
    if (t.size() > longest) {
        errors << label + QStringLiteral("太长（最多 %1 个字符）。").arg(longest);
        return {};
    }
    for (QChar c : t) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar(u'\0')) {
            errors << label + QStringLiteral("含有控制字符。");
            return {};
        }
    }
    // Receipts and the tills' exports are GBK: a text they cannot print is refused here.
    if (hv::FromGbk(hv::ToGbk(t)) != t) {
        // Any character that changes when converted to GBK and back fails here.
        errors << label + QStringLiteral("含有收银机无法打印的字符。");
        return {};
    }
    return t;
}

QString CheckedCode(const QString& text, const QString& label, int longest, bool required, QStringList& errors)
{
    // before counts the reasons already in the list, so only a reason added by this call stops the
    // code check. A failed or empty text is returned as CheckedText gave it.
    const qsizetype before = errors.size();
    const QString t = CheckedText(text, label, longest, required, errors);
    if (errors.size() != before || t.isEmpty())
        return t;
    // At least one ASCII letter, digit or hyphen and nothing else. "AB-12" passes, while "AB 12"
    // or any Chinese character fails.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9-]+$"));
    if (!code.match(t).hasMatch()) {
        errors << label + QStringLiteral("只能由字母、数字和“-”组成。");
        return {};
    }
    return t;
}

std::optional<hv::Money> CheckedMoney(const QString& text, const QString& label, hv::Money lowest, hv::Money highest,
                                      bool required, QStringList& errors)
{
    // Emptiness is judged on the trimmed text, but the untrimmed text goes to the parser.
    if (text.trimmed().isEmpty()) {
        if (required)
            errors << label + QStringLiteral("不能为空。");
        return std::nullopt;
    }
    // ParseDecimal applies the range, and its error tells an out-of-range value apart from text
    // that is no number.
    const hv::CheckedNumber n = hv::ParseDecimal(text, lowest, highest);
    if (!n.ok()) {
        errors << label + QStringLiteral("：") +
                      (n.error == hv::NumberError::OutOfRange
                           ? QStringLiteral("应在 %1 到 %2 之间。").arg(lowest.toShortText(), highest.toShortText())
                           : QStringLiteral("不是有效的数值。"));
        return std::nullopt;
    }
    // Prices are kept to the fen.
    if (n.value.raw() % 100 != 0) {
        errors << label + QStringLiteral("：最多两位小数。");
        return std::nullopt;
    }
    return n.value;
}

std::optional<QDate> ParseDate(const QString& text)
{
    // The pattern fixes the shape to four, two and two digits. QDate then refuses a day that does
    // not exist, such as month 13.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

void PrepareDatabase(const hv::Db& db)
{
    // PostgreSQL gets bigserial and timestamp, and any other kind gets INTEGER PRIMARY KEY and
    // DATETIME. Money is NUMERIC(19,4) on both, the four decimals Money holds.
    const bool pg = db.kind() == hv::DbKind::PostgreSQL;
    const QString id = pg ? QStringLiteral("bigserial PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    const QString time = pg ? QStringLiteral("timestamp") : QStringLiteral("DATETIME");
    const QString money = QStringLiteral("NUMERIC(19,4)");
    // IF NOT EXISTS makes each statement do nothing on an existing table or index, so this can run
    // at every start. Columns of an existing table are not changed.
    hv::Transaction tx(db);
    // Every change a person made in the office: who, when, what, before and after.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS O_OfficeLog (LogId %1, LogTime %2, OperatorId INTEGER, OperatorCode TEXT, "
                           "Kind TEXT, Subject TEXT, OldValue TEXT, NewValue TEXT)")
                .arg(id, time));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_O_OfficeLog_Time ON O_OfficeLog (LogTime)"));
    // Stored value and points of member cards change only through this journal.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS O_CardJournal (JournalId %1, JournalTime %2, CardNo TEXT, Kind TEXT, "
                           "Amount %3, BalanceBefore %3, BalanceAfter %3, OperatorId INTEGER, OperatorCode TEXT, Memo TEXT)")
                .arg(id, time, money));
    // Serves CardJournal's lookup of one card ordered by JournalId.
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_O_CardJournal_Card ON O_CardJournal (CardNo, JournalId)"));
    tx.commit();
}

} // namespace office
