/*
 * Backs the stock-query window, which is online only. showStart lists the stores of the current
 * database and picks one. search reads the server's stock into rows_, filtered by the chosen store
 * and the typed goods text. sortBy reorders rows_ in place, and printList checks the printer
 * settings before handing the rows to the print hook. The window shares chosenStore and goodsText
 * with these methods and reads stores() and rows() back.
 */
#include "StockQuery.h"

#include "IniFile.h"
#include "Money.h"

#include <algorithm>

namespace cashier {

namespace {

// A null column gives an empty text.
QString textOf(const QSqlQuery& q, int column)
{
    const QVariant v = q.value(column);
    return v.isNull() ? QString() : v.toString();
}

// A whole number from POS.ini; the fallback when it is none or beyond any paper.
int intSetting(const QString& text, int fallback)
{
    // The range -1000 to 1000 refuses absurd values; text outside it, or text that is not a whole
    // number, gives the fallback.
    const hv::CheckedNumber n = hv::ParseWhole(text, -1000, 1000);
    return n.ok() ? int(n.whole()) : fallback;
}

} // namespace

// For example, "a_b%" becomes "%a\_b\%%". The backslash matches the escape '\' written in the
// search query.
QString ContainsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

StockQuery::StockQuery(CashierEnv& env) : env_(env) {}

void StockQuery::showStart()
{
    // The list is rebuilt on each showing, and the choice defaults to the every-store entry when
    // the till's store is not listed.
    stores_.clear();
    chosenStore = -1;
    try {
        QSqlQuery q = env_.current().exec(QStringLiteral("select StoreId, Name from B_Store order by StoreId"));
        while (q.next()) {
            if (q.value(0).toInt() == env_.till.storeId)
                chosenStore = int(stores_.size());
            stores_.push_back({q.value(0).toInt(), textOf(q, 1)});
        }
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env_.prompter, QStringLiteral("读取仓库失败！原因：") + e.text(), hv::MessageKind::Error);
        env_.link.handleTopLevelError(e);
    }
    // The every-store entry is appended even after a failed read, so the list is never empty.
    stores_.push_back({-1, QString()});
    if (chosenStore < 0)
        chosenStore = int(stores_.size()) - 1;
}

StockQuery::Outcome StockQuery::search()
{
    goodsText = goodsText.trimmed();
    if (!env_.link.isOnline()) {
        env_.prompter.message(kOffline, hv::kTitleInfo, hv::Icon::Information);
        return Outcome::Closed;
    }
    QString filter = QStringLiteral("1=1");
    hv::Params params;
    // An index outside the list, or the every-store entry, drops the store filter.
    if (chosenStore >= 0 && chosenStore < int(stores_.size()) && stores_[chosenStore].storeId != -1) {
        filter += QStringLiteral(" and a.StoreId=:StoreId");
        params.emplace_back(QStringLiteral("StoreId"), stores_[chosenStore].storeId);
    }
    if (!goodsText.isEmpty()) {
        filter += QStringLiteral(" and (e.Barcode like :Part escape '\\' or e.Code like :Part escape '\\' or "
                                 "e.Name like :Part escape '\\' )");
        // The single bound :Part is used for all three LIKE tests, so the typed text never becomes
        // part of the SQL.
        params.emplace_back(QStringLiteral("Part"), ContainsPattern(goodsText));
    }
    std::vector<StockRow> found;
    try {
        QSqlQuery q = env_.link.server().exec(
            QStringLiteral("select e.Code as GoodsCode, e.Barcode, e.Name as GoodsName, e.Unit1,   b.Name as "
                           "StoreName, Quantity from D_Stock a   left join B_Store b on a.StoreId=b.StoreId   left "
                           "join B_Goods e on a.GoodsId=e.GoodsId where ") +
                filter + QStringLiteral(" order by e.Name"),
            params);
        while (q.next())
            found.push_back({textOf(q, 0), textOf(q, 1), textOf(q, 2), textOf(q, 3), textOf(q, 4),
                             q.value(5).toDouble()});
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env_.prompter, QStringLiteral("查询库存失败！原因：") + e.text(), hv::MessageKind::Error);
        env_.link.handleTopLevelError(e);
        return Outcome::Failed;
    }
    // rows_ is replaced only when the query succeeds; a failure keeps the previous list.
    rows_ = std::move(found);
    return Outcome::Found;
}

void StockQuery::sortBy(const std::vector<bool>& ascending)
{
    // A column with no mark, because ascending is shorter than six, sorts descending.
    auto order = [&ascending](int column, int comparison) {
        const bool up = column < int(ascending.size()) && ascending[column];
        return up ? comparison : -comparison;
    };
    // Columns are compared in order: code, barcode, name and unit as texts, then quantity, then
    // store name. The first column that differs decides. The stable sort keeps the server's order
    // for rows equal in every column.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const StockRow& a, const StockRow& b) {
        const QString* const textsA[] = {&a.goodsCode, &a.barcode, &a.goodsName, &a.unit1};
        const QString* const textsB[] = {&b.goodsCode, &b.barcode, &b.goodsName, &b.unit1};
        for (int c = 0; c < 4; ++c)
            if (const int cmp = order(c, textsA[c]->compare(*textsB[c])); cmp != 0)
                return cmp < 0;
        if (const int cmp = order(4, a.quantity < b.quantity ? -1 : (b.quantity < a.quantity ? 1 : 0)); cmp != 0)
            return cmp < 0;
        return order(5, a.storeName.compare(b.storeName)) < 0;
    });
}

bool StockQuery::printList()
{
    const QString ini = env_.iniPath();
    const QString section = QStringLiteral("Options");
    Printout p;
    p.printerName = hv::ReadSetting(ini, section, QStringLiteral("PrinterName"));
    if (p.printerName.isEmpty()) {
        env_.prompter.message(kNoPrinter, hv::kTitleInfo, hv::Icon::Information);
        return false;
    }
    if (hv::ReadSetting(ini, section, QStringLiteral("PaperSize")).isEmpty()) {
        env_.prompter.message(kNoPaperSize, hv::kTitleInfo, hv::Icon::Information);
        return false;
    }
    // CharNum is raised to at least 30, so missing, 20 or 5000 gives 30, and 48 gives 48.
    // FooterNum missing or out of range gives 6.
    p.width = std::max(30, intSetting(hv::ReadSetting(ini, section, QStringLiteral("CharNum")), 30));
    p.footerNum = intSetting(hv::ReadSetting(ini, section, QStringLiteral("FooterNum")), 6);
    p.cashierCode = env_.till.operatorCode;
    p.time = env_.link.businessTime();
    // Without a print hook the settings are checked but nothing is printed, and the result is
    // false.
    if (!print)
        return false;
    print(p, rows_);
    return true;
}

} // namespace cashier
