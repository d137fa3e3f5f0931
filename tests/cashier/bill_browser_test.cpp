// The bill browser on the local store, and returns made from a stored bill.
#include "SaleFixture.h"

#include "BillBrowser.h"

using cashier::BillBrowser;
using hv::Money;

namespace {

// Dialogs of the till that the browser may need: the administrator refuses.
class RefusingDialogs : public cashier::DialogHost {
public:
    // Counts how often the browser asks for an administrator. Every dialog here refuses.
    int adminLogins = 0;
    bool showConnect(hv::ConnectDialogSession&) override { return false; }
    bool showLogin(cashier::LoginSession&) override { return false; }
    bool showRegister(cashier::RegisterMachineSession&) override { return false; }
    bool showAdminLogin(cashier::AdminAuthorisation&) override
    {
        ++adminLogins;
        return false;
    }
    void showChangePassword(cashier::ChangePasswordSession&) override {}
    void showLock(cashier::LockSession&) override {}
};

class ScriptedCheck : public cashier::ReturnCheck {
public:
    bool confirm = true;
    QStringList shown;
    // Records each confirmation as the bill number, a space and the short amount text, then
    // answers with confirm.
    bool confirmReturn(const QString& billNo, Money realAmount) override
    {
        shown << billNo + u' ' + realAmount.toShortText();
        return confirm;
    }
};

class BillBrowserTest : public SaleFixture {
protected:
    void SetUp() override
    {
        // The fixture is offline, so the three goods and operators 7 and 8 all go into the local
        // store.
        SaleFixture::SetUp();
        addGoods(1, QStringLiteral("A01"), QStringLiteral("6901"), QStringLiteral("面包"), 10);
        addGoods(2, QStringLiteral("A02"), QStringLiteral("6902"), QStringLiteral("牛奶"), 4.5);
        addGoods(3, QStringLiteral("A03"), QStringLiteral("6903"), QStringLiteral("饼干"), 7);
        store.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(7,'007','小王')"));
        store.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name) values(8,'008','小李')"));
    }
    // Rings up and saves a bill at the given time; returns its number.
    QString sell(const QTime& at, const std::vector<std::pair<QString, double>>& goods, double discount = 100)
    {
        // The bill takes its time from the fixed clock, so the clock is set first.
        setClock(QDateTime(QDate(2024, 3, 5), at));
        engine->newBill();
        for (const auto& [code, quantity] : goods)
            EXPECT_EQ(scan(code, quantity, 0, discount), cashier::EntryResult::Added);
        // Offline, a save is expected to stay in the local store.
        EXPECT_EQ(save(), cashier::SaveResult::SavedLocally);
        // The number is read before newBill, which starts a bill with a new header.
        const QString billNo = engine->bill().header().billNo;
        engine->clearLines();
        engine->newBill();
        return billNo;
    }
    // Operator 7, the till's cashier, gets right 6, which chooseReturn requires.
    void grantReturn() { store.exec(QStringLiteral("insert into PosOperatorRight(OperatorId,RightId) values(7,6)")); }
    QStringList listed(const BillBrowser& b) const
    {
        QStringList numbers;
        for (const cashier::BrowsedBill& bill : b.bills())
            numbers << bill.header.billNo;
        return numbers;
    }

    RefusingDialogs dialogs;
};

} // namespace

TEST_F(BillBrowserTest, ListsTheStoresBillsOfTheRangeWithTheFiltersBound)
{
    // Operator 7 sells at 08:00 and 09:30, and operator 8 at 10:00.
    const QString early = sell(QTime(8, 0), {{QStringLiteral("6901"), 1}});
    const QString second = sell(QTime(9, 30), {{QStringLiteral("6902"), 2}, {QStringLiteral("6903"), 1}});
    till.operatorId = 8;
    const QString other = sell(QTime(10, 0), {{QStringLiteral("6903"), 1}});
    till.operatorId = 7;
    // The clock at 11:00 becomes the default end of the range.
    setClock(QDateTime(QDate(2024, 3, 5), QTime(11, 0)));

    BillBrowser browser(*engine, dialogs);
    browser.showStart();
    EXPECT_EQ(browser.startText, QStringLiteral("2024-03-05 00:00"));
    EXPECT_EQ(browser.endText, QStringLiteral("2024-03-05 11:00"));
    // By default only the current cashier's bills are listed, so operator 8's bill is missing.
    EXPECT_EQ(listed(browser), (QStringList{early, second})); // the cashier's own
    ASSERT_EQ(browser.currentBill(), 0);
    // The first bill is current and its single bread line is loaded.
    ASSERT_EQ(browser.lines().size(), 1u);
    EXPECT_EQ(browser.lines()[0].name, QStringLiteral("面包"));
    EXPECT_EQ(browser.bills()[0].operatorName, QStringLiteral("小王"));
    browser.setCurrentBill(1);
    EXPECT_EQ(browser.lines().size(), 2u);

    struct Case {
        QString start, end, cashier, billNo;
        QStringList found;
    };
    // With no cashier code, every operator's bills in the range are listed. The last four
    // characters of a number find that bill. Text containing quotes is bound as a value and
    // matches nothing.
    const Case cases[] = {
        {QStringLiteral("2024-03-05 09:00"), QStringLiteral("2024-03-05 11:00"), QString(), QString(), {second, other}},
        {QStringLiteral("2024-03-05 00:00"), QStringLiteral("2024-03-05 11:00"), QString(), second.right(4), {second}},
        // Typed text is a value, never part of the statement.
        {QStringLiteral("2024-03-05 00:00"), QStringLiteral("2024-03-05 11:00"), QStringLiteral("007' or '1'='1"),
         QString(), {}},
        {QStringLiteral("2024-03-05 00:00"), QStringLiteral("2024-03-05 11:00"), QString(), QStringLiteral("0'"), {}},
    };
    for (const Case& c : cases) {
        browser.startText = c.start;
        browser.endText = c.end;
        browser.cashierCode = c.cashier;
        browser.billNoText = c.billNo;
        EXPECT_EQ(browser.search(), BillBrowser::BadField::None);
        EXPECT_EQ(listed(browser), c.found) << c.cashier.toStdString() << c.billNo.toStdString();
    }
    // None of the valid searches showed a prompt.
    EXPECT_TRUE(prompter.shown().empty());

    // A blank minute is no time: told, the field named, the list kept.
    browser.startText = QStringLiteral("2024-03-05 09:");
    // "09:" has no minute, so the start field is reported as bad. Month 13 makes the end field
    // bad.
    EXPECT_EQ(browser.search(), BillBrowser::BadField::Start);
    browser.startText = QStringLiteral("2024-03-05 09:00");
    browser.endText = QStringLiteral("2024-13-05 09:00");
    EXPECT_EQ(browser.search(), BillBrowser::BadField::End);
    // Each rejection shows kBadDate once, with an empty title.
    EXPECT_EQ(prompter.texts(), (QStringList{BillBrowser::kBadDate, BillBrowser::kBadDate}));
    EXPECT_EQ(prompter.shown()[0].title, QString());
    // The list still holds the empty result of the last valid search.
    EXPECT_EQ(listed(browser), QStringList{});

    // A bill saved in the last second of the end minute is listed.
    const QString lastSecond = sell(QTime(11, 30, 59, 500), {{QStringLiteral("6901"), 1}});
    // The bill was saved at 11:30:59.5, the last second of the end minute, and a range from 11:30
    // to 11:30 must still include it.
    browser.startText = QStringLiteral("2024-03-05 11:30");
    browser.endText = QStringLiteral("2024-03-05 11:30");
    browser.cashierCode.clear();
    browser.billNoText.clear();
    EXPECT_EQ(browser.search(), BillBrowser::BadField::None);
    EXPECT_EQ(listed(browser), QStringList{lastSecond});
}

TEST_F(BillBrowserTest, AReturnFromAStoredBillNegatesItsLinesAndRemembersTheBill)
{
    // Two of goods 1 at 10 with discount 90 make 2 × 10 × 0.9 = 18.
    const QString sold = sell(QTime(9, 0), {{QStringLiteral("6901"), 2}}, 90);
    grantReturn();
    BillBrowser browser(*engine, dialogs);
    browser.showStart();
    ASSERT_EQ(listed(browser), QStringList{sold});
    ScriptedCheck check;
    ASSERT_TRUE(browser.chooseReturn(check));
    // The check sees the bill number and its amount 18 before the return is chosen.
    EXPECT_EQ(check.shown, QStringList{sold + QStringLiteral(" 18")});
    ASSERT_TRUE(browser.returnChosen());

    // Copies the stored bill's lines, from the current line on, into the open bill. Quantity and
    // amount become -2 and -18, while price, discount and line number are kept.
    ASSERT_TRUE(cashier::MakeReturnBill(*engine, *browser.current(), browser.lines(), browser.currentLine()));
    ASSERT_EQ(lineCount(), 1);
    EXPECT_DOUBLE_EQ(line(0).quantity, -2);
    EXPECT_DOUBLE_EQ(line(0).price, 10);
    EXPECT_EQ(line(0).discount, Money::fromDouble(90));
    EXPECT_EQ(line(0).amount, Money::fromDouble(-18));
    EXPECT_EQ(line(0).orderId, 1);
    const cashier::BillHeader& h = engine->bill().header();
    // The header remembers the stored bill's number, amount and pay type.
    EXPECT_EQ(h.originalBillNo, sold);
    EXPECT_EQ(h.originalAmount, Money::fromDouble(18));
    EXPECT_EQ(h.originalPayTypeId, 0);

    // Goods added afterwards do not reuse a copied line number.
    ASSERT_EQ(scan(QStringLiteral("6902")), cashier::EntryResult::Added);
    // A line scanned after the copy gets number 2, not a number the copy already holds.
    EXPECT_EQ(line(1).orderId, 2);
    // Deleting the current line leaves only the returned line.
    engine->deleteCurrentLine();
    ASSERT_EQ(lineCount(), 1);

    EXPECT_EQ(save(), cashier::SaveResult::SavedLocally);
    const hv::Params key{{QStringLiteral("B"), h.billNo}};
    // The saved return keeps the negative amount, the stored bill's number and the negative
    // quantity.
    EXPECT_NEAR(value(store, QStringLiteral("select RealAmount from PosBill where BillNo=:B"), key).toDouble(), -18,
                0.001);
    EXPECT_EQ(value(store, QStringLiteral("select OriginalBillNo from PosBill where BillNo=:B"), key).toString(), sold);
    EXPECT_NEAR(value(store, QStringLiteral("select Quantity from PosDetail where BillNo=:B"), key).toDouble(), -2,
                0.001);
}

TEST_F(BillBrowserTest, AReturnStartsAtTheLineTheCashierStandsOn)
{
    sell(QTime(9, 0), {{QStringLiteral("6901"), 1}, {QStringLiteral("6902"), 1}, {QStringLiteral("6903"), 1}});
    grantReturn();
    BillBrowser browser(*engine, dialogs);
    browser.showStart();
    browser.setCurrentLine(1);
    ScriptedCheck check;
    ASSERT_TRUE(browser.chooseReturn(check));
    ASSERT_TRUE(cashier::MakeReturnBill(*engine, *browser.current(), browser.lines(), browser.currentLine()));
    ASSERT_EQ(lineCount(), 2);
    EXPECT_EQ(line(0).goodsId, 2);
    EXPECT_EQ(line(0).orderId, 2);
    EXPECT_EQ(line(1).goodsId, 3);
    EXPECT_EQ(line(1).orderId, 3);
}

TEST_F(BillBrowserTest, ReturnRefusalsCopyNothing)
{
    sell(QTime(9, 0), {{QStringLiteral("6901"), 1}});
    BillBrowser browser(*engine, dialogs);
    browser.showStart();
    ScriptedCheck check;

    // Without right 6 (the administrator refuses too).
    EXPECT_FALSE(browser.chooseReturn(check));
    // The administrator is asked once and refuses, so kNoRight is shown with a warning title and
    // the check is never reached.
    EXPECT_EQ(dialogs.adminLogins, 1);
    EXPECT_TRUE(check.shown.isEmpty());
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, BillBrowser::kNoRight);
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("警告"));

    // The check cancelled: the browser stays open without a return.
    grantReturn();
    check.confirm = false;
    // With the right granted but the check declined, chooseReturn fails and no return is chosen.
    EXPECT_FALSE(browser.chooseReturn(check));
    EXPECT_FALSE(browser.returnChosen());

    // The open bill has lines.
    prompter.clear();
    ASSERT_EQ(scan(QStringLiteral("6902")), cashier::EntryResult::Added);
    // An open bill with lines refuses the return with an error prompt. It keeps its single line
    // and gets no stored bill number.
    EXPECT_FALSE(cashier::MakeReturnBill(*engine, *browser.current(), browser.lines(), 0));
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("当前单没有结帐，不能新增退货！")});
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("错误"));
    EXPECT_EQ(lineCount(), 1);
    EXPECT_EQ(engine->bill().header().originalBillNo, QString());
}
