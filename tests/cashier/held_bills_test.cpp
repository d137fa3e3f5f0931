// Held bills on the real local store: numbering, hold, the chooser, recall, clearing.
#include "SaleFixture.h"

#include "HeldBills.h"

using cashier::DiscountState;
using cashier::HeldBills;
using cashier::MemberDiscount;
using hv::Money;

namespace {

// Takes the held number the test names and records what the chooser showed.
class ScriptedChooser : public cashier::HeldBillChooser {
public:
    // The held number the chooser returns; left unset it returns nothing, which stands for Esc, as
    // the test of an empty choice uses it.
    std::optional<QString> take;
    QStringList shownNumbers;
    std::vector<cashier::HeldLinePreview> shownLines;
    // Records the listed numbers, then previews the lines of the number it will take, or of the
    // first listed number when take is unset, so the tests can check both the list and the
    // preview.
    std::optional<QString> chooseHeldBill(const HeldBills& held) override
    {
        shownNumbers = held.heldNumbers();
        if (!shownNumbers.isEmpty())
            shownLines = held.previewLines(take.value_or(shownNumbers.first()));
        return take;
    }
};

// Three local goods with barcodes 6901 to 6903, priced 10, 4.5 and 7, give each test known line
// amounts.
class HeldBillsTest : public SaleFixture {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        addGoods(1, QStringLiteral("A01"), QStringLiteral("6901"), QStringLiteral("面包"), 10);
        addGoods(2, QStringLiteral("A02"), QStringLiteral("6902"), QStringLiteral("牛奶"), 4.5);
        addGoods(3, QStringLiteral("A03"), QStringLiteral("6903"), QStringLiteral("饼干"), 7);
    }
    // The argument is pasted after "from", so a caller may append a where clause, as in
    // "hPosDetail where BillNo='0001'".
    int count(const QString& table) { return value(store, QStringLiteral("select count(*) from ") + table).toInt(); }
    // Writes a header row only, with store 1 and operator 7 and no detail rows, which is all the
    // numbering reads.
    void insertHeld(const QString& billNo)
    {
        store.exec(QStringLiteral("insert into hPosBill(BillNo,StoreId,OperatorId) values(:BillNo,1,7)"),
                   {{QStringLiteral("BillNo"), billNo}});
    }
    // What the input line does after a held bill: lines gone, counter kept, a new header.
    void startNextBill()
    {
        engine->bill().clearLines();
        engine->newBill();
    }
};

} // namespace

// Each case lists the held numbers and the next number expected: none gives 0001, 0001 and 0003
// give 0004, and 0009 gives 0010, kept at four digits; with x12 held beside 0001 the next number
// is 0001 again, not 0002.
TEST_F(HeldBillsTest, HeldNumberFollowsTheGreatestHeldNumber)
{
    struct Case {
        QStringList held;
        QString next;
    };
    const Case cases[] = {
        {{}, QStringLiteral("0001")},
        {{QStringLiteral("0001"), QStringLiteral("0003")}, QStringLiteral("0004")},
        {{QStringLiteral("0009")}, QStringLiteral("0010")},
        {{QStringLiteral("0001"), QStringLiteral("x12")}, QStringLiteral("0001")},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty hPosBill, so rows from an earlier case cannot raise its
        // number.
        store.exec(QStringLiteral("delete from hPosBill"));
        for (const QString& n : c.held)
            insertHeld(n);
        EXPECT_EQ(HeldBills::NextHeldNumber(store), c.next) << c.held.join(u',').toStdString();
    }
}

TEST_F(HeldBillsTest, HoldRecallBringsTheBillBackWithMemberAndDiscountAndNoReprice)
{
    // Bread at quantity 2, then milk and biscuits: three lines worth 20, 4.5 and 7 before the
    // discount.
    ASSERT_EQ(scan(QStringLiteral("6901"), 2), cashier::EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("6902")), cashier::EntryResult::Added);
    ASSERT_EQ(scan(QStringLiteral("6903")), cashier::EntryResult::Added);
    // The header fields are set by hand so that the recall below can show they were held with the
    // bill.
    engine->bill().header().teamNo = QStringLiteral("T9");
    engine->bill().header().insiderCode = QStringLiteral("M-ONLINE");
    cashier::CurrentMember& m = engine->member();
    m.cardNo = QStringLiteral("M-ONLINE"); // read online: the local store does not know the card
    m.holderName = QStringLiteral("李四");
    m.discountMode = MemberDiscount::CardDiscount;
    m.rate = Money::fromDouble(90);
    m.spending = Money::fromDouble(1200);
    m.points = Money::fromDouble(35);
    // The 95 whole-bill discount goes on before the snapshot, so the comparison after the recall
    // covers discounted lines and amounts.
    ASSERT_TRUE(engine->applyDiscount(cashier::DiscountMode::WholeBill, Money::fromDouble(95)));
    ASSERT_EQ(engine->discountState(), DiscountState::WholeBill);
    const std::vector<cashier::BillLine> before = engine->bill().lines();

    HeldBills held(*engine);
    // An empty table gives the number 0001, and the three lines become three hPosDetail rows; the
    // hold shows nothing.
    ASSERT_TRUE(held.hold());
    EXPECT_TRUE(prompter.shown().empty());
    EXPECT_EQ(value(store, QStringLiteral("select BillNo from hPosBill")).toString(), QStringLiteral("0001"));
    EXPECT_EQ(count(QStringLiteral("hPosDetail where BillNo='0001'")), 3);

    // The next bill's line numbers go on after the held bill's.
    startNextBill();
    // A new bill starts without the held bill's member.
    EXPECT_EQ(engine->member().cardNo, QString());
    ASSERT_EQ(scan(QStringLiteral("6901")), cashier::EntryResult::Added);
    EXPECT_EQ(line(0).orderId, 4);
    startNextBill();
    // The counter is set back to 1 so that the check after the recall shows that the recall itself
    // sets it.
    engine->setLineCounter(1);

    // Meanwhile the price of bread changes: the held line keeps its price.
    store.exec(QStringLiteral("update B_Goods set SPrice1=99 where GoodsId=1"));
    ScriptedChooser chooser;
    chooser.take = QStringLiteral("0001");
    // Taken before the recall: the recalled bill keeps the open bill's number, not the held number
    // 0001.
    const QString billNo = engine->bill().header().billNo;
    ASSERT_TRUE(held.recall(chooser));
    EXPECT_EQ(chooser.shownNumbers, QStringList{QStringLiteral("0001")});
    ASSERT_EQ(chooser.shownLines.size(), 3u);
    EXPECT_EQ(chooser.shownLines[0].goodsName, QStringLiteral("面包"));
    // The preview quantity is the held quantity 2 from the first scan.
    EXPECT_DOUBLE_EQ(chooser.shownLines[0].quantity, 2);

    // The held rows stay until the bill ends, but the open bill is listed no more.
    EXPECT_EQ(count(QStringLiteral("hPosDetail where BillNo='0001'")), 3);
    // 0001 is now the open bill, so the list is empty although its rows remain.
    EXPECT_EQ(held.heldNumbers(), QStringList());
    ASSERT_EQ(lineCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // The recalled lines are numbered 1 to 3 again and keep the goods, the price 10 rather
        // than the new 99, the discount, the amount and the name.
        EXPECT_EQ(line(row).orderId, row + 1);
        EXPECT_EQ(line(row).goodsId, before[row].goodsId);
        EXPECT_DOUBLE_EQ(line(row).price, before[row].price);
        EXPECT_EQ(line(row).discount, before[row].discount);
        EXPECT_EQ(line(row).amount, before[row].amount);
        EXPECT_EQ(line(row).name, before[row].name);
    }
    // Three recalled lines leave the counter at 4, the number of the next line.
    EXPECT_EQ(engine->lineCounter(), 4);
    const cashier::BillHeader& h = engine->bill().header();
    EXPECT_EQ(h.billNo, billNo);
    EXPECT_EQ(h.teamNo, QStringLiteral("T9"));
    EXPECT_EQ(h.insiderCode, QStringLiteral("M-ONLINE"));
    EXPECT_EQ(engine->member().holderName, QStringLiteral("李四"));
    EXPECT_EQ(engine->member().discountMode, MemberDiscount::CardDiscount);
    EXPECT_EQ(engine->member().rate, Money::fromDouble(90));
    EXPECT_EQ(engine->member().points, Money::fromDouble(35));
    EXPECT_EQ(engine->discountState(), DiscountState::WholeBill);
    // The bill still settles at the held amounts.
    EXPECT_EQ(save(), cashier::SaveResult::SavedLocally);
    // The saved amount matches the sum of the held, discounted line amounts to within half a fen;
    // the two counts below show that saving removes the held rows.
    EXPECT_NEAR(value(store, QStringLiteral("select RealAmount from PosBill where BillNo=:B"),
                      {{QStringLiteral("B"), h.billNo}}).toDouble(),
                (before[0].amount + before[1].amount + before[2].amount).toDouble(), 0.005);
    EXPECT_EQ(count(QStringLiteral("hPosBill")), 0);
    EXPECT_EQ(count(QStringLiteral("hPosDetail")), 0);
}

TEST_F(HeldBillsTest, ARecalledBillLeavesTheHeldBillsOnlyWhenItEnds)
{
    HeldBills held(*engine);
    // Each call holds one line and starts the next bill, so the first call is held as 0001 and the
    // second as 0002.
    const auto holdOne = [&](const char* barcode) {
        ASSERT_EQ(scan(QString::fromLatin1(barcode)), cashier::EntryResult::Added);
        ASSERT_TRUE(held.hold());
        startNextBill();
    };
    holdOne("6901"); // 0001
    holdOne("6902"); // 0002
    ScriptedChooser chooser;
    chooser.take = QStringLiteral("0002");
    // Both held numbers are listed before 0002 is taken.
    ASSERT_TRUE(held.recall(chooser));
    EXPECT_EQ(chooser.shownNumbers, (QStringList{QStringLiteral("0001"), QStringLiteral("0002")}));

    // "39/" clears the others; the open bill's rows stay with it.
    held.clear();
    // Only the rows of 0002, the open bill, are left after the clear.
    EXPECT_EQ(value(store, QStringLiteral("select BillNo from hPosBill")).toString(), QStringLiteral("0002"));
    EXPECT_EQ(held.heldNumbers(), QStringList());

    // Held again: one held bill, under a new number, with the lines of now.
    ASSERT_EQ(scan(QStringLiteral("6903")), cashier::EntryResult::Added);
    // Holding the recalled bill again replaces its earlier rows: one header and two lines (milk
    // and biscuits), and, with 0001 cleared, the number is 0001 again.
    ASSERT_TRUE(held.hold());
    startNextBill();
    EXPECT_EQ(count(QStringLiteral("hPosBill")), 1);
    EXPECT_EQ(count(QStringLiteral("hPosDetail")), 2);
    EXPECT_EQ(held.heldNumbers(), QStringList{QStringLiteral("0001")});

    // Recalled, then dropped for the next bill (the lines deleted, "删除单"): gone.
    chooser.take = QStringLiteral("0001");
    ASSERT_TRUE(held.recall(chooser));
    // Clearing the lines and starting a new bill without saving ends the recalled bill, which
    // deletes its held rows.
    engine->clearLines();
    engine->newBill();
    EXPECT_EQ(count(QStringLiteral("hPosBill")), 0);
    EXPECT_EQ(count(QStringLiteral("hPosDetail")), 0);
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(HeldBillsTest, AMemberPricedBySpendingComesBackAtTheRateOfItsSpendingNow)
{
    // The two spending bands give 98 from 0 to 1000 and 95 from 1000 to 10000; the expected 95
    // below shows a spending of exactly 1000 falls in the upper band.
    store.exec(QStringLiteral("insert into B_AutoDiscount(DownAmount,UpAmount,Discount) values(0,1000,98)"));
    store.exec(QStringLiteral("insert into B_AutoDiscount(DownAmount,UpAmount,Discount) values(1000,10000,95)"));
    // At the hold the card has spent 500, which is in the 98 band.
    store.exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,DiscountType,HolderName,TotalAmount,"
                              "UsedCount) values(1,'V1','普通卡','累计消费折扣','王五',500,10)"));
    ASSERT_EQ(scan(QStringLiteral("6902")), cashier::EntryResult::Added);
    engine->bill().header().insiderCode = QStringLiteral("V1");
    engine->member().cardNo = QStringLiteral("V1");
    engine->member().discountMode = MemberDiscount::BySpending;
    engine->member().rate = Money::fromDouble(98);
    HeldBills held(*engine);
    ASSERT_TRUE(held.hold());
    startNextBill();
    // While the bill is held, the card's spending reaches 1000 and its count 40.
    store.exec(QStringLiteral("update B_VIPCards set TotalAmount=1000, UsedCount=40 where CardNo='V1'"));

    ScriptedChooser chooser;
    chooser.take = QStringLiteral("0001");
    ASSERT_TRUE(held.recall(chooser));
    EXPECT_EQ(engine->member().holderName, QStringLiteral("王五"));
    EXPECT_EQ(engine->member().discountMode, MemberDiscount::BySpending);
    // The rate is read again from the spending of now rather than kept from the hold: 95 for 1000,
    // with spending 1000 and points 40 taken from the card and the kind from the card type 普通卡.
    EXPECT_EQ(engine->member().rate, Money::fromDouble(95));
    EXPECT_EQ(engine->member().spending, Money::fromDouble(1000));
    EXPECT_EQ(engine->member().points, Money::fromDouble(40));
    EXPECT_EQ(engine->member().cardKind, cashier::MemberCardKind::Ordinary);
}

TEST_F(HeldBillsTest, NothingChosenRecallsNothingAndRestartsTheLineCounter)
{
    ASSERT_EQ(scan(QStringLiteral("6901")), cashier::EntryResult::Added);
    HeldBills held(*engine);
    ASSERT_TRUE(held.hold());
    startNextBill();
    EXPECT_EQ(engine->lineCounter(), 2);
    ScriptedChooser chooser; // Esc
    // Nothing chosen brings back no lines and sets the counter to 1, and the held bill stays in
    // hPosBill.
    EXPECT_FALSE(held.recall(chooser));
    EXPECT_EQ(engine->lineCounter(), 1);
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(count(QStringLiteral("hPosBill")), 1);
}

TEST_F(HeldBillsTest, HoldRefusalsAndAFailedWriteLeaveTheBillOpenAndNothingHeld)
{
    ASSERT_EQ(scan(QStringLiteral("6901")), cashier::EntryResult::Added);
    HeldBills held(*engine);
    // arrange breaks one thing, message is the start of the notice expected, and title its title.
    struct Case {
        std::function<void()> arrange;
        QString message;
        QString title;
    };
    // The third case leaves the header whole; hPosBill is empty, so the number is 0001, and the
    // stray detail row blocks the write.
    const Case cases[] = {
        {[&] { engine->bill().header().storeId = 0; }, QStringLiteral("此单没有选择销售仓库！请选择销售仓库。"),
         QStringLiteral("错误")},
        {[&] { engine->bill().header().operatorId = 0; }, QStringLiteral("挂单失败！收银员为空。"), QString()},
        // The held number is taken already by a row the numbering cannot see past.
        {[&] { store.exec(QStringLiteral("insert into hPosDetail(BillNo,OrderId) values('0001',1)")); },
         QStringLiteral("挂单操作失败！"), QStringLiteral("提示")},
    };
    for (const Case& c : cases) {
        // The header is kept and set back at the end of each case, so each case breaks only its
        // own field.
        const cashier::BillHeader header = engine->bill().header();
        prompter.clear();
        c.arrange();
        EXPECT_FALSE(held.hold());
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_TRUE(prompter.shown()[0].text.startsWith(c.message)) << prompter.shown()[0].text.toStdString();
        EXPECT_EQ(prompter.shown()[0].title, c.title);
        // After each refusal nothing is held and the single scanned line is still open.
        EXPECT_EQ(count(QStringLiteral("hPosBill")), 0);
        EXPECT_EQ(lineCount(), 1);
        engine->bill().setHeader(header);
    }
    EXPECT_EQ(count(QStringLiteral("hPosDetail")), 1); // only the blocking row
}

TEST_F(HeldBillsTest, ClearDeletesEveryHeldBill)
{
    for (const char* code : {"6901", "6902"}) {
        ASSERT_EQ(scan(QString::fromLatin1(code)), cashier::EntryResult::Added);
        // A fresh HeldBills for each call still sees the earlier hold, since the held bills live
        // in the store's tables.
        ASSERT_TRUE(HeldBills(*engine).hold());
        startNextBill();
    }
    EXPECT_EQ(count(QStringLiteral("hPosBill")), 2);
    HeldBills(*engine).clear();
    // The clear removes both bills' headers and lines and shows nothing.
    EXPECT_EQ(count(QStringLiteral("hPosBill")), 0);
    EXPECT_EQ(count(QStringLiteral("hPosDetail")), 0);
    EXPECT_TRUE(prompter.shown().empty());
}
