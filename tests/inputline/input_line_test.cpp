/*
 * Tests InputLine, which reads what is typed at the till and turns it into goods entry or
 * commands, through the fixture's helpers enter(), scan() and
 * finishQuantity/finishPrice/finishDiscount. The fixture's fake services record each handed-over
 * call, its prompter records every message, and screen() holds the displayed fields. The tests
 * cover goods entry, number-slash commands with their rights and offline refusals, settling and
 * deleting bills, hold and recall, and the side fields with their discount states. They also cover
 * grid editing through BillLinesModel, scale readings and finding the calculator. Each is judged
 * by the messages shown, the calls made, and the bill lines, totals and focus left behind.
 */
#include "InputLineFixture.h"

#include "BillModel.h"
#include "HeldBills.h"
#include "IniFile.h"
#include "Utils.h"

#include <QFile>
#include <functional>
#include <limits>

using cashier::BillLinesModel;
using cashier::DiscountState;
using cashier::KeyResult;
using cashier::Right;
using cashier::TillFocus;

namespace {
// Virtual key numbers used below: each arrow opens one grid column, Tab closes grid editing and
// F12 deletes the current row in the grid.
constexpr int kUp = 38, kRight = 39, kDown = 40, kLeft = 37, kTab = 9, kF12 = 123;
}

class InputLineTest : public InputLineFixture {
protected:
    void SetUp() override
    {
        InputLineFixture::SetUp();
        // Three goods: 6901 at 3.50, 6902 at 10 with GoodsDiscount 85 (the single-line discount
        // test shows a 90 request capped at 85), and 6903 at 20. The totals below are sums of
        // these.
        addGoods(1, QStringLiteral("0001"), QStringLiteral("6901"), QStringLiteral("可乐"), 3.5);
        addGoods(2, QStringLiteral("0002"), QStringLiteral("6902"), QStringLiteral("面包"), 10,
                 {{QStringLiteral("GoodsDiscount"), 85}});
        addGoods(3, QStringLiteral("0003"), QStringLiteral("6903"), QStringLiteral("牛奶"), 20);
    }
};

// --- dispatch and the command tail ---------------------------------------------

TEST_F(InputLineTest, GoodsEntryUsesTheSideFieldsThenResetsThemAndRunsTheTail)
{
    screen().quantity = QStringLiteral("3");
    screen().price = QStringLiteral("2.123456");
    // The padded barcode is still found, so the line is trimmed before lookup. Quantity 3 and
    // price 2.1235 give 6.3705, shown as 6.37 in a field padded to a fixed width.
    enter(QStringLiteral("  6901 "));
    ASSERT_EQ(lineCount(), 1);
    EXPECT_DOUBLE_EQ(line(0).quantity, 3);
    EXPECT_DOUBLE_EQ(line(0).price, 2.1235); // rounded to four decimals
    // After entry the side fields reset: quantity to 1, price empty, discount to 100. The tail
    // then recomputes and shows the totals.
    EXPECT_EQ(screen().quantity, QStringLiteral("1"));
    EXPECT_EQ(screen().price, QString());
    EXPECT_EQ(screen().discount, QStringLiteral("100"));
    EXPECT_EQ(screen().line, QString());
    EXPECT_EQ(screen().totalQuantity, QStringLiteral("3"));
    EXPECT_EQ(screen().amount, QStringLiteral("   6.37"));

    enter(QStringLiteral("6903"));
    enter(QStringLiteral("6903"));
    EXPECT_EQ(lineCount(), 2); // the same goods again merges
    // Total quantity 3 + 1 + 1 = 5, spread over two lines.
    EXPECT_EQ(screen().totalQuantity, QStringLiteral("5"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(InputLineTest, UnknownTextsAndUnlistedNumberSlashesGoToTheGoodsLookup)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // '51/' is an unlisted number-slash and '4' a plain number; both fall to the goods lookup,
    // which finds nothing. '4/ ' and '+ ' become the hold and settle commands, which refuse an
    // empty bill.
    const Case cases[] = {
        {"51/", "没有找到该商品！"},
        {"4", "没有找到该商品！"},
        {"4/ ", "空单不能挂单！"}, // the line is trimmed: a command
        {"+ ", "空单不能收款！"},
    };
    for (const Case& c : cases) {
        prompter.clear();
        enter(QString::fromUtf8(c.text));
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)}) << c.text;
    }
    // '4 /' keeps an inner space, so it is not the hold command; only a notice is checked for.
    enter(QStringLiteral("4 /"));
    EXPECT_EQ(prompter.shown().back().kind, QStringLiteral("notice"));
}

TEST_F(InputLineTest, EnterOnAnEmptyLineOnlyRecomputesAndRedisplays)
{
    // Two of 6901 give 7.00. A line of spaces counts as empty: Enter recomputes the stale amount
    // and clears the line, with no service call and no prompt.
    scan(QStringLiteral("6901"), 2);
    screen().amount = QStringLiteral("stale");
    screen().line = QStringLiteral("   ");
    EXPECT_EQ(inputLine->keyPress(u'\r'), KeyResult::Consumed);
    EXPECT_EQ(screen().amount, QStringLiteral("   7.00"));
    EXPECT_EQ(screen().totalQuantity, QStringLiteral("2"));
    EXPECT_EQ(screen().line, QString());
    EXPECT_EQ(lineCount(), 1);
    EXPECT_TRUE(services->calls.isEmpty());
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(InputLineTest, TailFeedsThePoleDisplayAndTheSecondScreen)
{
    // With default settings, the tail sends nothing to the pole display or the second screen.
    scan(QStringLiteral("6901"), 3); // 10.50
    enter(QString());
    EXPECT_TRUE(services->displayedTotals.empty());
    EXPECT_TRUE(services->screenAmounts.empty());

    // Turning on ClientDisplay and reporting two screens makes the next Enter send 3 × 3.50 =
    // 10.50 to both.
    EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Options"), QStringLiteral("ClientDisplay"), hv::kPresent));
    inputLine->setScreenCount(2);
    enter(QString());
    EXPECT_EQ(services->displayedTotals, std::vector<hv::Money>{hv::Money::fromDouble(10.5)});
    EXPECT_EQ(services->screenAmounts, std::vector<hv::Money>{hv::Money::fromDouble(10.5)});
}

// --- commands -------------------------------------------------------------------

TEST_F(InputLineTest, RightGuardedCommandsTellWhenRefusedAndHandOverWhenGranted)
{
    struct Case {
        const char* command;
        Right right;
        const char* call;
    };
    // Some commands are recorded under their own text instead of a call name. Each command is
    // tried refused, then granted.
    const Case cases[] = {{"14/", Right::OpenDrawer, "openDrawer"},   {"15/", Right::Settings, "settings"},
                          {"36/", Right::TakingsStatistics, "36/"},    {"37/", Right::BillBrowser, "browseBills"},
                          {"39/", Right::ClearHeldBills, "clearHeld"},
                          {"50/", Right::BillBrowser, "50/"},          {"52/", Right::TakingsTotal, "52/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        prompter.clear();
        services->calls.clear();
        // With the operator's rights deleted and authorisation refused, the command shows the
        // no-right notice under a prompt title and calls nothing. Once the right is granted, the
        // same text hands over to its call and clears the line.
        store.exec(QStringLiteral("delete from PosOperatorRight where OperatorId=7"));
        refuseAuthorisation();
        enter(QString::fromUtf8(c.command));
        EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
        EXPECT_EQ(prompter.shown().back().title, QStringLiteral("提示"));
        EXPECT_TRUE(services->calls.isEmpty());

        grant({c.right});
        enter(QString::fromUtf8(c.command));
        EXPECT_EQ(services->calls, QStringList{QString::fromUtf8(c.call)});
        EXPECT_EQ(screen().line, QString());
    }
}

TEST_F(InputLineTest, CommandsWithoutRightHandOverAtOnce)
{
    // These call their service at once with no right; '20/' is taken with no call and no message.
    const std::pair<const char*, const char*> cases[] = {{"18/", "designReceiptTemplate"}, {"19/", "hotKeyEditor"}, {"31/", "calculator"},
                                                         {"32/", "32/"}, {"58/", "58/"},         {"70/", "openScale"},
                                                         {"20/", nullptr}};
    for (const auto& [command, call] : cases) {
        services->calls.clear();
        enter(QString::fromUtf8(command));
        EXPECT_EQ(services->calls, call ? QStringList{QString::fromUtf8(call)} : QStringList()) << command;
    }
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(InputLineTest, OnlineOnlyCommandsRefuseOffline)
{
    // In the offline mode the fixture starts in, each of these four commands shows its own refusal
    // and calls nothing.
    enter(QStringLiteral("12/"));
    enter(QStringLiteral("13/"));
    enter(QStringLiteral("34/"));
    enter(QStringLiteral("38/"));
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("上传数据要在『连网销售』模式下进行！请切换到『连网销售』模式。"),
                                       QStringLiteral("下载货品资料要在『连网销售』模式下进行！请切换到『连网销售』模式。"),
                                       QStringLiteral("该功能只有在连网销售模式才有效！"),
                                       QStringLiteral("在断网销售模式不能查看库存！")}));
    EXPECT_TRUE(services->calls.isEmpty());
}

TEST_F(InputLineTest, SettleChecksNumbersAndStartsTheNextBillWhenSettled)
{
    // Settling an empty bill shows the message under an error title and calls nothing.
    enter(QStringLiteral("+"));
    EXPECT_EQ(prompter.shown().back().title, QStringLiteral("错误"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("空单不能收款！")});
    EXPECT_TRUE(services->calls.isEmpty());

    scan(QStringLiteral("6901"), 2);
    scan(QStringLiteral("6903"));
    // Leftover payment fields are reset before settle: cash to 0 and card number empty. The bill
    // number is written onto the lines, and settle sees total quantity 2 + 1 = 3.
    engine->bill().header().cashAmount = hv::Money::fromDouble(99);
    engine->bill().header().cardNo = QStringLiteral("old");
    // An outcome whose first member is false leaves the bill open.
    services->outcome = {false, {}, {}, {}};
    enter(QStringLiteral("+"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("settle")});
    EXPECT_EQ(services->settledQuantity, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(engine->bill().header().cashAmount.toDouble(), 0);
    EXPECT_EQ(engine->bill().header().cardNo, QString());
    EXPECT_EQ(line(0).billNo, engine->bill().header().billNo); // numbered
    EXPECT_EQ(lineCount(), 2);                                 // not settled: the bill stays

    // Settled with due 27, paid 30 and change 3. With a single-line discount armed, settling
    // clears the lines, restarts the line counter at 1 and drops the discount state and field. It
    // then shows the three last-bill amounts and a zero total, and puts the new bill number on
    // screen.
    services->outcome = {true, hv::Money::fromDouble(27), hv::Money::fromDouble(30), hv::Money::fromDouble(3)};
    grant({Right::Discount});
    enter(QStringLiteral("/"));
    finishDiscount(QStringLiteral("90"));
    ASSERT_EQ(engine->discountState(), DiscountState::SingleLine);
    enter(QStringLiteral("+"));
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(engine->lineCounter(), 1);
    EXPECT_EQ(engine->discountState(), DiscountState::None);
    EXPECT_EQ(screen().discount, QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(screen().lastDue.toDouble(), 27);
    EXPECT_DOUBLE_EQ(screen().lastPaid.toDouble(), 30);
    EXPECT_DOUBLE_EQ(screen().lastChange.toDouble(), 3);
    EXPECT_EQ(screen().amount, QStringLiteral("   0.00"));
    EXPECT_EQ(screen().billNo, engine->bill().header().billNo);
}

TEST_F(InputLineTest, WhateverFailsAfterASaveThePaidLinesNeverStayForASecondSale)
{
    scan(QStringLiteral("6901"));
    services->outcome = {true, hv::Money::fromDouble(3.5), hv::Money::fromDouble(3.5), {}};
    // Dropping MaxBillNo during settle makes a later step throw DbError. The test expects the
    // throw to reach enter() and the paid lines to be gone anyway.
    services->whileSettling = [this] { store.exec(QStringLiteral("drop table MaxBillNo")); };
    EXPECT_THROW(enter(QStringLiteral("+")), hv::DbError);
    EXPECT_EQ(lineCount(), 0);
}

TEST_F(InputLineTest, ElectronicAndOtherPaymentsFillTheLastBillWithThePaidAmount)
{
    // 60/ and 62/ both refuse an empty bill without calling a service.
    enter(QStringLiteral("60/"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("空单不能收款！")});
    services->outcome = {true, {}, hv::Money::fromDouble(12.5), {}};
    prompter.clear();
    enter(QStringLiteral("62/")); // an empty bill is no platform sale either
    EXPECT_EQ(messages(), QStringList{QStringLiteral("空单不能收款！")});
    EXPECT_TRUE(services->calls.isEmpty());
    scan(QStringLiteral("6901"));
    // 62/ fills the last-bill fields from the paid amount 12.5, using it as both due and paid,
    // with zero change.
    enter(QStringLiteral("62/"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("otherPayment")});
    EXPECT_DOUBLE_EQ(screen().lastDue.toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(screen().lastPaid.toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(screen().lastChange.toDouble(), 0);

    scan(QStringLiteral("6901"));
    services->calls.clear();
    // 60/ hands over to electronic, and the settled outcome clears the lines.
    enter(QStringLiteral("60/"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("electronic")});
    EXPECT_EQ(lineCount(), 0);
}

TEST_F(InputLineTest, RefundWithoutRightGoesOnToTheGoodsLookup)
{
    scan(QStringLiteral("6901"));
    prompter.clear();
    refuseAuthorisation();
    // Without Return, 61/ is not refused as a command: it falls through to the goods lookup and
    // reports no goods found.
    enter(QStringLiteral("61/"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("没有找到该商品！")});
    EXPECT_TRUE(services->calls.isEmpty());
    grant({Right::Return});
    enter(QStringLiteral("61/"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("refund")});
}

TEST_F(InputLineTest, DeleteLineAsksForItsNumberAndTakesItsComponents)
{
    grant({Right::DeleteLine});
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    engine->bill().mutableLine(1).pOrderId = 1; // a component of line 1

    prompter.answerInput(QStringLiteral("7"));
    enter(QStringLiteral("."));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("没有找到要删除的货品！")});
    EXPECT_EQ(prompter.shown().front().title, QStringLiteral("货品序号输入"));
    EXPECT_EQ(prompter.shown().front().text, QStringLiteral("货品序号："));

    prompter.clear();
    prompter.answerInput(QString());
    enter(QStringLiteral("."));
    EXPECT_EQ(lineCount(), 2);
    prompter.answerInput(QStringLiteral("1"));
    enter(QStringLiteral("."));
    EXPECT_EQ(lineCount(), 0);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(InputLineTest, DeletingTheBillUsesUpItsNumber)
{
    grant({Right::DeleteBill, Right::Discount});
    store.exec(QStringLiteral("delete from MaxBillNo"));
    // MaxBillNo is set to counter 7, so the bill number built after newBill() ends in 0007.
    store.exec(QStringLiteral("insert into MaxBillNo(BillDate,MaxNo) values('2024-03-05 00:00:00.000',7)"));
    engine->newBill();
    inputLine->showNewBillLabels();
    ASSERT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050007"));
    scan(QStringLiteral("6901"));
    enter(QStringLiteral("8/"));
    finishDiscount(QStringLiteral("80"));
    ASSERT_EQ(engine->discountState(), DiscountState::WholeBill);

    // Answering No to the question keeps the bill.
    prompter.answerNo();
    enter(QStringLiteral("10/"));
    EXPECT_EQ(lineCount(), 1);

    prompter.answerYes();
    // Yes deletes the lines and uses up the number, so the new bill ends in 0008. It also empties
    // the amount field, drops the whole-bill discount and restarts line numbering at 1.
    enter(QStringLiteral("10/"));
    EXPECT_EQ(prompter.shown().back().text, QStringLiteral("您真的要删除单吗？"));
    EXPECT_EQ(prompter.shown().back().icon, hv::Icon::Question);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(engine->bill().header().billNo, QStringLiteral("01202403050008"));
    EXPECT_EQ(screen().billNo, QStringLiteral("01202403050008"));
    EXPECT_EQ(screen().amount, QString());
    EXPECT_EQ(engine->discountState(), DiscountState::None);
    EXPECT_EQ(engine->lineCounter(), 1);
}

TEST_F(InputLineTest, ChangeQuantityOfTheCurrentLine)
{
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    // 9/ changes the quantity of the line just scanned: 3 × 20 = 60, and 3.50 + 60 = 63.50 in
    // total.
    prompter.answerInput(QStringLiteral("3"));
    enter(QStringLiteral("9/"));
    EXPECT_DOUBLE_EQ(line(1).quantity, 3);
    EXPECT_DOUBLE_EQ(line(1).amount.toDouble(), 60);
    EXPECT_EQ(screen().amount, QStringLiteral("  63.50"));

    // A negative quantity without right 6, after a refused authorisation: nothing at all.
    prompter.clear();
    prompter.answerInput(QStringLiteral("-2"));
    refuseAuthorisation();
    enter(QStringLiteral("9/"));
    EXPECT_DOUBLE_EQ(line(1).quantity, 3);
    EXPECT_TRUE(messages().isEmpty());

    // Zero, an empty answer and a cancel each leave the quantity at 3 without any message.
    for (const char* ignored : {"0", ""}) {
        prompter.answerInput(QString::fromUtf8(ignored));
        enter(QStringLiteral("9/"));
    }
    prompter.answerCancel();
    enter(QStringLiteral("9/"));
    EXPECT_DOUBLE_EQ(line(1).quantity, 3);
    EXPECT_TRUE(messages().isEmpty());

    // With Return granted, a negative quantity is accepted as a return line.
    grant({Right::Return});
    prompter.answerInput(QStringLiteral("-2"));
    enter(QStringLiteral("9/"));
    EXPECT_DOUBLE_EQ(line(1).quantity, -2);
}

TEST_F(InputLineTest, GiftLineIsRefusedSilentlyWithoutRight)
{
    scan(QStringLiteral("6903"));
    refuseAuthorisation();
    // Without Gift the refusal is silent and the price stays 20. With Gift, the line is renamed
    // with a gift mark, price and amount become zero, and the memo is set.
    enter(QStringLiteral("35/"));
    EXPECT_DOUBLE_EQ(line(0).price, 20);
    grant({Right::Gift});
    enter(QStringLiteral("35/"));
    EXPECT_EQ(line(0).name, QStringLiteral("牛奶 [赠送]"));
    EXPECT_DOUBLE_EQ(line(0).price, 0);
    EXPECT_DOUBLE_EQ(line(0).amount.toDouble(), 0);
    EXPECT_EQ(line(0).memo, QStringLiteral("赠送"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(InputLineTest, ChooseStoreFollowsTheSettingTheRightAndTheStoreTable)
{
    store.exec(QStringLiteral("insert into B_Store(StoreId,Code,Name,IsPos) values(4,'04','东门店',1)"));
    const QString ini = link->iniPath();
    // SeleStore 0 forbids choosing. With -1, the right is checked and refused.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("SeleStore"), QStringLiteral("0")));
    enter(QStringLiteral("1/"));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("SeleStore"), QStringLiteral("-1")));
    refuseAuthorisation();
    enter(QStringLiteral("1/"));
    grant({Right::ChooseStore});
    // With the right granted, a blank code is refused. A code containing quotes matches no store,
    // so it is compared as a whole value. Throughout, the till keeps store 1.
    prompter.answerInput(QStringLiteral("  "));
    enter(QStringLiteral("1/"));
    prompter.answerInput(QStringLiteral("04' or '1'='1"));
    enter(QStringLiteral("1/"));
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("后台已设置为不能选择仓库！"), cashier::InputLine::kNoRight,
                                       QStringLiteral("你没有指定仓库代码！"), QStringLiteral("你指定的仓库不存在！")}));
    EXPECT_EQ(till.storeId, 1);

    // Only '04' succeeds: the till, the bill header and the screen move to the store, and
    // FixStoreId 4 is written to the ini.
    prompter.answerInput(QStringLiteral("04"));
    enter(QStringLiteral("1/"));
    EXPECT_EQ(till.storeId, 4);
    EXPECT_EQ(till.storeName, QStringLiteral("东门店"));
    EXPECT_EQ(engine->bill().header().storeId, 4);
    EXPECT_EQ(screen().store, QStringLiteral("东门店"));
    EXPECT_EQ(hv::ReadSetting(ini, QStringLiteral("Options"), QStringLiteral("FixStoreId")), QStringLiteral("4"));
}

TEST_F(InputLineTest, ChooseSalesmanByCode)
{
    store.exec(QStringLiteral("insert into B_Employ(EmployId,Code,Name) values(5,'E5','李四')"));
    // An empty code and then an unknown code are refused in turn. 'E5' sets the bill's exeManId to
    // 5 and fills the salesman on screen and in the till.
    prompter.answerInput(QString());
    enter(QStringLiteral("33/"));
    prompter.answerInput(QStringLiteral("E9"));
    enter(QStringLiteral("33/"));
    EXPECT_EQ(messages(), (QStringList{QStringLiteral("你没有输入业务员代码！"), QStringLiteral("你指定的业务员不存在！")}));
    prompter.answerInput(QStringLiteral("E5"));
    enter(QStringLiteral("33/"));
    EXPECT_EQ(engine->bill().header().exeManId, 5);
    EXPECT_EQ(screen().salesman, QStringLiteral("李四"));
    EXPECT_EQ(till.salesmanCode, QStringLiteral("E5"));
    EXPECT_EQ(till.salesmanName, QStringLiteral("李四"));
}

TEST_F(InputLineTest, HoldAndRecallCheckTheLinesFirst)
{
    // Hold needs lines. Recall is refused while the bill has lines.
    enter(QStringLiteral("4/"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("空单不能挂单！")});
    EXPECT_TRUE(services->calls.isEmpty());

    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    prompter.clear();
    enter(QStringLiteral("5/"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("正在销售，不能取挂单！")});

    screen().quantity = QStringLiteral("5");
    // Holding two lines clears them and resets the quantity field to 1.
    enter(QStringLiteral("4/"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("hold")});
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(engine->lineCounter(), 3); // line numbers go on after a held bill
    EXPECT_EQ(screen().quantity, QStringLiteral("1"));

    // With recall reporting success, the member's card number and name are shown joined by two
    // spaces, and the team number comes from the bill header.
    services->recallResult = true;
    services->calls.clear();
    engine->member().cardNo = QStringLiteral("80000010");
    engine->member().holderName = QStringLiteral("王五");
    engine->bill().header().teamNo = QStringLiteral("T9");
    enter(QStringLiteral("5/"));
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("recall")});
    EXPECT_EQ(screen().member, QStringLiteral("80000010  王五"));
    EXPECT_EQ(screen().teamNo, QStringLiteral("T9"));
}

TEST_F(InputLineTest, MemberShowsItsCardAndARateForTheWholeBillInTheDiscountField)
{
    scan(QStringLiteral("6901"));
    struct Case {
        cashier::MemberDiscount discountMode;
        const char* discountField;
    };
    // The discount field shows the member's rate only in card-discount mode; member-price mode
    // shows 100 even with rate 90.
    for (const Case& c : {Case{cashier::MemberDiscount::MemberPrice, "100"}, Case{cashier::MemberDiscount::CardDiscount, "90"}}) {
        services->member = [this, &c] {
            cashier::CurrentMember& m = engine->member();
            m.cardNo = QStringLiteral("80000030");
            m.holderName = QStringLiteral("赵六");
            m.discountMode = c.discountMode;
            m.rate = hv::Money::fromDouble(90);
            return true;
        };
        enter(QStringLiteral("6/"));
        EXPECT_EQ(screen().member, QStringLiteral("80000030  赵六"));
        EXPECT_EQ(screen().discount, QString::fromUtf8(c.discountField)) << static_cast<int>(c.discountMode);
    }
    EXPECT_EQ(line(0).discount, hv::Money::fromDouble(90)) << "the engine repriced the line";

    // A null member callback counts as cancelled: the card number is empty, nothing is shown and
    // the field is back to 100.
    services->member = nullptr; // cancelled
    enter(QStringLiteral("6/"));
    EXPECT_EQ(engine->member().cardNo, QString());
    EXPECT_EQ(screen().member, QString());
    EXPECT_EQ(screen().discount, QStringLiteral("100"));
}

namespace {
// Chooser for HeldBills::recall: it takes the first held number, or none when nothing is held.
class FirstHeldBill : public cashier::HeldBillChooser {
public:
    std::optional<QString> chooseHeldBill(const cashier::HeldBills& held) override
    {
        const QStringList numbers = held.heldNumbers();
        return numbers.isEmpty() ? std::nullopt : std::optional<QString>(numbers.first());
    }
};
} // namespace

TEST_F(InputLineTest, ARecalledBillShowsTheDiscountFieldItWasHeldWith)
{
    grant({Right::Discount});
    FirstHeldBill chooser;
    // Hold and recall run real HeldBills on the engine, so the discount state goes with the held
    // bill.
    services->hold = [this] { return cashier::HeldBills(*engine).hold(); };
    services->recall = [this, &chooser] { return cashier::HeldBills(*engine).recall(chooser); };
    const struct {
        const char* how;
        const char* field; // after the discount was taken, held and recalled
    } cases[] = {
        {"member 90", "90"},
        {"typed 85.5", "85.5"},
        {"member price", "100"},
        {"none", "100"},
    };
    // Each case enters goods, takes a discount, then holds, leaving 100 for the next bill. It
    // recalls, getting the held value back, and checks that new goods take that discount. The held
    // bills are cleared at the end so the next case recalls only its own bill.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        enter(QStringLiteral("6901"));
        const QString how = QString::fromUtf8(c.how);
        if (how.startsWith(QStringLiteral("member"))) {
            services->member = [this, how] {
                cashier::CurrentMember& m = engine->member();
                m.cardNo = QStringLiteral("80000030");
                m.holderName = QStringLiteral("赵六");
                m.discountMode = how == QStringLiteral("member price") ? cashier::MemberDiscount::MemberPrice
                                                                       : cashier::MemberDiscount::CardDiscount;
                m.rate = how == QStringLiteral("member price") ? hv::Money::fromDouble(100) : hv::Money::fromDouble(90);
                return true;
            };
            enter(QStringLiteral("6/"));
        } else if (how.startsWith(QStringLiteral("typed"))) {
            enter(QStringLiteral("8/"));
            finishDiscount(QStringLiteral("85.5"));
        }
        EXPECT_EQ(screen().discount, QString::fromUtf8(c.field));
        prompter.clear();
        enter(QStringLiteral("4/"));
        EXPECT_EQ(screen().discount, QStringLiteral("100")) << "the next bill";
        enter(QStringLiteral("5/"));
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        EXPECT_EQ(screen().discount, QString::fromUtf8(c.field));
        enter(QStringLiteral("6903"));
        EXPECT_EQ(line(1).discount, hv::Money::parse(QString::fromUtf8(c.field)).value()) << "later goods take it";
        enter(QStringLiteral("4/"));
        cashier::HeldBills(*engine).clear();
    }
}

TEST_F(InputLineTest, LockAndPasswordChangeOpenTheirDialogs)
{
    int locks = 0, changes = 0;
    // 7/ needs no right and opens the lock dialog once. 17/ with authorisation refused shows the
    // no-right notice. 17/ with ChangePassword opens its dialog.
    dialogs.lock.push_back([&](cashier::LockSession&) { ++locks; });
    enter(QStringLiteral("7/"));
    refuseAuthorisation();
    enter(QStringLiteral("17/"));
    grant({Right::ChangePassword});
    dialogs.changePassword.push_back([&](cashier::ChangePasswordSession&) { ++changes; });
    enter(QStringLiteral("17/"));
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
}

TEST_F(InputLineTest, SettingsDialogRenewsTheCaption)
{
    grant({Right::Settings});
    // After 15/, the caption is the ini's WindowTitle trimmed of surrounding spaces.
    EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Options"), QStringLiteral("WindowTitle"), QStringLiteral("  天马超市 ")));
    enter(QStringLiteral("15/"));
    EXPECT_EQ(screen().caption, QStringLiteral("天马超市"));
}

TEST_F(InputLineTest, CloseAsksTheWindow)
{
    int closes = 0;
    // 16/ only calls the close callback set on the input line.
    inputLine->setCloseWindow([&] { ++closes; });
    enter(QStringLiteral("16/"));
    EXPECT_EQ(closes, 1);
}

TEST_F(InputLineTest, ListPriceTotalIsShownReadOnly)
{
    scan(QStringLiteral("6901"), 2);
    scan(QStringLiteral("6902"));
    // 41/ shows the list-price total in exactly one input prompt.
    prompter.answerCancel();
    enter(QStringLiteral("41/"));
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].title, QStringLiteral("原价总金额"));
    EXPECT_EQ(prompter.shown()[0].text, QStringLiteral("原价总金额："));
}

TEST_F(InputLineTest, ClearSentBillsDeletesOnlySentBillsAndTheirLines)
{
    // Three bills with IsSent 1, 0 and null, each with one detail line. Only the bill with IsSent
    // 1 and its line are deleted, so two rows remain in each table.
    for (const auto& [billNo, sent] : {std::pair{"A1", QVariant(1)}, std::pair{"A2", QVariant(0)}, std::pair{"A3", QVariant()}}) {
        store.exec(QStringLiteral("insert into PosBill(BillNo,IsSent) values(:BillNo,:IsSent)"),
                   {{QStringLiteral("BillNo"), QString::fromUtf8(billNo)}, {QStringLiteral("IsSent"), sent}});
        store.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Quantity) values(:BillNo,1,1,1)"),
                   {{QStringLiteral("BillNo"), QString::fromUtf8(billNo)}});
    }
    enter(QStringLiteral("90/"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("清除前台销售数据成功！")});
    EXPECT_EQ(value(store, QStringLiteral("select count(*) from PosBill")).toInt(), 2);
    EXPECT_EQ(value(store, QStringLiteral("select count(*) from PosDetail")).toInt(), 2);
    EXPECT_EQ(value(store, QStringLiteral("select count(*) from PosDetail where BillNo='A1'")).toInt(), 0);

    // A failure rolls back and tells.
    prompter.clear();
    store.exec(QStringLiteral("update PosBill set IsSent=1"));
    // The trigger aborts every bill delete. The failure message begins with the failure text, is
    // shown under an error title, and the detail rows stay at 2, so their delete is rolled back
    // too.
    store.exec(QStringLiteral("create trigger NoBillDelete before delete on PosBill begin select raise(abort,'locked'); end"));
    enter(QStringLiteral("90/"));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("清除前台销售数据失败！原因：")));
    EXPECT_EQ(prompter.shown().back().title, QStringLiteral("错误"));
    EXPECT_EQ(value(store, QStringLiteral("select count(*) from PosDetail")).toInt(), 2);
}

TEST_F(InputLineTest, TourTeamOfflineStaysAsTyped)
{
    // Offline, the team number is stored and shown exactly as typed, quotes included. An empty
    // answer clears it.
    prompter.answerInput(QStringLiteral("x' or '1'='1"));
    enter(QStringLiteral("40/"));
    EXPECT_EQ(engine->bill().header().teamNo, QStringLiteral("x' or '1'='1"));
    EXPECT_EQ(screen().teamNo, QStringLiteral("x' or '1'='1"));
    prompter.answerInput(QString());
    enter(QStringLiteral("40/"));
    EXPECT_EQ(engine->bill().header().teamNo, QString());
}

// --- side fields and the discount states ----------------------------------------------

TEST_F(InputLineTest, SingleLineDiscountAppliesToTheNextGoodsOnly)
{
    grant({Right::Discount});
    // '/' moves focus to the discount field; 90 returns focus to the line and arms a single-line
    // discount.
    enter(QStringLiteral("/"));
    EXPECT_EQ(inputLine->focus(), TillFocus::Discount);
    finishDiscount(QStringLiteral("90"));
    EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    EXPECT_EQ(engine->discountState(), DiscountState::SingleLine);
    // 6902 takes the capped discount and the field goes back to 100, so 6903 next gets no
    // discount.
    enter(QStringLiteral("6902"));
    EXPECT_EQ(line(0).discount, hv::Money::fromDouble(85)); // the goods allows 85 at most
    EXPECT_EQ(screen().discount, QStringLiteral("100"));
    enter(QStringLiteral("6903"));
    EXPECT_EQ(line(1).discount, hv::Money::fromDouble(100));
}

TEST_F(InputLineTest, WholeBillDiscountShowsTheTotalsAndStaysForLaterGoods)
{
    grant({Right::Discount});
    enter(QStringLiteral("6901"));
    enter(QStringLiteral("6903"));
    // Whole bill at 80 percent: (3.50 + 20) × 0.8 = 18.80.
    enter(QStringLiteral("8/"));
    finishDiscount(QStringLiteral("80"));
    EXPECT_EQ(engine->discountState(), DiscountState::WholeBill);
    EXPECT_EQ(screen().amount, QStringLiteral("  18.80"));
    // The state stays, so 6902 takes 80 despite its 85 limit and the field keeps 80. A second 6901
    // becomes a fourth line instead of merging.
    enter(QStringLiteral("6902"));
    EXPECT_EQ(line(2).discount, hv::Money::fromDouble(80));
    EXPECT_EQ(screen().discount, QStringLiteral("80"));
    enter(QStringLiteral("6901"));
    EXPECT_EQ(lineCount(), 4);
    EXPECT_EQ(line(3).discount, hv::Money::fromDouble(80));
}

TEST_F(InputLineTest, EachDiscountBarsTheOther)
{
    grant({Right::Discount});
    struct Case {
        const char* first;
        const char* then;
        const char* refusal;
    };
    const Case cases[] = {
        {"/", "8/", "现在是单个货品折扣状态，不能进行整单折扣！"},
        {"8/", "/", "现在是整单折扣状态，不能进行单个货品折扣！"},
        {"/", "/", nullptr}, // a second single-line discount opens the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then);
        prompter.clear();
        // Each case starts from a cleared state. One discount kind refuses the other with a
        // message and keeps focus on the line. A second '/' just reopens the field, which is then
        // closed with 100.
        engine->clearDiscountState();
        enter(QString::fromUtf8(c.first));
        finishDiscount(QStringLiteral("90"));
        enter(QString::fromUtf8(c.then));
        EXPECT_EQ(messages(), c.refusal ? QStringList{QString::fromUtf8(c.refusal)} : QStringList());
        EXPECT_EQ(inputLine->focus(), c.refusal ? TillFocus::Line : TillFocus::Discount);
        if (!c.refusal)
            finishDiscount(QStringLiteral("100"));
    }
}

TEST_F(InputLineTest, WholeBillDiscountRefusedSilentlyWithoutRight)
{
    refuseAuthorisation();
    // '8/' refused is silent and leaves focus on the line. '/' refused shows the no-right notice.
    enter(QStringLiteral("8/"));
    EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    refuseAuthorisation();
    enter(QStringLiteral("/"));
    EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
}

TEST_F(InputLineTest, DiscountFieldEntries)
{
    grant({Right::Discount});
    struct Case {
        const char* text;
        const char* message; // none: accepted
        DiscountState state;
    };
    // The range is 1 to 100, so 0.5 and 101 are out and 'abc' is not a number. An accepted 1 arms
    // a single-line discount; 100 is accepted but arms nothing.
    const Case cases[] = {{"0.5", "折扣必须在1-100之间 ！", DiscountState::None},
                          {"101", "折扣必须在1-100之间 ！", DiscountState::None},
                          {"abc", "您输入的折扣不是整数！", DiscountState::None},
                          {"1", nullptr, DiscountState::SingleLine},
                          {"100", nullptr, DiscountState::None}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        prompter.clear();
        engine->clearDiscountState();
        enter(QStringLiteral("/"));
        finishDiscount(QString::fromUtf8(c.text));
        // A refused entry asks with a question icon, keeps 100 in the field and leaves the field
        // open until a valid value is entered.
        if (c.message) {
            EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(prompter.shown().back().icon, hv::Icon::Question);
            EXPECT_EQ(screen().discount, QStringLiteral("100"));
            EXPECT_EQ(inputLine->focus(), TillFocus::Discount); // stays open
            finishDiscount(QStringLiteral("100"));
        } else {
            EXPECT_TRUE(messages().isEmpty());
            EXPECT_EQ(screen().discount, QString::fromUtf8(c.text));
        }
        EXPECT_EQ(engine->discountState(), c.state);
        EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    }
}

TEST_F(InputLineTest, QuantityFieldEntries)
{
    struct Case {
        const char* text;
        const char* message;
        bool refuse;
    };
    // Non-numeric and zero entries are refused, and so is a negative one when return authorisation
    // is refused. Each leaves the field at 1 and open until 1 is entered.
    const Case cases[] = {{"abc", "您输入的数量不是数值！", false},
                          {"0", "输入的数量不能为0！", false},
                          {"-2", "您没有退货权限！", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        prompter.clear();
        enter(QStringLiteral("-"));
        EXPECT_EQ(inputLine->focus(), TillFocus::Quantity);
        if (c.refuse)
            refuseAuthorisation();
        finishQuantity(QString::fromUtf8(c.text));
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(screen().quantity, QStringLiteral("1"));
        finishQuantity(QStringLiteral("1"));
    }
    // An accepted 4 leaves the field and applies to the next goods.
    enter(QStringLiteral("-"));
    finishQuantity(QStringLiteral("4"));
    EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    enter(QStringLiteral("6901"));
    EXPECT_DOUBLE_EQ(line(0).quantity, 4);
}

TEST_F(InputLineTest, PriceFieldEntries)
{
    // Without EnterPrice, '*' shows the no-right notice and focus stays on the line.
    refuseAuthorisation();
    enter(QStringLiteral("*"));
    EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
    EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    grant({Right::EnterPrice});
    struct Case {
        const char* text;
        const char* message; // none: accepted
        hv::Icon icon = hv::Icon::Question;
        bool authorisationRefused = false;
    };
    // A negative price makes a return line: it needs right 6 like a negative quantity.
    const Case cases[] = {{"1,5", "您输入的单价不是数值！"},
                          {"-5", "您没有退货权限！", hv::Icon::Information, true},
                          {"12.5", nullptr}};
    // A comma decimal is not a number. A refused return shows the information icon, unlike the
    // question icon used for bad numbers. Each refusal keeps the field open and empty until it is
    // closed with an empty entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        prompter.clear();
        enter(QStringLiteral("*"));
        if (c.authorisationRefused)
            refuseAuthorisation();
        finishPrice(QString::fromUtf8(c.text));
        if (c.message) {
            EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(prompter.shown().back().icon, c.icon);
            EXPECT_EQ(screen().price, QString());
            EXPECT_EQ(inputLine->focus(), TillFocus::Price); // stays open
            finishPrice(QString());
        } else {
            EXPECT_TRUE(messages().isEmpty());
        }
        EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    }
    enter(QStringLiteral("6901"));
    EXPECT_DOUBLE_EQ(line(0).price, 12.5);
    EXPECT_EQ(line(0).discount, hv::Money()); // a typed price skips pricing

    // With Return granted, -5 is accepted, and the next goods get price -5 and amount -5.
    grant({Right::Return});
    enter(QStringLiteral("*"));
    finishPrice(QStringLiteral("-5"));
    EXPECT_EQ(inputLine->focus(), TillFocus::Line);
    enter(QStringLiteral("6903"));
    EXPECT_DOUBLE_EQ(line(1).price, -5);
    EXPECT_EQ(line(1).amount, hv::Money::fromDouble(-5));
}

TEST_F(InputLineTest, EveryNumericFieldRefusesWhatIsNoFiniteNumberInItsRange)
{
    grant({Right::Discount, Right::EnterPrice, Right::Return});
    // One line of 6901 is the baseline that every refused entry must leave untouched.
    enter(QStringLiteral("6901"));
    BillLinesModel model(engine->bill(), &prompter);
    const cashier::BillLine before = line(0);
    const QString amountBefore = screen().amount;

    // Opens grid editing with an arrow and makes the model's editable column follow the input
    // line. It expects setData to refuse the text, then presses Tab on the quantity column to
    // close the grid.
    const auto gridCell = [&](int arrow, int column) {
        return [this, &model, arrow, column](const QString& text) {
            inputLine->keyDown({arrow});
            model.setEditableColumn(inputLine->gridColumn());
            EXPECT_FALSE(model.setData(model.index(0, column), text));
            inputLine->gridKeyDown({kTab}, BillLinesModel::Quantity);
        };
    };
    struct Field {
        const char* name;
        std::function<void(const QString&)> type;
        QString notANumber;
        QString outOfRange = QStringLiteral("数值超出了允许范围！");
    };
    const QString quantityText = QStringLiteral("您输入的数量不是数值！");
    const QString priceText = QStringLiteral("您输入的单价不是数值！");
    const QString discountText = QStringLiteral("您输入的折扣不是整数！");
    // Each entry route comes with its not-a-number message; only the discount routes have their
    // own range message.
    const Field fields[] = {
        {"quantity after -",
         [this](const QString& t) {
             enter(QStringLiteral("-"));
             finishQuantity(t);
             EXPECT_EQ(screen().quantity, QStringLiteral("1"));
             finishQuantity(QStringLiteral("1"));
         },
         quantityText},
        {"price field",
         [this](const QString& t) {
             enter(QStringLiteral("*"));
             finishPrice(t);
             EXPECT_EQ(screen().price, QString());
             finishPrice(QString());
         },
         priceText},
        {"discount field",
         [this](const QString& t) {
             enter(QStringLiteral("/"));
             finishDiscount(t);
             EXPECT_EQ(screen().discount, QStringLiteral("100"));
             finishDiscount(QStringLiteral("100"));
         },
         discountText, QStringLiteral("折扣必须在1-100之间 ！")},
        {"9/",
         [this](const QString& t) {
             prompter.answerInput(t);
             enter(QStringLiteral("9/"));
         },
         quantityText},
        // A side field's text that did not pass its Enter is refused when the goods come.
        {"quantity at goods entry",
         [this](const QString& t) {
             screen().quantity = t;
             enter(QStringLiteral("6903"));
             // The goods are not entered, and the barcode stays on the line.
             EXPECT_EQ(screen().line, QStringLiteral("6903"));
             EXPECT_EQ(screen().quantity, QStringLiteral("1"));
         },
         quantityText},
        {"price at goods entry",
         [this](const QString& t) {
             screen().price = t;
             enter(QStringLiteral("6903"));
             EXPECT_EQ(screen().price, QString());
         },
         priceText},
        {"grid quantity", gridCell(kUp, BillLinesModel::Quantity), quantityText},
        {"grid price", gridCell(kRight, BillLinesModel::Price), priceText},
        {"grid discount", gridCell(kDown, BillLinesModel::Discount), discountText,
         QStringLiteral("折扣必须在1-100之间 ！")},
        {"grid amount", gridCell(kLeft, BillLinesModel::Amount), QStringLiteral("您输入的金额不是数值！")},
    };
    // Texts refused as numbers: NaN and infinity spellings, a value past the double range,
    // exponent and hex notation, a comma decimal and a full-width digit. 20000000000 is checked
    // separately as out of range.
    const char* const notNumbers[] = {"nan", "-nan", "inf", "1e309", "1e3", "0x10", "1,5", "１"};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        std::vector<std::pair<QString, QString>> cases;
        for (const char* t : notNumbers)
            cases.emplace_back(QString::fromUtf8(t), f.notANumber);
        cases.emplace_back(QStringLiteral("20000000000"), f.outOfRange);
        for (const auto& [text, message] : cases) {
            SCOPED_TRACE(text.toStdString());
            prompter.clear();
            f.type(text);
            EXPECT_EQ(messages(), QStringList{message});
            // Whatever the route, the line, the shown amount and the focus are as before.
            ASSERT_EQ(lineCount(), 1);
            EXPECT_EQ(line(0).quantity, before.quantity);
            EXPECT_EQ(line(0).price, before.price);
            EXPECT_EQ(line(0).discount, before.discount);
            EXPECT_EQ(line(0).amount, before.amount);
            EXPECT_EQ(screen().amount, amountBefore);
            EXPECT_EQ(inputLine->focus(), TillFocus::Line);
        }
    }

    // Whatever sets a line, the line check refuses a value that is no number.
    cashier::OpenBill& bill = engine->bill();
    prompter.clear();
    // A NaN set straight on the bill is caught by post(), which shows the out-of-range text and
    // keeps the line's quantity and amount.
    bill.setQuantity(0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(bill.post());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数值超出了允许范围！")});
    EXPECT_EQ(line(0).quantity, before.quantity);
    EXPECT_EQ(line(0).amount, before.amount);
}

// --- grid editing ---------------------------------------------------------------------

TEST_F(InputLineTest, ArrowKeysOpenGridEditingByRight)
{
    EXPECT_EQ(inputLine->keyDown({kUp}), KeyResult::Default); // no lines: nothing opens
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    struct Case {
        int key;
        int column;
        std::optional<Right> right;
    };
    // Up (quantity) needs no right, Right (price) needs EnterPrice, and Down (discount) and Left
    // (amount) both need Discount.
    const Case cases[] = {{kUp, BillLinesModel::Quantity, std::nullopt},
                          {kRight, BillLinesModel::Price, Right::EnterPrice},
                          {kDown, BillLinesModel::Discount, Right::Discount},
                          {kLeft, BillLinesModel::Amount, Right::Discount}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        prompter.clear();
        if (c.right) {
            refuseAuthorisation();
            // A refused arrow is still consumed: it shows the notice under an empty title and
            // opens no column. approveAuthorisation then lets the second press through.
            EXPECT_EQ(inputLine->keyDown({c.key}), KeyResult::Consumed);
            EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
            EXPECT_EQ(prompter.shown().back().title, QString());
            EXPECT_EQ(inputLine->gridColumn(), -1);
            approveAuthorisation();
        }
        screen().line = QStringLiteral("69"); // also with text on the line
        EXPECT_EQ(inputLine->keyDown({c.key}), KeyResult::Consumed);
        EXPECT_EQ(inputLine->focus(), TillFocus::Grid);
        EXPECT_EQ(inputLine->gridColumn(), c.column);
        // Tab on the quantity column closes editing and returns to the line with its text cleared.
        EXPECT_EQ(inputLine->gridKeyDown({kTab}, BillLinesModel::Quantity), KeyResult::Consumed);
        EXPECT_EQ(inputLine->focus(), TillFocus::Line);
        EXPECT_EQ(inputLine->gridColumn(), -1);
        EXPECT_EQ(screen().line, QString());
    }
}

TEST_F(InputLineTest, GridEditsPostAndRecomputeAndTabOnQuantityCloses)
{
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    BillLinesModel model(engine->bill(), &prompter);
    // Up makes quantity the only editable column, so the price cell is not editable.
    inputLine->keyDown({kUp});
    model.setEditableColumn(inputLine->gridColumn());
    EXPECT_FALSE(model.flags(model.index(1, BillLinesModel::Price)) & Qt::ItemIsEditable);
    ASSERT_TRUE(model.setData(model.index(1, BillLinesModel::Quantity), QStringLiteral("3")));
    // gridEdited posts the edit and recomputes: 3.50 + 3 × 20 = 63.50, with no edit left open.
    inputLine->gridEdited();
    EXPECT_FALSE(engine->bill().isEditing());
    EXPECT_EQ(screen().amount, QStringLiteral("  63.50"));

    // Tab from the price column is left to the grid, and the grid stays open.
    EXPECT_EQ(inputLine->gridKeyDown({kTab}, BillLinesModel::Price), KeyResult::Default);
    EXPECT_EQ(inputLine->focus(), TillFocus::Grid);
    // A product beyond the line limit is refused by the line checks.
    ASSERT_TRUE(model.setData(model.index(1, BillLinesModel::Quantity), QStringLiteral("9000000000")));
    // Tab from quantity posts 9000000000 × 20, which is refused. The quantity stays 3 and focus
    // goes back to the line.
    inputLine->gridKeyDown({kTab}, BillLinesModel::Quantity);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数值超出了允许范围！")});
    EXPECT_DOUBLE_EQ(line(1).quantity, 3);
    EXPECT_EQ(inputLine->focus(), TillFocus::Line);
}

TEST_F(InputLineTest, AZeroQuantityIsRefusedInTheGridCellAsInTheQuantityField)
{
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    BillLinesModel model(engine->bill(), &prompter);
    inputLine->keyDown({kUp});
    model.setEditableColumn(inputLine->gridColumn());
    const struct {
        const char* typed;
        bool grid; // else the quantity field
    } cases[] = {{"0", true}, {"0.00", true}, {"-0", true}, {"0", false}, {"0.000", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompter.clear();
        if (c.grid) {
            model.setData(model.index(1, BillLinesModel::Quantity), QString::fromLatin1(c.typed));
            inputLine->gridEdited();
            EXPECT_FALSE(engine->bill().isEditing());
        } else {
            finishQuantity(QString::fromLatin1(c.typed));
        }
        EXPECT_EQ(messages(), QStringList{cashier::kZeroQuantityText});
        EXPECT_DOUBLE_EQ(line(1).quantity, 1) << "the line keeps its quantity";
    }
    // Saving then writes both lines, none of them with zero quantity.
    ASSERT_NE(save(), cashier::SaveResult::Failed);
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosDetail where Quantity=0")).toInt(), 0);
    EXPECT_EQ(store.scalar(QStringLiteral("select count(*) from PosDetail")).toInt(), 2);
}

TEST_F(InputLineTest, MinusInTheGridNeedsRightSixAndF12NeedsRightSixteen)
{
    scan(QStringLiteral("6901"));
    scan(QStringLiteral("6903"));
    inputLine->keyDown({kUp});
    // In the grid, '-' is swallowed without Return while digits pass, and it passes once Return is
    // granted.
    refuseAuthorisation();
    EXPECT_EQ(inputLine->gridKeyPress(u'-'), KeyResult::Consumed);
    EXPECT_EQ(inputLine->gridKeyPress(u'5'), KeyResult::Default);
    grant({Right::Return});
    EXPECT_EQ(inputLine->gridKeyPress(u'-'), KeyResult::Default);

    refuseAuthorisation();
    // F12 without DeleteLine shows the notice and both lines stay. With DeleteLine, row 0 (6901)
    // goes and the total becomes 20.00.
    EXPECT_EQ(inputLine->gridKeyDown({kF12}, BillLinesModel::Quantity), KeyResult::Consumed);
    EXPECT_EQ(messages(), QStringList{cashier::InputLine::kNoRight});
    EXPECT_EQ(lineCount(), 2);
    grant({Right::DeleteLine});
    inputLine->setCurrentRow(0);
    inputLine->gridKeyDown({kF12}, BillLinesModel::Quantity);
    ASSERT_EQ(lineCount(), 1);
    EXPECT_EQ(line(0).goodsId, 3);
    EXPECT_EQ(screen().amount, QStringLiteral("  20.00"));
}

// --- scale ("70/") ------------------------------------------------------------------

// A reading goes to the line under the cursor as a typed quantity would:
// refused with a message when it is no number, beyond the limits or a return
// without its right, otherwise recalculated, checked and totalled.
TEST_F(InputLineTest, ScaleReadingBecomesTheCurrentLinesQuantity)
{
    struct Case {
        const char* name;
        hv::CheckedNumber reading;
        std::function<void()> authorisation; // asked for a negative weight
        const char* quantity;                // of the line under the cursor afterwards
        const char* amount;                  // on the screen afterwards
        const char* message;                 // none: empty
    };
    const auto weight = [](const char* text) { return hv::ParseDecimal(QString::fromLatin1(text)); };
    const Case cases[] = {
        {"weight", weight("1.25"), {}, "1.25", "  24.38", ""},
        {"grams", weight("0.005"), {}, "0.005", "  20.02", ""},
        {"not a number", {{}, hv::NumberError::NotANumber}, {}, "1", "  23.50", "电子秤送来的重量不是数值！"},
        {"over the limit", {hv::Money::fromDouble(2e10), hv::NumberError::OutOfRange}, {}, "1", "  23.50",
         "数值超出了允许范围！"},
        // Within the quantity's limit, but the line amount is not: the line checks refuse it.
        {"line amount over the limit", weight("9000000000"), {}, "1", "  23.50", "数值超出了允许范围！"},
        {"return refused", weight("-0.25"), [this] { refuseAuthorisation(); }, "1", "  23.50", "您没有退货权限！"},
        {"return approved", weight("-0.25"), [this] { approveAuthorisation(); }, "-0.25", "  19.12", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh pair of lines with the cursor on row 0.
        engine->clearLines();
        scan(QStringLiteral("6901")); // 3.50, under the cursor
        scan(QStringLiteral("6903")); // 20.00
        inputLine->setCurrentRow(0);
        prompter.clear();
        int redrawn = 0;
        // Counts redraws; each reading, accepted or refused, must redraw exactly once.
        inputLine->setScreenChanged([&] { ++redrawn; });
        enter(QStringLiteral("70/"));
        // 70/ leaves a takeWeight callback with the services, and calling it delivers the reading.
        ASSERT_TRUE(services->takeWeight);
        if (c.authorisation)
            c.authorisation();
        services->takeWeight(c.reading);
        EXPECT_EQ(1, redrawn);
        EXPECT_EQ(QString::fromLatin1(c.quantity), hv::GeneralText(line(0).quantity));
        EXPECT_DOUBLE_EQ(1, line(1).quantity);
        // No edit is left open, even after a refusal.
        EXPECT_FALSE(engine->bill().isEditing());
        EXPECT_EQ(QString::fromLatin1(c.amount), screen().amount);
        EXPECT_EQ(*c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList(), messages());
        // Clearing the callback keeps it from referring to this case's counter after the case
        // ends.
        inputLine->setScreenChanged({});
    }
}

TEST_F(InputLineTest, ScaleReadingWithoutAnyLineIsTold)
{
    enter(QStringLiteral("70/"));
    ASSERT_TRUE(services->takeWeight);
    // A reading with no lines adds none and asks for goods to be entered first.
    services->takeWeight(hv::ParseDecimal(QStringLiteral("1.25")));
    EXPECT_EQ(0, lineCount());
    EXPECT_EQ(QStringList{QStringLiteral("没有要称重的货品，请先输入货品再称重！")}, messages());
}

// --- calculator -----------------------------------------------------------------------

TEST_F(InputLineTest, CalculatorIsTheConfiguredCommandOrTheFirstThatExists)
{
    const QString ini = link->iniPath();
    // A configured command that does not exist makes FindCalculator return empty and
    // StartCalculator show the not-found message.
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("Calculator"), QStringLiteral("no-such-calculator-here")));
    EXPECT_EQ(cashier::FindCalculator(ini), QString());
    cashier::StartCalculator(ini, prompter);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("没有找到计算器程序")));

    const QString script = folder.file(QStringLiteral("calc.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // The script is made executable for its owner. With that path configured, it is returned as is
    // and starts without a message.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("Calculator"), script));
    EXPECT_EQ(cashier::FindCalculator(ini), script);
    prompter.clear();
    cashier::StartCalculator(ini, prompter);
    EXPECT_TRUE(messages().isEmpty());
}
