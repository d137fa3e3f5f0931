#pragma once
#include "CashierEnv.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace cashier {

// A store of the store list; the last entry is empty (key -1) and stands for every store.
struct StockStore {
    int storeId = -1;
    QString name;
};

// One row of the stock list.
struct StockRow {
    QString goodsCode, barcode, goodsName, unit1, storeName;
    double quantity = 0;
};

// The like-pattern "%value%" that matches the typed value literally: "%", "_" and the
// escape character itself are escaped with "\".
QString ContainsPattern(const QString& text);

// "查库存" ("38/", online only): the stock of goods on the back office by
// store, found by a part of the goods' barcode, code or name, and its raw
// printout. The typed text reaches the query as a bound value.
class StockQuery {
public:
    static inline const QString kOffline = QStringLiteral("在断网销售模式不能查看库存！");
    static inline const QString kNoPrinter = QStringLiteral("没有设置打印机，请在前台设置中进行设置！");
    static inline const QString kNoPaperSize = QStringLiteral("没有设置打印纸大小！");

    explicit StockQuery(CashierEnv& env);

    // On showing: the stores of the back office and the empty last entry; the
    // till's store is the chosen one. A failed read is told.
    void showStart();
    const std::vector<StockStore>& stores() const { return stores_; }
    int chosenStore = -1; // index into stores()

    // "货品(&A)：".
    QString goodsText;

    enum class Outcome { Found, Closed, Failed };
    // Enter in the goods field or the store list. Offline the cashier is told
    // "在断网销售模式不能查看库存！" and the window closes.
    Outcome search();
    const std::vector<StockRow>& rows() const { return rows_; }

    // The sort marks of the six columns changed: the list is ordered by every
    // column in column order, ascending where marked so and descending elsewhere.
    void sortBy(const std::vector<bool>& ascending);

    // F8: the stock printout of the rows in list order to [Options]
    // PrinterName. Without a printer or a paper size the cashier is told and
    // nothing is printed. False when nothing was handed to the printer.
    bool printList();

    // Hands the printout to the printer; set by the till (it needs the print system).
    struct Printout {
        QString printerName;
        int width = 30;    // [Options] CharNum
        int footerNum = 6; // [Options] FooterNum
        QString cashierCode;
        QDateTime time;
    };
    std::function<void(const Printout& printout, const std::vector<StockRow>& rows)> print;

private:
    CashierEnv& env_;
    std::vector<StockStore> stores_;
    std::vector<StockRow> rows_;
};

// The window of the stock query, shown by widgets until it closes.
class StockQueryWindow {
public:
    virtual ~StockQueryWindow() = default;
    virtual void showStockQuery(StockQuery& query) = 0;
};

} // namespace cashier
