/*
 * Fills a database with the operators, shifts, tills, salesman, two goods, five bills and their
 * lines that the sales detail tests search, and states the rows each filter should find.
 * ExpectSalesFilterCases puts the same time window and each case's typed codes on a SalesDetail,
 * runs search, and passes the rows to ExpectSalesRows. ExpectSalesRows compares them position by
 * position with the expected rows. The bills differ in store, shift, till, cashier, salesman and
 * day, so each filter leaves out a known set.
 */
#pragma once
// Bills of 2024-03-05 for the shift sales detail, written to a till's store
// or a back office: the same goods sold at two prices and at a discount, on
// two shifts, tills and cashiers, plus a bill of another store and one of the
// day before.
#include "Db.h"

#include <QDate>
#include <QDateTime>

inline void AddSalesSample(const hv::Db& db)
{
    // The lookup rows give the bills' codes: till 01 is machine 3, shift C5 is class 5, cashier
    // 008 is operator 8, and salesman S1 is employee 1.
    const char* const statements[] = {
        "insert into PosOperator(OperatorId,Code,Name) values(7,'007','小王')",
        "insert into PosOperator(OperatorId,Code,Name) values(8,'008','小李')",
        "insert into PosClassNo(ClassId,ClassCode,ClassName) values(2,'C2','早班')",
        "insert into PosClassNo(ClassId,ClassCode,ClassName) values(5,'C5','晚班')",
        "insert into PosMachine(MachineId,MachineCode,MachineName) values(3,'01','一号机')",
        "insert into PosMachine(MachineId,MachineCode,MachineName) values(4,'02','二号机')",
        "insert into B_Employ(EmployId,Code,Name) values(1,'S1','张三')",
        "insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1,Model) values(1,'A001','6901','面包','个','大号')",
        "insert into B_Goods(GoodsId,Code,BarCode,Name,Unit1,Model) values(2,'B002','6902','牛奶','盒',null)",
    };
    for (const char* sql : statements)
        db.exec(QString::fromUtf8(sql));
    struct Bill {
        const char* no;
        QDateTime at;
        int storeId, operatorId, classId, machineId;
        // A null QVariant binds as a database null, which leaves B2 to B5 without a salesman.
        QVariant exeManId;
    };
    const QDate day(2024, 3, 5);
    // B1 and B2 are till 01, shift C2, cashier 007. B3 is till 02, shift C5, cashier 008. No
    // expected row contains a line of B4 (store 2) or B5 (the previous day).
    const Bill bills[] = {
        {"B1", QDateTime(day, QTime(8, 10)), 1, 7, 2, 3, 1},
        {"B2", QDateTime(day, QTime(8, 30)), 1, 7, 2, 3, QVariant()},
        {"B3", QDateTime(day, QTime(8, 40)), 1, 8, 5, 4, QVariant()},
        {"B4", QDateTime(day, QTime(8, 45)), 2, 7, 2, 3, QVariant()},               // another store
        {"B5", QDateTime(day.addDays(-1), QTime(23, 59, 30)), 1, 7, 2, 3, QVariant()}, // the day before
    };
    for (const Bill& b : bills)
        db.exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,ClassId,MachineId,ExeManId) "
                               "values(:No,:At,:Store,:Op,:Class,:Machine,:ExeMan)"),
                {{QStringLiteral("No"), QString::fromLatin1(b.no)},
                 {QStringLiteral("At"), b.at},
                 {QStringLiteral("Store"), b.storeId},
                 {QStringLiteral("Op"), b.operatorId},
                 {QStringLiteral("Class"), b.classId},
                 {QStringLiteral("Machine"), b.machineId},
                 {QStringLiteral("ExeMan"), b.exeManId}});
    struct Line {
        const char* billNo;
        int orderId, goodsId;
        double quantity, price, discount, amount;
    };
    // Amount is quantity × price × discount / 100. For example, B3 gives 3 × 10 × 0.9 = 27.
    const Line lines[] = {
        {"B1", 1, 1, 2, 10, 100, 20}, {"B1", 2, 2, 1, 5, 100, 5},  {"B2", 1, 1, 1, 10, 100, 10},
        {"B2", 2, 1, 1, 8, 100, 8},   {"B3", 1, 1, 3, 10, 90, 27}, {"B4", 1, 1, 9, 10, 100, 90},
        {"B5", 1, 2, 4, 5, 100, 20},
    };
    for (const Line& l : lines)
        db.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity,Price,Discount,Amount) "
                               "values(:No,:Order,:Goods,:Qty,:Price,:Discount,:Amount)"),
                {{QStringLiteral("No"), QString::fromLatin1(l.billNo)},
                 {QStringLiteral("Order"), l.orderId},
                 {QStringLiteral("Goods"), l.goodsId},
                 {QStringLiteral("Qty"), l.quantity},
                 {QStringLiteral("Price"), l.price},
                 {QStringLiteral("Discount"), l.discount},
                 {QStringLiteral("Amount"), l.amount}});
}

// One expected row of the sample: goods code, price, discount, quantity, amount.
struct ExpectedSalesRow {
    const char* code;
    double price, discount, quantity, amount;
};

#include "SalesDetail.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

inline void ExpectSalesRows(const std::vector<cashier::SalesDetailRow>& rows,
                            const std::vector<ExpectedSalesRow>& expected, const std::string& label)
{
    // ASSERT_EQ returns from the helper on a count mismatch, so the loop never indexes past either
    // vector.
    ASSERT_EQ(rows.size(), expected.size()) << label;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].goodsCode, QString::fromLatin1(expected[i].code)) << label << " row " << i;
        // Price and amount are compared exactly as Money; discount and quantity are compared as
        // doubles.
        EXPECT_EQ(rows[i].price, hv::Money::fromDouble(expected[i].price)) << label << " row " << i;
        EXPECT_DOUBLE_EQ(rows[i].discount.toDouble(), expected[i].discount) << label << " row " << i;
        EXPECT_DOUBLE_EQ(rows[i].quantity, expected[i].quantity) << label << " row " << i;
        EXPECT_EQ(rows[i].amount, hv::Money::fromDouble(expected[i].amount)) << label << " row " << i;
    }
}

// The typed codes of the window and the rows they find in the sample, on 2024-03-05 from 00:00:00 to 09:00:00.
struct SalesFilterCase {
    const char* shift;
    const char* till;
    const char* cashier;
    const char* salesman;
    std::vector<ExpectedSalesRow> rows;
};

inline const std::vector<SalesFilterCase>& SalesFilterCases()
{
    // With no filter, the expected rows sum lines of equal code, price and discount. A001 at 10
    // and 100 is B1's 2 for 20 plus B2's 1 for 10, giving 3 for 30, while B2's line at 8 and B3's
    // at 90 stay separate. Till 01 drops B3, the only bill of machine 4. The spaces around C5 are
    // expected to be ignored. Only B1 has salesman S1. Shift C2 ran only on till 01, so pairing it
    // with 02 finds nothing. Text with quotes is taken as a code and matches none.
    static const std::vector<SalesFilterCase> cases = {
        // Every till: the same goods at two prices and at a discount are three rows.
        {"", "", "", "", {{"A001", 8, 100, 1, 8}, {"A001", 10, 90, 3, 27}, {"A001", 10, 100, 3, 30}, {"B002", 5, 100, 1, 5}}},
        {"", "01", "", "", {{"A001", 8, 100, 1, 8}, {"A001", 10, 100, 3, 30}, {"B002", 5, 100, 1, 5}}},
        {" C5 ", "", "", "", {{"A001", 10, 90, 3, 27}}},
        {"", "", "008", "", {{"A001", 10, 90, 3, 27}}},
        {"", "", "", "S1", {{"A001", 10, 100, 2, 20}, {"B002", 5, 100, 1, 5}}},
        {"C2", "01", "007", "S1", {{"A001", 10, 100, 2, 20}, {"B002", 5, 100, 1, 5}}},
        {"C2", "02", "", "", {}},
        // Typed SQL is a code like any other: it finds nothing.
        {"' or '1'='1", "", "", "", {}},
        {"", "01' or 1=1 --", "", "", {}},
        {"", "", "x') or ('1'='1", "", {}},
    };
    return cases;
}

inline void ExpectSalesFilterCases(cashier::SalesDetail& detail)
{
    for (const SalesFilterCase& c : SalesFilterCases()) {
        // The window is reset for every case, before search reads the fields.
        detail.startText = QStringLiteral("2024-03-05 00:00:00");
        detail.endText = QStringLiteral("2024-03-05 09:00:00");
        detail.shiftCode = QString::fromUtf8(c.shift);
        detail.tillCode = QString::fromUtf8(c.till);
        detail.cashierCode = QString::fromUtf8(c.cashier);
        detail.salesmanCode = QString::fromUtf8(c.salesman);
        // An ASSERT returns from the helper, so a rejected field ends the remaining cases.
        ASSERT_EQ(detail.search(), cashier::SalesDetail::BadField::None);
        // The label joins the four codes with |, so a failure names its case.
        const std::string label = std::string(c.shift) + "|" + c.till + "|" + c.cashier + "|" + c.salesman;
        ExpectSalesRows(detail.rows(), c.rows, label);
    }
}
