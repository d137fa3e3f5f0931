// The self-service sale screen: scanned codes, line buttons, the idle
// countdown and the stored-value settlement, on a real store.
#include "KioskFixture.h"

#include "Gbk.h"

#include <QFile>

#include <QRegularExpression>

using kiosk::KeystrokeBuffer;

TEST(KioskKeys, ScannerKeystrokesBecomeCodes)
{
    const struct {
        const char* typed;     // "\r" is Enter
        QStringList codes;     // what reached the lookup, in order
    } cases[] = {
        {"6901234567890\r", {"6901234567890"}},
        {"69A012\r", {"012"}},              // a letter empties what came before it
        {"\r", {""}},
        {"12\r34\r", {"12", "34"}},
        {"12\x01\xff" "34\r", {"34"}},      // stray bytes empty the buffer
    };
    for (const auto& c : cases) {
        KeystrokeBuffer b;
        QStringList got;
        // Each character goes through the buffer. A code comes out only on Enter, and the buffer
        // is empty after every case.
        for (QChar ch : QString::fromLatin1(c.typed))
            if (auto code = b.type(ch))
                got << *code;
        EXPECT_EQ(got, c.codes) << c.typed;
        EXPECT_TRUE(b.text().isEmpty()) << c.typed;
    }
    KeystrokeBuffer b;
    // Of ten thousand digits, only kLimit are kept, so Enter still yields a code of exactly that
    // length.
    for (int i = 0; i < 10000; ++i)
        b.type(u'7');
    const auto code = b.enter();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->size(), KeystrokeBuffer::kLimit);
}

TEST(KioskKeys, TotalPanelAndCountdownTexts)
{
    // The amount is padded to seven characters: 12.50 gets two spaces and 1234.57 gets none.
    // 1234.567 is rounded up.
    EXPECT_EQ(kiosk::TotalText(hv::Money::fromDouble(12.5)), QStringLiteral("总计：￥12.50  "));
    EXPECT_EQ(kiosk::TotalText(hv::Money::fromDouble(1234.567)), QStringLiteral("总计：￥1234.57"));
    EXPECT_EQ(kiosk::CountdownText(59), "59s");
}

TEST_F(KioskTest, ScannedGoodsAddOneLineAndUnknownCodesNone)
{
    addGoods(1, "G1", "6901234567890", QStringLiteral("面包"), 5.5);
    // The scan prompt shows only while the bill is empty.
    EXPECT_TRUE(sale->scanPromptShown());
    scanText("6901234567890");
    EXPECT_FALSE(sale->scanPromptShown());
    EXPECT_TRUE(sale->returnShown());
    ASSERT_EQ(lineCount(), 1);
    EXPECT_EQ(line(0).quantity, 1);
    // A scanned line starts at quantity 1 with the full percent, which means no discount.
    EXPECT_EQ(line(0).discount, hv::kFullPercent);
    EXPECT_EQ(sale->totalText(), QStringLiteral("总计：￥5.50   "));

    // Not goods, an overlong run and garbage: the lookup's message, no line, the kiosk goes on.
    for (const QString& bad : {QString("6900000000000"), QString(10000, u'9'), QString("\x01\x02" "555")}) {
        // Each bad run reaches the lookup and gets exactly one not-found message, and the line
        // count stays at 1.
        prompter.clear();
        scanText(bad);
        EXPECT_EQ(lineCount(), 1) << bad.left(20).toStdString();
        EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("没有找到该商品！")}) << bad.left(20).toStdString();
    }
    // Letters cannot be scanned: only the digits after the last letter reach the lookup.
    prompter.clear();
    // The letter empties what came before it and leaves 88, which is no goods, so no line is
    // added.
    scanText("Q88");
    EXPECT_EQ(lineCount(), 1);
    EXPECT_EQ(line(0).quantity, 1);

    prompter.clear();
    // Scanning the same goods again raises the quantity to 2, so 2 × 5.50 gives 11.00.
    scanText("6901234567890");
    ASSERT_EQ(lineCount(), 1); // merged, as the till merges the same goods
    EXPECT_EQ(line(0).quantity, 2);
    EXPECT_EQ(sale->totalText(), QStringLiteral("总计：￥11.00  "));
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(KioskTest, MinusPlusTypedQuantityAndDelete)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 4);
    addGoods(2, "G2", "6902", QStringLiteral("牛奶"), 3);
    scanText("6901");
    scanText("6902");
    ASSERT_EQ(lineCount(), 2);
    // Minus never takes a quantity below 1.
    sale->minus(0);
    EXPECT_EQ(line(0).quantity, 1); // a quantity of 1 stays
    sale->plus(0);
    EXPECT_EQ(line(0).quantity, 2);
    // Two loaves at 4 make 8, and with the milk at 3 the total is 11.00.
    EXPECT_EQ(line(0).amount, hv::Money::fromDouble(8));
    EXPECT_EQ(sale->totalText(), QStringLiteral("总计：￥11.00  "));
    sale->plus(0);
    sale->minus(0);
    EXPECT_EQ(line(0).quantity, 2);

    // A typed quantity of 5 at 3 makes a milk amount of 15.
    EXPECT_TRUE(sale->typeQuantity(1, "5"));
    EXPECT_EQ(line(1).amount, hv::Money::fromDouble(15));
    // Text, a negative number, zero, a number beyond double range and one too large are each
    // refused with one message, and the quantity is kept.
    for (const char* bad : {"abc", "-1", "0", "1e400", "100000"}) {
        prompter.clear();
        EXPECT_FALSE(sale->typeQuantity(1, bad)) << bad;
        EXPECT_EQ(prompter.texts().size(), 1) << bad;
        EXPECT_EQ(line(1).quantity, 5) << bad;
    }
    sale->deleteLine(0);
    ASSERT_EQ(lineCount(), 1);
    EXPECT_EQ(line(0).name, QStringLiteral("牛奶"));
    EXPECT_EQ(sale->totalText(), QStringLiteral("总计：￥15.00  "));
    // An index past the end or below zero changes nothing.
    sale->minus(7); // no such line: nothing
    sale->plus(-1);
    EXPECT_EQ(lineCount(), 1);
}

TEST_F(KioskTest, SixtyIdleSecondsDropTheBillUnsaved)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 4);
    const QString billNo = engine->bill().header().billNo;
    scanText("6901");
    // Over sixty ticks the top bar counts down from 60s to 1s, with the bill and the return button
    // kept.
    for (int s = 60; s >= 1; --s) {
        EXPECT_FALSE(sale->tick()) << s;
        EXPECT_EQ(sale->topBar(), kiosk::CountdownText(s));
        EXPECT_TRUE(sale->returnShown());
    }
    EXPECT_EQ(lineCount(), 1);
    // The 61st tick drops the lines unsaved, clears the top bar and stops the countdown. The bill
    // number stays the same, unlike an unpaid payment close, which uses up one number.
    EXPECT_TRUE(sale->tick());
    EXPECT_EQ(lineCount(), 0);
    EXPECT_TRUE(sale->scanPromptShown());
    EXPECT_FALSE(sale->returnShown());
    EXPECT_TRUE(sale->topBar().isEmpty());
    EXPECT_FALSE(sale->tickRunning());
    EXPECT_EQ(engine->bill().header().billNo, billNo);
    EXPECT_EQ(bills(), 0);

    // A button touch restarts the countdown.
    scanText("6901");
    for (int i = 0; i < 50; ++i)
        sale->tick();
    // After 50 ticks, a plus touch sets the idle seconds back to 60.
    sale->plus(0);
    EXPECT_EQ(sale->idleSeconds(), 60);
}

TEST_F(KioskTest, EmptyBillIsRefused)
{
    // An empty bill is refused with a single message under the error title.
    EXPECT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::Refused);
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("空单不能收款！")});
    EXPECT_EQ(prompter.shown()[0].title, hv::kTitleError);
}

TEST_F(KioskTest, BalanceCoveringTheBillSettlesFromStoredValue)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 100);
    addCard("8001", QStringLiteral("储值卡"), {{"Amount", 120}, {"Password", ""}});
    addCard("8002", QStringLiteral("储值卡"), {{"Amount", 99.99}, {"Password", ""}});

    // 99.99 does not cover 100: the payment screen takes over.
    scanText("6901");
    // A stored-value card with an empty password is accepted from its number alone. While the
    // payment screen is needed, no bill is saved.
    kiosk::KioskMemberEntry poor(*engine);
    poor.cardText = "8002";
    ASSERT_EQ(poor.enterCard(), kiosk::KioskMemberEntry::Outcome::Accepted);
    sale->memberEntryClosed(true, poor.validDateText());
    EXPECT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::NeedsScreen);
    EXPECT_EQ(bills(), 0);

    // A second acceptance replaces the member with 8001, whose balance of 120 covers the 100 due.
    kiosk::KioskMemberEntry rich(*engine);
    rich.cardText = "8001";
    ASSERT_EQ(rich.enterCard(), kiosk::KioskMemberEntry::Outcome::Accepted);
    sale->memberEntryClosed(true, rich.validDateText());
    EXPECT_TRUE(sale->memberPanelShown());
    EXPECT_EQ(sale->memberCardText(), QStringLiteral("卡号：8001"));
    EXPECT_EQ(sale->memberBalanceText(), QStringLiteral("余额：120"));
    const QString billNo = engine->bill().header().billNo;
    // Settling from stored value saves the bill with 100 on CardAmount3, no cash and the card as
    // InsiderCode. It then empties the bill, drops the member and resets the total.
    EXPECT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::StoredValuePaid);
    EXPECT_EQ(saved("CardAmount3", billNo).toDouble(), 100);
    EXPECT_EQ(saved("CashAmount", billNo).toDouble(), 0);
    EXPECT_EQ(saved("InsiderCode", billNo).toString(), "8001");
    EXPECT_EQ(lineCount(), 0);
    EXPECT_TRUE(sale->scanPromptShown());
    EXPECT_FALSE(sale->memberPanelShown());
    EXPECT_FALSE(engine->member().isSet());
    EXPECT_EQ(sale->totalText(), kiosk::TotalText({}));
}

TEST_F(KioskTest, TheStoredValueReceiptShowsTheBalanceAndPointsAfterTheSale)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 100);
    addCard("8001", QStringLiteral("储值卡"), {{"Amount", 120}, {"Password", ""}, {"UsedCount", 5}});
    // Printing goes to a file port, with card-balance and points lines, on a 58mm receipt of 32
    // characters per line.
    for (const auto& [key, value] : {std::pair{"Printer", "有"}, std::pair{"PrintMode", "逐条快速打印"},
                                     std::pair{"PrintPort", "./receipt.txt"}, std::pair{"PrintVIPCard", "是"},
                                     std::pair{"PrintPoint", "是"}, std::pair{"PaperSize", "58mm"},
                                     std::pair{"CharNum", "32"}, std::pair{"BillNum", "1"}})
        option(QString::fromLatin1(key), QString::fromUtf8(value));
    QFile receipt(folder.file(QStringLiteral("receipt.txt"))); // the printer's port, as a file
    // The receipt file is created empty before the sale.
    ASSERT_TRUE(receipt.open(QIODevice::WriteOnly));
    receipt.close();
    scanText("6901");
    kiosk::KioskMemberEntry member(*engine);
    member.cardText = "8001";
    ASSERT_EQ(member.enterCard(), kiosk::KioskMemberEntry::Outcome::Accepted);
    sale->memberEntryClosed(true, member.validDateText());
    ASSERT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::StoredValuePaid);
    QFile log(folder.file(QStringLiteral("ErrorLog.txt")));
    // If the receipt cannot be read, the error log's content is printed with the failure.
    ASSERT_TRUE(receipt.open(QIODevice::ReadOnly)) << (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : "");
    // The receipt text is decoded from GB18030.
    const QString text = hv::FromGb18030Lenient(receipt.readAll());
    // The balance after the sale is 120 − 100 = 20.00. The card started with UsedCount 5, and the
    // points line is expected to read 105.
    EXPECT_TRUE(text.contains(QStringLiteral("卡内余额:20.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("会员积分:105"))) << text.toStdString();
}

TEST_F(KioskTest, NothingToPaySettlesWithoutAMember)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 4);
    scanText("6901");
    // A gift line leaves nothing to pay, so settlement needs neither a member nor a screen. It
    // saves one bill with 0 on CardAmount3.
    engine->makeCurrentLineGift();
    const QString billNo = engine->bill().header().billNo;
    EXPECT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::StoredValuePaid);
    EXPECT_EQ(bills(), 1);
    EXPECT_EQ(saved("CardAmount3", billNo).toDouble(), 0);
}

TEST_F(KioskTest, OrdinaryCardBalanceDoesNotPay)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 10);
    // The ordinary card's balance of 500 is not used, and the payment screen is still needed.
    addCard("8003", QStringLiteral("普通卡"), {{"Amount", 500}});
    scanText("6901");
    kiosk::KioskMemberEntry m(*engine);
    m.cardText = "8003";
    ASSERT_EQ(m.enterCard(), kiosk::KioskMemberEntry::Outcome::Accepted);
    sale->memberEntryClosed(true, m.validDateText());
    EXPECT_EQ(sale->startPayment(), kiosk::KioskSale::Payment::NeedsScreen);
}

