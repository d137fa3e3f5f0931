// "36/": the cashier's takings over a time range, by tender, and their printout.
#include "SaleFixture.h"

#include "IniFile.h"
#include "TakingsStatistics.h"

using cashier::TakingsStatistics;

namespace {

// Whole yuan to fen: yuan(102) is fromFen(10200).
hv::Money yuan(int whole)
{
    return hv::Money::fromFen(whole * 100LL);
}

class TakingsTest : public SaleFixture {
protected:
    void SetUp() override
    {
        // The totals below are expected over B1 to B3 only: real 50+12+40=102, cash 20+12=32, pay
        // type 1 card 40, pay type 2 card 30.
        SaleFixture::SetUp();
        // Clock 2024-03-05 09:00; cashier 7.
        addBill(QStringLiteral("B1"), 7, QDateTime(QDate(2024, 3, 5), QTime(8, 10)), 50, 20, 2, 30); // WeChat half
        addBill(QStringLiteral("B2"), 7, QDateTime(QDate(2024, 3, 5), QTime(8, 30)), 12, 12, 0, 0);
        addBill(QStringLiteral("B3"), 7, QDateTime(QDate(2024, 3, 5), QTime(8, 40)), 40, 0, 1, 40);   // bank card
        addBill(QStringLiteral("B4"), 8, QDateTime(QDate(2024, 3, 5), QTime(8, 45)), 99, 99, 0, 0);   // another cashier
        addBill(QStringLiteral("B5"), 7, QDateTime(QDate(2024, 3, 4), QTime(23, 59)), 77, 77, 0, 0);  // yesterday
        // Built only after SaleFixture::SetUp, because env exists from then on; print is swapped
        // for a recorder.
        statisticsOf.emplace(*env);
        statisticsOf->print = [this](const QString& printer, const cashier::TakingsTotals& t, const QDateTime& start,
                                  const QDateTime& end) {
            printed.push_back({printer, t, start, end});
        };
    }
    void addBill(const QString& no, int operatorId, const QDateTime& at, double real, double cash, int payType,
                 double card)
    {
        // Every bill goes to store 1, with CardAmount2 null and CardAmount3 0, so only CardAmount1
        // carries the card part.
        store.exec(QStringLiteral("insert into PosBill(BillNo,BillDate,StoreId,OperatorId,RealAmount,CashAmount,"
                                  "PayTypeId,CardAmount1,CardAmount2,CardAmount3) "
                                  "values(:No,:At,1,:Op,:Real,:Cash,:Pay,:Card,null,0)"),
                   {{QStringLiteral("No"), no}, {QStringLiteral("At"), at}, {QStringLiteral("Op"), operatorId},
                    {QStringLiteral("Real"), real}, {QStringLiteral("Cash"), cash}, {QStringLiteral("Pay"), payType},
                    {QStringLiteral("Card"), card}});
    }
    struct Printed {
        QString printer;
        cashier::TakingsTotals totals;
        QDateTime start, end;
    };
    std::optional<TakingsStatistics> statisticsOf; // made once the till exists
    TakingsStatistics& statistics() { return *statisticsOf; }
    std::vector<Printed> printed;
};

} // namespace

TEST_F(TakingsTest, TodaysTakingsOfTheCashierArePrintedByTender)
{
    EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Options"), QStringLiteral("PrinterName"),
                                 QStringLiteral("receipts")));
    statistics().showStart();
    // By default the range starts at midnight of the clock's day and ends at the clock's time.
    EXPECT_EQ(statistics().startText, QStringLiteral("2024-03-05 00:00"));
    EXPECT_EQ(statistics().endText, QStringLiteral("2024-03-05 09:00"));
    EXPECT_EQ(statistics().confirm(), TakingsStatistics::Outcome::Printed);
    EXPECT_TRUE(prompter.shown().empty());
    ASSERT_EQ(printed.size(), 1u);
    const cashier::TakingsTotals& t = printed[0].totals;
    EXPECT_EQ(printed[0].printer, QStringLiteral("receipts"));
    EXPECT_EQ(t.realAmount, yuan(102));
    EXPECT_EQ(t.cashAmount, yuan(32));
    // Pay type 1 (B3) is expected in cardAmount4 and pay type 2 (B1) in cardAmount5.
    EXPECT_EQ(t.cardAmount4, yuan(40));
    EXPECT_EQ(t.cardAmount5, yuan(30));
    EXPECT_EQ(t.cardAmount6, yuan(0));
    EXPECT_EQ(t.cardAmount2, yuan(0));
    EXPECT_EQ(printed[0].start, QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    // The end is widened to the last second of its minute.
    EXPECT_EQ(printed[0].end, QDateTime(QDate(2024, 3, 5), QTime(9, 0, 59)));

    // A range with no bill totals nothing.
    statistics().startText = QStringLiteral("2024-03-05 08:50");
    EXPECT_EQ(statistics().confirm(), TakingsStatistics::Outcome::Printed);
    // Cashier 7 has no bill between 08:50 and 09:00; B4 at 08:45 belongs to cashier 8.
    EXPECT_EQ(printed.back().totals.realAmount, yuan(0));

    // A bill saved in the last second of the end minute is counted.
    addBill(QStringLiteral("B6"), 7, QDateTime(QDate(2024, 3, 5), QTime(8, 49, 59, 500)), 5, 5, 0, 0);
    statistics().startText = QStringLiteral("2024-03-05 08:49");
    statistics().endText = QStringLiteral("2024-03-05 08:49");
    EXPECT_EQ(statistics().confirm(), TakingsStatistics::Outcome::Printed);
    // Start and end are the same minute, yet B6 at 08:49:59.500 is expected inside it.
    EXPECT_EQ(printed.back().totals.realAmount, yuan(5));
}

TEST_F(TakingsTest, TimesAndThePrinterAreChecked)
{
    struct Case {
        QString start, end;
        TakingsStatistics::Outcome outcome;
        QString message;
    };
    // A malformed start, an impossible end date (February 30), a start eight days back, and no
    // PrinterName set: each gives its own outcome and one message.
    const Case cases[] = {
        {QStringLiteral("2024-03-05 0:"), QStringLiteral("2024-03-05 09:00"), TakingsStatistics::Outcome::BadStart,
         TakingsStatistics::kBadTime},
        {QStringLiteral("2024-03-05 00:00"), QStringLiteral("2024-02-30 09:00"), TakingsStatistics::Outcome::BadEnd,
         TakingsStatistics::kBadTime},
        // Eight days back.
        {QStringLiteral("2024-02-26 09:00"), QStringLiteral("2024-03-05 09:00"), TakingsStatistics::Outcome::BadStart,
         TakingsStatistics::kTooOld},
        {QStringLiteral("2024-03-05 00:00"), QStringLiteral("2024-03-05 09:00"), TakingsStatistics::Outcome::NoPrinter,
         TakingsStatistics::kNoPrinter},
    };
    for (const Case& c : cases) {
        prompter.clear();
        statistics().startText = c.start;
        statistics().endText = c.end;
        EXPECT_EQ(statistics().confirm(), c.outcome) << c.start.toStdString();
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].text, c.message);
        // Only the missing-printer message carries the title 提示.
        EXPECT_EQ(prompter.shown()[0].title,
                  c.outcome == TakingsStatistics::Outcome::NoPrinter ? QStringLiteral("提示") : QString());
    }
    EXPECT_TRUE(printed.empty());
    // Seven days back is still allowed.
    EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Options"), QStringLiteral("PrinterName"),
                                 QStringLiteral("receipts")));
    statistics().startText = QStringLiteral("2024-02-27 09:00");
    EXPECT_EQ(statistics().confirm(), TakingsStatistics::Outcome::Printed);
    // Seven days back reaches yesterday's B5: 102 + 77 = 179.
    EXPECT_EQ(printed.back().totals.realAmount, yuan(179));
}
