#pragma once
#include "Db.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <optional>
#include <vector>

// The three procedures of the back office, on either kind: PostgreSQL calls its
// functions posgoods, selectgoodsc and updatestock; the embedded back office
// runs the same statements against its view of per-store goods. Values are
// bound, never spliced. Columns come back under their names (lower case on
// PostgreSQL): read them with hv::field. All throw DbError.
namespace hv {

// The goods of a store with that store's prices, in the columns of B_Goods, by GoodsId.
// The rows stream: read them to the end before the next statement on this connection.
QSqlQuery PosGoods(const Db& db, int storeId);
// PosGoods on PostgreSQL as a select to read in bulk (a COPY takes no
// parameters): the store is bound into a setting of the session that the
// select reads.
QString PosGoodsSelect(const Db& db, int storeId);

// GoodsId, GoodsDiscount, SPrice1..SPrice4, SPBeginDate, SPEndDate, SPQuantity,
// SPMakeQty, SPPrice, SPDiscount, SPBillQty, SPQuantityTo, InSiderPrice,
// LowPrice, IsLowPrice and PKPrice of one goods in one store; nullopt when the
// goods or the store is unknown.
std::optional<QSqlRecord> SelectGoodsC(const Db& db, int storeId, int goodsId);

// Changes the store's stock of the goods by change (a sale passes minus its
// quantity); a goods without stock row starts from 0.
void UpdateStock(const Db& db, int goodsId, int storeId, double change);

// UpdateStock for the lines of one bill: the statement is built once; on a
// server each line is one round trip, or none of its own inside a Pipeline.
struct StockChange {
    int goodsId = 0;
    double change = 0;
};
class StockUpdater {
public:
    explicit StockUpdater(const Db& db);
    void apply(int goodsId, int storeId, double change);
    // A bill's changes in GoodsId order: bills saved at the same moment by
    // several tills then lock the stock rows in one order and wait for each
    // other instead of deadlocking.
    void applyAll(std::vector<StockChange> changes, int storeId);

private:
    BoundStatement statement_;
};

// Whether a bill number is already taken on the back office, and by this very bill.
enum class BillOnServer {
    Absent,    // no bill with that number
    Same,      // same BillDate (within one millisecond) and same Amount: this bill, delivered before
    Different, // another bill holds the number
};

// "select BillNo,BillDate,Amount from PosBill where BillNo=:BillNo" on the back office. Throws DbError.
BillOnServer FindBillOnServer(const Db& server, const QString& billNo, const QDateTime& billDate, double amount);

// What a text column of the back office takes from a person, checked before
// any statement: a value that does not fit is refused with the field's own
// message instead of a server error (an index row too long, a transaction
// aborted). An empty value always fits; whether it may be empty is the form's
// own rule.
enum class TextForm {
    Text,           // any characters but control characters
    VisibleAscii,   // letters, digits and signs, no space (written to IC cards as Latin-1)
    Telephone,      // digits, spaces and + - ( )
    IdentityNumber, // 15 digits, or 17 digits and a digit or X
};
struct TextColumn {
    const char* label; // the field as the person sees it, UTF-8
    int maxLength;     // in characters
    TextForm form;
};
// Empty when the value fits the column, otherwise the message for the person.
QString TextRefusal(const TextColumn& column, const QString& value);

// The text columns a till writes from typed input.
inline constexpr TextColumn kCardNoColumn{"卡号", 32, TextForm::VisibleAscii}; // the IC card keeps 32 bytes
inline constexpr TextColumn kHolderNameColumn{"姓名", 50, TextForm::Text};
inline constexpr TextColumn kHolderIdColumn{"身份证号", 18, TextForm::IdentityNumber};
inline constexpr TextColumn kHolderTelColumn{"电话", 30, TextForm::Telephone};
inline constexpr TextColumn kHolderAddrColumn{"地址", 100, TextForm::Text};
inline constexpr TextColumn kOperatorPasswordColumn{"密码", 20, TextForm::Text};

} // namespace hv
