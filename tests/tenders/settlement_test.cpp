/*
 * Drives settlement of the open bill through ChargeSession and the bank-card, coupon and other-pay
 * sessions, checking what the cashier is told, what goes into PosBill and what the session reports
 * as its outcome. Each test rings up goods on the fixture's engine and opens a session with
 * charge(). It then types into the session's text fields or lets scripted handlers queued in
 * tenderDialogs answer the dialogs, and reads saved columns by bill number. Looping tests share
 * one store and engine, so each case starts a new bill with its own goods number and clears the
 * prompter. Options such as HintAmount stay in force for later cases.
 */
#include "TenderFixture.h"
#include "Utils.h"

#include <functional>

using tenders::ChargeSession;
using tenders::CouponChange;
using tenders::TenderFocus;

namespace {

// The message for change that reaches the limit is this prefix followed by the limit, e.g.
// "找赎金额不能大于5" when HintAmount is 5.
const QString kLimitPrefix = QStringLiteral("找赎金额不能大于");

} // namespace

TEST_F(TenderFixture, OpensOnTheOpenBillWithItsDueAndLegend)
{
    ringUp(10.5);
    auto s = charge();
    // Amounts in the dialog are left-justified in seven characters, so 10.5 shows as "10.50  ".
    EXPECT_EQ(QStringLiteral("10.50  "), s->dueText());
    EXPECT_TRUE(s->paidText.isEmpty());
    // Before any settle the change shows unpadded; once settled it takes the seven-wide form, as
    // "0.00   " in the next test.
    EXPECT_EQ(QStringLiteral("0.00"), s->changeText());
    EXPECT_EQ(QStringLiteral("状态：打印小票"), s->printStatus());
    // The receipt flag starts on and each toggle flips it, with the status line following.
    s->togglePrint();
    EXPECT_EQ(QStringLiteral("状态：不打印小票"), s->printStatus());
    EXPECT_EQ(QStringLiteral("功能键：F5[是否打印]    * [抹零]     / [银行卡支付]   F8[购物券支付]"), ChargeSession::kLegend);
    EXPECT_FALSE(s->saved());
}

TEST_F(TenderFixture, EnterOnEmptyPaidSettlesACashSale)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    // The clock is set before charge(), and the bill is saved with that time as its BillDate.
    setClock(QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
    auto s = charge();
    // An empty paid field counts as paying exactly the due, so the whole 100 is saved as cash with
    // no change.
    ASSERT_TRUE(s->settle());
    EXPECT_TRUE(prompter.shown().empty()) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(QStringLiteral("0.00   "), s->changeText());
    EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("RealAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(0, saved(QStringLiteral("ChangeAmount"), billNo).toDouble());
    EXPECT_EQ(QDateTime(QDate(2024, 3, 5), QTime(9, 30)), hv::toDateTime(saved(QStringLiteral("BillDate"), billNo)));
    const auto o = s->outcome();
    EXPECT_TRUE(o.settled);
    EXPECT_DOUBLE_EQ(100, o.due.toDouble());
    EXPECT_DOUBLE_EQ(100, o.paid.toDouble());
    EXPECT_DOUBLE_EQ(0, o.change.toDouble());
    // No printer: the till waits half a second instead.
    EXPECT_EQ(std::vector<int>{500}, pauses);
    // Saved: a second Enter changes nothing.
    EXPECT_TRUE(s->settle());
    // There is only one PosBill row, so the second settle on a saved session reports success
    // without saving again.
    EXPECT_EQ(1, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
}

TEST_F(TenderFixture, ChangeMustStayBelowTheLimit)
{
    // Each row holds one configuration: the HintAmount option text, the typed paid amount against
    // a due of 100, whether the bill saves, the limit quoted in the refusal, and the change
    // expected in the outcome.
    struct Case {
        const char* hint; // nullptr: key absent
        const char* paid;
        bool saved;
        const char* limitTold; // nullptr: nothing told
        double change;         // handed out when saved
    };
    // Change must stay strictly below the limit. With no key, a non-number or 0, the limit is 100,
    // so 199.99 gives change 99.99 and saves while 200 gives 100 and is refused. With 50, 149.99
    // saves and 150 is refused. With 12.5, paid 112.5 gives change of exactly 12.5 and is refused.
    const Case cases[] = {
        {nullptr, "199.99", true, nullptr, 99.99}, {nullptr, "200", false, "100", 0}, {"50", "149.99", true, nullptr, 49.99},
        {"50", "150", false, "50", 0},             {"abc", "200", false, "100", 0},   {"0", "199.99", true, nullptr, 99.99},
        {"0", "200", false, "100", 0},             {"12.5", "112.5", false, "12.5", 0},
    };
    int goods = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hint ? c.hint : "absent") + " / " + c.paid);
        if (c.hint) // the cases without the key come first
            option(QStringLiteral("HintAmount"), QString::fromLatin1(c.hint));
        // The store and engine outlive each case, so a new bill is started and its lines cleared
        // before ringing up 100 under a goods number not used before.
        engine->newBill();
        engine->clearLines();
        ringUp(100, goods++);
        prompter.clear();
        auto s = charge();
        s->paidText = QString::fromLatin1(c.paid);
        EXPECT_EQ(c.saved, s->settle());
        EXPECT_EQ(c.saved, s->outcome().settled);
        EXPECT_EQ(c.limitTold ? QStringList{kLimitPrefix + QString::fromLatin1(c.limitTold)} : QStringList{},
                  prompter.texts());
        // A refused settlement leaves the outcome's change at zero rather than the change that was
        // refused.
        EXPECT_EQ(hv::Money::fromDouble(c.change), s->outcome().change);
    }
}

TEST_F(TenderFixture, PaidThatIsNoNumberOrTooLittleIsRefused)
{
    ringUp(100);
    auto s = charge();
    // Two refusals come in a row: first text that is no number, then a number one fen short of the
    // due of 100.
    s->paidText = QStringLiteral("12a");
    EXPECT_FALSE(s->settle());
    s->paidText = QStringLiteral("99.99");
    EXPECT_FALSE(s->settle());
    EXPECT_EQ((QStringList{QStringLiteral("输入的客付金额不是数值！"), QStringLiteral("客付金额不能小于应收金额！")}),
              prompter.texts());
    // The change field still shows the last typed paid minus the due, 99.99 − 100 = −0.01, though
    // the settle was refused.
    EXPECT_EQ(QStringLiteral("-0.01  "), s->changeText());
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
}

TEST_F(TenderFixture, EveryTenderAmountRefusesWhatIsNoFiniteNumberInItsRange)
{
    ringUp(100);
    // Right 8 lets writeOff open its amount box without asking an administrator, as the write-off
    // test shows, so the write-off field can be typed into.
    grantRight(8);
    auto charge = this->charge();
    const hv::Money due = charge->due();
    const QString amountText = QStringLiteral("输入的金额不是数值！");
    const QString outOfRange = QStringLiteral("数值超出了允许范围！");
    // Each entry names a tender field, a lambda that types text into it and returns true when it
    // was refused, and the messages expected for text that is no number and for a number out of
    // range.
    struct Field {
        const char* name;
        // Types the text and says whether the field refused it.
        std::function<bool(const QString&)> type;
        QString notANumber;
        QString outOfRange;
    };
    const Field fields[] = {
        {"paid",
         [&](const QString& t) {
             charge->paidText = t;
             return !charge->settle();
         },
         QStringLiteral("输入的客付金额不是数值！"), outOfRange},
        {"write-off",
         [&](const QString& t) {
             prompter.answerInput(t);
             charge->writeOff();
             // The shared charge session keeps its due at "100.00 " only while every write-off is
             // refused; an accepted one would change the due for the cases after it.
             return charge->dueText() == QStringLiteral("100.00 ");
         },
         QStringLiteral("输入的抹零金额不正确！"), QStringLiteral("输入的抹零金额不正确！")},
        {"bank card amount",
         [&](const QString& t) {
             tenders::CreditCardSession card(prompter, due);
             card.cardAmountText = t;
             return card.enterCardAmount() == TenderFocus::Amount && !card.confirm();
         },
         amountText, outOfRange},
        {"bank card cash",
         [&](const QString& t) {
             tenders::CreditCardSession card(prompter, due);
             card.cashText = t;
             return card.enterCash() == TenderFocus::Cash && !card.confirm();
         },
         amountText, outOfRange},
        {"coupon amount",
         [&](const QString& t) {
             tenders::TicketPaySession coupons(prompter, store, due);
             // Coupon number "0" followed by enterCouponText is also what the hand-typed coupon
             // amount case further down enters before typing an amount.
             coupons.couponText = QStringLiteral("0");
             coupons.enterCouponText();
             coupons.amountText = t;
             coupons.cashText = QStringLiteral("100");
             return coupons.enterAmount() == TenderFocus::Amount && !coupons.confirm() && !coupons.confirmed();
         },
         amountText, outOfRange},
        {"coupon cash",
         [&](const QString& t) {
             tenders::TicketPaySession coupons(prompter, store, due);
             coupons.couponText = QStringLiteral("0");
             coupons.enterCouponText();
             coupons.amountText = QStringLiteral("100");
             coupons.cashText = t;
             return coupons.enterCash() == TenderFocus::Cash && !coupons.confirm() && !coupons.confirmed();
         },
         amountText, outOfRange},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        std::vector<std::pair<QString, QString>> cases;
        // None of these is accepted as a number: NaN and infinity in any spelling, 1e309 which
        // overflows a double, exponent form even for 1e2, hex, and a decimal comma.
        for (const char* t : {"nan", "-nan", "inf", "1e309", "1e2", "0x10", "1,5"})
            cases.emplace_back(QString::fromLatin1(t), f.notANumber);
        // 20000000000 is a plain finite number but beyond the allowed range; write-off uses one
        // message for both kinds of refusal.
        cases.emplace_back(QStringLiteral("20000000000"), f.outOfRange);
        for (const auto& [text, message] : cases) {
            SCOPED_TRACE(text.toStdString());
            prompter.clear();
            EXPECT_TRUE(f.type(text));
            // A field may tell its message more than once, so every message shown must match, and
            // at least one must be shown.
            ASSERT_FALSE(prompter.texts().isEmpty());
            for (const QString& shown : prompter.texts())
                EXPECT_EQ(shown, message);
            EXPECT_FALSE(charge->saved());
        }
    }
    // After every refusal no bill is saved and the bill's own amount is still 100, so none of the
    // refused write-offs reached the header.
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
    EXPECT_DOUBLE_EQ(100, engine->bill().header().realAmount.toDouble());
}

TEST_F(TenderFixture, WriteOffNeedsTheRightAndStaysWithinLimits)
{
    ringUp(10.5);
    auto s = charge();
    // Without the right, an administrator who refuses.
    host.adminAnswers = {false};
    s->paidText = QStringLiteral("20");
    s->writeOff();
    EXPECT_TRUE(s->paidText.isEmpty());
    EXPECT_EQ(QStringList{QStringLiteral("您没有授权使用该操作！")}, prompter.texts());

    grantRight(8);
    prompter.clear();
    // The steps run in order on one session with a due of 10.50, and each accepted amount replaces
    // the previous write-off rather than adding to it: 0.5 gives 10.00, −1 gives 11.50, 5.25 gives
    // 5.25 and 0 gives 10.50 again. Refused amounts (6, 100) keep the due of the step before, and
    // a cancelled box returns to 10.50.
    const struct {
        const char* typed; // nullptr: the box is cancelled
        const char* due;
        bool refused;
    } steps[] = {{"0.5", "10.00  ", false}, {"6", "10.00  ", true},  {"100", "10.00  ", true},
                 {"-1", "11.50  ", false},  {nullptr, "10.50  ", false}, {"5.25", "5.25   ", false},
                 {"0", "10.50  ", false},   {"0.5", "10.00  ", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed ? step.typed : "cancel");
        prompter.clear();
        if (step.typed)
            prompter.answerInput(QString::fromLatin1(step.typed));
        else
            prompter.answerCancel();
        s->writeOff();
        EXPECT_EQ(QString::fromLatin1(step.due), s->dueText());
        EXPECT_EQ(step.refused ? QStringList{QStringLiteral("输入的抹零金额不正确！")} : QStringList{}, prompter.texts());
        // The input box is the first thing shown, before any refusal, so front() is that box; the
        // ASSERT keeps front() off an empty list.
        ASSERT_EQ(QStringLiteral("抹零"), prompter.shown().front().title);
        EXPECT_EQ(QStringLiteral("抹零金额："), prompter.shown().front().text);
    }
    // The bill keeps its amount until it is saved with the written-off due.
    EXPECT_DOUBLE_EQ(10.5, engine->bill().header().realAmount.toDouble());
    // The last step left a write-off of 0.5, so the saved RealAmount and cash are 10, not the
    // rung-up 10.5.
    const QString billNo = engine->bill().header().billNo;
    ASSERT_TRUE(s->settle());
    EXPECT_DOUBLE_EQ(10, saved(QStringLiteral("RealAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(10, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(10, s->outcome().due.toDouble());
}

TEST_F(TenderFixture, BankCardWithCashSupplement)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    // The scripted handler runs when bankCard() opens the card dialog. The card amount starts at
    // the full due, Enter after 80 moves to the cash field prefilled with the remaining 20, and 30
    // typed there reaches OK.
    tenderDialogs.creditCard.push_back([](tenders::CreditCardSession& c) {
        EXPECT_EQ(QStringLiteral("100.00"), c.dueText());
        EXPECT_EQ(QStringLiteral("100.00"), c.cardAmountText);
        c.cardAmountText = QStringLiteral("80");
        EXPECT_EQ(TenderFocus::Cash, c.enterCardAmount());
        EXPECT_EQ(QStringLiteral("20"), c.cashText);
        c.cashText = QStringLiteral("30");
        EXPECT_EQ(TenderFocus::Ok, c.enterCash());
        return c.confirm();
    });
    auto s = charge();
    ASSERT_TRUE(s->bankCard());
    // Paid is card plus cash, 80 + 30 = 110. The saved cash is what stays in the till, 30 − 10
    // change = 20, and PayTypeId 1 marks the card payment.
    EXPECT_EQ(QStringLiteral("110.00"), s->paidText);
    EXPECT_EQ(1, saved(QStringLiteral("PayTypeId"), billNo).toInt());
    EXPECT_DOUBLE_EQ(80, saved(QStringLiteral("CardAmount1"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(20, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(10, saved(QStringLiteral("ChangeAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(110, s->outcome().paid.toDouble());
    EXPECT_DOUBLE_EQ(10, s->outcome().change.toDouble());
}

TEST_F(TenderFixture, BankCardDialogRules)
{
    // Each case confirms against a due of 100. Cash over the due by 100 or more is too big (0 +
    // 200 is refused, 0 + 199.99 accepted), and 50 + 40 is short. A card amount of 100.01 is
    // refused, and two empty fields count as zero and so are short.
    const struct {
        const char* card;
        const char* cash;
        const char* message; // nullptr: accepted
    } cases[] = {{"80", "30", nullptr},
                 {"0", "200", "付款金额太大！"},
                 {"0", "199.99", nullptr},
                 {"50", "40", "付款金额不足！"},
                 {"100.01", "0", "支付金额不能大于应收金额！"},
                 {"", "", "付款金额不足！"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " + " + c.cash);
        prompter.clear();
        tenders::CreditCardSession s(prompter, hv::Money::fromDouble(100));
        s.cardAmountText = QString::fromLatin1(c.card);
        s.cashText = QString::fromLatin1(c.cash);
        EXPECT_EQ(c.message == nullptr, s.confirm());
        EXPECT_EQ(c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{}, prompter.texts());
    }
    // Enter in the card field refuses more than the due and keeps the cash.
    tenders::CreditCardSession s(prompter, hv::Money::fromDouble(100));
    prompter.clear();
    // Enter on a card amount above the due keeps the focus on the amount and sets the cash to "0".
    s.cardAmountText = QStringLiteral("120");
    EXPECT_EQ(TenderFocus::Amount, s.enterCardAmount());
    EXPECT_EQ(QStringLiteral("0"), s.cashText);
    s.cashText.clear();
    s.cardAmountText = QStringLiteral("40");
    EXPECT_EQ(TenderFocus::Amount, s.enterCash()); // 40 + 0 is short
    EXPECT_EQ(QStringLiteral("0"), s.cashText);
}

// The change the cashier hands out is what is saved, shown in the dialog and
// on the last-bill panel, and printed: coupons with cash over the due, and a
// coupon worth more than the due alone, in the three change styles.
TEST_F(TenderFixture, CouponChangeStyles)
{
    // stars selects the change style, and the rows trace a due of 100. With 50 in coupons plus 60
    // cash, style 0 saves 50/60 with no change, style 1 saves cash 60 − 10 = 50, and style 2 saves
    // coupons 50 − 10 = 40. A 120 coupon alone saves 120 with no change under style 0, cash −20
    // under style 1, or coupons 100 under style 2, with change 20 in the last two.
    const struct {
        double coupon;
        const char* cash; // typed over what the lookup put there; "" keeps it
        int stars;        // 0 不找零, 1 找现金, 2 找购物券
        double savedCoupons, savedCash, change, paid;
    } cases[] = {
        {50, "60", 0, 50, 60, 0, 110},   {50, "60", 1, 50, 50, 10, 110},   {50, "60", 2, 40, 60, 10, 110},
        {120, "", 0, 120, 0, 0, 120},    {120, "", 1, 120, -20, 20, 120},  {120, "", 2, 100, 0, 20, 120},
    };
    int goods = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.coupon) + " style " + std::to_string(c.stars));
        // Each case uses a new coupon, Q1, Q2 and so on, since a coupon that has paid is closed.
        const QString coupon = QStringLiteral("Q%1").arg(goods);
        addCoupon(store, coupon, c.coupon, 0);
        engine->newBill();
        engine->clearLines();
        ringUp(100, goods++);
        const QString billNo = engine->bill().header().billNo;
        prompter.clear();
        // payWithCoupons readies the coupon dialog's answers before coupons() opens it.
        payWithCoupons(coupon, QString::fromLatin1(c.cash), c.stars);
        auto s = charge();
        ASSERT_TRUE(s->coupons());
        EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();
        EXPECT_DOUBLE_EQ(c.savedCoupons, saved(QStringLiteral("CardAmount2"), billNo).toDouble());
        EXPECT_DOUBLE_EQ(c.savedCash, saved(QStringLiteral("CashAmount"), billNo).toDouble());
        EXPECT_DOUBLE_EQ(c.change, saved(QStringLiteral("ChangeAmount"), billNo).toDouble());
        EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("RealAmount"), billNo).toDouble());
        EXPECT_EQ(coupon, saved(QStringLiteral("CardNo"), billNo).toString());
        // The dialog and the last-bill panel.
        EXPECT_EQ(hv::Format("%-7.2f", c.change), s->changeText());
        EXPECT_DOUBLE_EQ(c.change, s->outcome().change.toDouble());
        EXPECT_DOUBLE_EQ(c.paid, s->outcome().paid.toDouble());
        // The receipt prints what the customer handed over and the change.
        const devices::ReceiptBill printed = tenders::ReceiptBillOf(engine->bill().header());
        EXPECT_DOUBLE_EQ(c.change, printed.changeAmount.toDouble());
        // When change is given, the printed amount plus change is what was handed over, e.g. 100 +
        // 10 = 110. With style 0 the 50 + 60 case prints 100 + 0, although 110 was paid.
        EXPECT_DOUBLE_EQ(c.change == 0 ? 100 : c.paid, (printed.realAmount + printed.changeAmount).toDouble());
        // Offline the till's copy of the coupon is closed with the bill.
        EXPECT_EQ(1, couponEnd(coupon));
    }
}

// A coupon pays once, offline on the till's copy of the coupons.
TEST_F(TenderFixture, ACouponPaysOnlyOnceOffline)
{
    checkACouponPaysOnlyOnce();
}

// Whatever the dialog, a bill is saved only when its tenders keep the whole
// amount due; otherwise the cashier is told and nothing is saved.
TEST_F(TenderFixture, PaidBelowDueIsRefusedByEveryDialog)
{
    // Q1 is added once: no case saves a bill, so it is never closed and every case can offer it.
    addCoupon(store, QStringLiteral("Q1"), 50, 0);
    const struct {
        const char* name;
        std::function<bool(tenders::ChargeSession&)> attempt; // true when the bill was saved
        QStringList texts;
    } cases[] = {
        {"cash",
         [](tenders::ChargeSession& s) {
             s.paidText = QStringLiteral("99.99");
             return s.settle();
         },
         {QStringLiteral("客付金额不能小于应收金额！")}},
        {"bank card",
         [this](tenders::ChargeSession& s) {
             tenderDialogs.creditCard.push_back([](tenders::CreditCardSession& c) {
                 c.cardAmountText = QStringLiteral("50");
                 c.cashText = QStringLiteral("40");
                 return c.confirm();
             });
             return s.bankCard();
         },
         {QStringLiteral("付款金额不足！")}},
        {"coupons, OK with too little cash",
         [this](tenders::ChargeSession& s) {
             payWithCoupons(QStringLiteral("Q1"), QStringLiteral("40"));
             return s.coupons();
         },
         {QStringLiteral("输入金额小于应收金额！")}},
        {"coupon amount typed by hand, OK with too little",
         [this](tenders::ChargeSession& s) {
             tenderDialogs.ticketPay.push_back([](tenders::TicketPaySession& t) {
                 t.couponText = QStringLiteral("0");
                 t.enterCouponText();
                 t.amountText = QStringLiteral("30");
                 t.cashText = QStringLiteral("20");
                 return t.confirm();
             });
             return s.coupons();
         },
         {QStringLiteral("输入金额小于应收金额！")}},
        {"coupons, then the paid amount lowered below the due",
         [this](tenders::ChargeSession& s) {
             option(QStringLiteral("HintAmount"), QStringLiteral("5"));
             payWithCoupons(QStringLiteral("Q1"), QStringLiteral("60"), 1); // change 10 is not below 5
             EXPECT_FALSE(s.coupons());
             option(QStringLiteral("HintAmount"), QStringLiteral("0"));
             s.paidText = QStringLiteral("90");
             return s.settle();
         },
         {QStringLiteral("找赎金额不能大于5"), QStringLiteral("客付金额不能小于应收金额！")}},
        {"tenders posted short of the due by any dialog",
         [this](tenders::ChargeSession&) {
             // Tenders are posted directly, 60 cash + 39.99 coupons = 99.99, one fen short, so the
             // refusal comes from SaveForTender itself and not from a dialog.
             cashier::BillTenders t;
             t.cash = hv::Money::fromDouble(60);
             t.coupons = hv::Money::fromDouble(39.99);
             engine->bill().header().setTenders(t);
             return tenders::SaveForTender(*engine);
         },
         {QStringLiteral("客付金额不能小于应收金额！")}},
    };
    int goods = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->newBill();
        engine->clearLines();
        ringUp(100, goods++);
        prompter.clear();
        auto s = charge();
        EXPECT_FALSE(c.attempt(*s));
        EXPECT_FALSE(s->saved());
        EXPECT_EQ(c.texts, prompter.texts());
        EXPECT_EQ(0, savedBills());
        // Q1 stays open because no bill was saved.
        EXPECT_EQ(0, couponEnd(QStringLiteral("Q1")));
    }
}

// Each dialog sets every tender column of the bill: what an earlier attempt
// posted (a refused bank card or coupon payment, a cash settlement whose save
// failed) is gone from the bill that is saved.
TEST_F(TenderFixture, EachDialogSetsEveryTenderColumn)
{
    // These are the expected saved tender columns: cash, card number, pay type, card, coupon and
    // stored-value amounts, and change.
    struct Columns {
        double cash;
        const char* cardNo;
        int payTypeId;
        double card, coupons, storedValue, change;
    };
    // A card payment of 80 + 30 with change 10 is refused by a limit of 5, which leaves the card's
    // figures posted on the open bill. The limit is then set back to 0 so the second attempt is
    // not refused for its change.
    const auto refusedBankCard = [this](tenders::ChargeSession& s) {
        option(QStringLiteral("HintAmount"), QStringLiteral("5"));
        tenderDialogs.creditCard.push_back([](tenders::CreditCardSession& c) {
            c.cardAmountText = QStringLiteral("80");
            c.cashText = QStringLiteral("30");
            return c.confirm();
        });
        EXPECT_FALSE(s.bankCard()); // change 10 is not below 5
        option(QStringLiteral("HintAmount"), QStringLiteral("0"));
    };
    // settle returns an empty string when the saved row is to be found under the number the bill
    // had before settling.
    const struct {
        const char* name;
        std::function<void(tenders::ChargeSession&)> firstAttempt;
        // Settles the bill; returns the number it was saved under.
        std::function<QString(std::unique_ptr<tenders::ChargeSession>&)> settle;
        Columns saved;
    } cases[] = {
        {"refused bank card, then coupons", refusedBankCard,
         [this](std::unique_ptr<tenders::ChargeSession>& s) {
             payWithCoupons(QStringLiteral("C1"), QStringLiteral("50"));
             EXPECT_TRUE(s->coupons());
             return engine->bill().header().billNo;
         },
         {50, "C1", 0, 0, 50, 0, 0}},
        {"refused coupons, then bank card",
         [this](tenders::ChargeSession& s) {
             option(QStringLiteral("HintAmount"), QStringLiteral("5"));
             payWithCoupons(QStringLiteral("C2"), QStringLiteral("60"), 1);
             EXPECT_FALSE(s.coupons());
             option(QStringLiteral("HintAmount"), QStringLiteral("0"));
         },
         [this](std::unique_ptr<tenders::ChargeSession>& s) {
             tenderDialogs.creditCard.push_back([](tenders::CreditCardSession& c) { return c.confirm(); });
             EXPECT_TRUE(s->bankCard());
             return engine->bill().header().billNo;
         },
         {0, "", 1, 100, 0, 0, 0}},
        {"refused bank card, then cash", refusedBankCard,
         [](std::unique_ptr<tenders::ChargeSession>& s) {
             // The card's pay type and 80 are still on the bill, and the typed 120 against the due
             // of 100 gives a saved cash of 20 and change of 20.
             s->paidText = QStringLiteral("120");
             EXPECT_TRUE(s->settle());
             return QString();
         },
         {20, "", 1, 80, 0, 0, 20}},
        {"cash settlement whose save failed, then 62/",
         [this](tenders::ChargeSession& s) {
             // A bill of this number is already in the store.
             store.exec(QStringLiteral("insert into PosBill(BillNo,RealAmount) values(:B,1)"),
                        {{QStringLiteral("B"), engine->bill().header().billNo}});
             s.paidText = QStringLiteral("120");
             EXPECT_FALSE(s.settle());
             // The failed save leaves the cash change of 120 − 100 = 20 posted on the bill; the
             // expected row shows that this change does not survive into the other-pay save.
             EXPECT_DOUBLE_EQ(20, engine->bill().header().changeAmount.toDouble());
         },
         [this](std::unique_ptr<tenders::ChargeSession>& s) {
             // prepareSettlement must accept the bill again before the other-pay session saves it,
             // and the expected row holds only pay type 4 with 100 in CardAmount1.
             s.reset(); // Esc
             EXPECT_EQ(QString(), engine->prepareSettlement());
             tenders::OtherPaySession other(*engine, tillDevices);
             EXPECT_EQ(tenders::OtherPaySession::Result::Settled, other.confirm());
             return engine->bill().header().billNo;
         },
         {0, "", 4, 100, 0, 0, 0}},
    };
    addCoupon(store, QStringLiteral("C1"), 50, 0);
    addCoupon(store, QStringLiteral("C2"), 50, 0);
    int goods = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->newBill();
        engine->clearLines();
        ringUp(100, goods++);
        // Stale figures of no dialog of this settlement.
        engine->bill().header().cardAmount3 = hv::Money::fromDouble(7);
        auto s = charge();
        c.firstAttempt(*s);
        // The number is read before settling, and a settle that returns a non-empty number
        // overrides it.
        QString billNo = engine->bill().header().billNo;
        if (const QString savedAs = c.settle(s); !savedAs.isEmpty())
            billNo = savedAs;
        const auto column = [&](const char* name) { return saved(QString::fromLatin1(name), billNo); };
        EXPECT_DOUBLE_EQ(c.saved.cash, column("CashAmount").toDouble());
        EXPECT_EQ(QString::fromLatin1(c.saved.cardNo), column("CardNo").toString());
        EXPECT_EQ(c.saved.payTypeId, column("PayTypeId").toInt());
        EXPECT_DOUBLE_EQ(c.saved.card, column("CardAmount1").toDouble());
        EXPECT_DOUBLE_EQ(c.saved.coupons, column("CardAmount2").toDouble());
        EXPECT_DOUBLE_EQ(c.saved.storedValue, column("CardAmount3").toDouble());
        EXPECT_DOUBLE_EQ(c.saved.change, column("ChangeAmount").toDouble());
    }
    // Only the coupons of the saved coupon payment are closed.
    EXPECT_EQ(1, couponEnd(QStringLiteral("C1")));
    EXPECT_EQ(0, couponEnd(QStringLiteral("C2")));
}

TEST_F(TenderFixture, CancelledTenderDialogsChangeNothing)
{
    ringUp(100);
    // A handler that returns false stands for a cancelled dialog, even after an amount was typed.
    tenderDialogs.creditCard.push_back([](tenders::CreditCardSession& c) {
        c.cardAmountText = QStringLiteral("80");
        return false;
    });
    tenderDialogs.ticketPay.push_back([](tenders::TicketPaySession& t) {
        t.couponText = QStringLiteral("0");
        t.enterCouponText();
        t.amountText = QStringLiteral("30");
        return false;
    });
    auto s = charge();
    EXPECT_FALSE(s->bankCard());
    EXPECT_FALSE(s->coupons());
    const auto& h = engine->bill().header();
    // Neither dialog posted anything: there is no pay type, no card or coupon amount and no card
    // number.
    EXPECT_EQ(0, h.payTypeId.value_or(0));
    EXPECT_DOUBLE_EQ(0, h.cardAmount1.toDouble());
    EXPECT_DOUBLE_EQ(0, h.cardAmount2.toDouble());
    EXPECT_TRUE(h.cardNo.isEmpty());
    EXPECT_FALSE(s->saved());
}

TEST_F(TenderFixture, FreeBillSavesWithoutPayment)
{
    // A bill with memo 免单 or 挂单 saves on settle, even with a paid text that is no number and a
    // card amount of 30 already posted. Every tender column saves 0, while RealAmount keeps 100.
    for (const QString& memo : {QStringLiteral("免单"), QStringLiteral("挂单")}) {
        engine->newBill();
        engine->clearLines();
        ringUp(100, memo == u"免单" ? 1 : 2);
        engine->bill().header().memo = memo;
        engine->bill().header().cardAmount1 = hv::Money::fromDouble(30);
        const QString billNo = engine->bill().header().billNo;
        auto s = charge();
        s->paidText = QStringLiteral("not a number");
        ASSERT_TRUE(s->settle());
        EXPECT_TRUE(prompter.texts().isEmpty());
        EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("RealAmount"), billNo).toDouble());
        for (const char* column : {"CashAmount", "CardAmount1", "CardAmount2", "CardAmount3", "ChangeAmount"})
            EXPECT_DOUBLE_EQ(0, saved(QString::fromLatin1(column), billNo).toDouble()) << column;
        engine->bill().header().memo.clear();
    }
}

TEST_F(TenderFixture, EscBeforeSavingThenSettleAgainStartsFromResetTenders)
{
    ringUp(100);
    // With a limit of 5 the card payment's change of 10 is refused, which leaves the card's
    // figures on the bill.
    option(QStringLiteral("HintAmount"), QStringLiteral("5"));
    tenderDialogs.creditCard.push_back([](tenders::CreditCardSession& c) {
        c.cardAmountText = QStringLiteral("80");
        c.cashText = QStringLiteral("30");
        return c.confirm();
    });
    const QString billNo = engine->bill().header().billNo;
    {
        auto s = charge();
        EXPECT_FALSE(s->bankCard()); // change 10 is not below 5
        EXPECT_EQ(QStringList{kLimitPrefix + QStringLiteral("5")}, prompter.texts());
    } // Esc: the dialog goes, the bill stays open with what the card dialog posted
    EXPECT_EQ(1, engine->bill().header().payTypeId.value_or(0));
    EXPECT_EQ(billNo, engine->bill().header().billNo);
    EXPECT_EQ(1, lineCount());

    prompter.clear();
    // prepareSettlement accepts the bill and resets its posted tenders, so the cash settle that
    // follows saves PayTypeId 0 and the whole 100 as cash.
    ASSERT_EQ(QString(), engine->prepareSettlement());
    EXPECT_EQ(0, engine->bill().header().payTypeId.value_or(0));
    EXPECT_DOUBLE_EQ(0, engine->bill().header().cardAmount1.toDouble());
    auto s = charge();
    ASSERT_TRUE(s->settle());
    EXPECT_EQ(0, saved(QStringLiteral("PayTypeId"), billNo).toInt());
    EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("CashAmount"), billNo).toDouble());
}

TEST_F(TenderFixture, PreparationRefusesAnEmptyBill)
{
    const QString billNo = engine->bill().header().billNo;
    // The tenders posted before preparation show that a refused preparation resets nothing, unlike
    // the accepted one in the Esc test, which zeroes them.
    engine->bill().header().cashAmount = hv::Money::fromDouble(9);
    EXPECT_EQ(QStringLiteral("空单不能收款！"), engine->prepareSettlement());
    EXPECT_EQ(billNo, engine->bill().header().billNo) << "a refused bill keeps its number";
    EXPECT_DOUBLE_EQ(9, engine->bill().header().cashAmount.toDouble()) << "and its tenders";
}

TEST_F(TenderFixture, FailedSaveKeepsTheDialogOpenAndUnsaved)
{
    ringUp(100);
    const QString billNo = engine->bill().header().billNo;
    // A bill of this number is already in the store.
    store.exec(QStringLiteral("insert into PosBill(BillNo,RealAmount) values(:B,1)"), {{QStringLiteral("B"), billNo}});
    auto s = charge();
    EXPECT_FALSE(s->settle());
    EXPECT_FALSE(s->saved());
    EXPECT_FALSE(s->outcome().settled);
    // The save failure tells two messages in order: the duplicate-number text, then the generic
    // save error with the error title and icon. No wait follows, since nothing was saved.
    ASSERT_EQ(2u, prompter.shown().size());
    EXPECT_EQ(cashier::kSaveDuplicateText, prompter.shown()[0].text);
    EXPECT_EQ(QStringLiteral("保存数据失败！"), prompter.shown()[1].text);
    EXPECT_EQ(hv::kTitleError, prompter.shown()[1].title);
    EXPECT_EQ(hv::Icon::Error, prompter.shown()[1].icon);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(TenderFixture, PrintFlagAndPrinterDecideBetweenPrintingAndWaiting)
{
    // PrintMode is not set, so an attempted print shows its own message.
    const QString noMode = QStringLiteral("没有设置小票打印方式！");
    // Printer option "有" with the flag on attempts a print, which here fails on the missing
    // PrintMode and does not wait. With the flag off, "无" or an empty option, printing is skipped
    // and the till waits 500 instead.
    const struct {
        const char* printer;
        bool flag;
        QStringList told;     // the attempted print tells it has no mode
        std::vector<int> pauses; // a sale without a receipt waits instead
    } cases[] = {
        {"有", true, {noMode}, {}},
        {"有", false, {}, {500}},
        {"无", true, {}, {500}},
        {"", true, {}, {500}},
    };
    int goods = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + (c.flag ? " on" : " off"));
        option(QStringLiteral("Printer"), QString::fromUtf8(c.printer));
        engine->newBill();
        engine->clearLines();
        ringUp(10, goods++);
        pauses.clear();
        prompter.clear();
        auto s = charge();
        if (!c.flag)
            s->togglePrint();
        ASSERT_TRUE(s->settle());
        EXPECT_EQ(c.told, prompter.texts());
        EXPECT_EQ(c.pauses, pauses);
    }
}

TEST_F(TenderFixture, ReceiptFiguresComeFromTheBillAndTheTill)
{
    ringUp(12.5);
    till.salesmanCode = QStringLiteral("S1");
    till.salesmanName = QStringLiteral("张三");
    till.digit = 3;
    engine->bill().header().insiderCode = QStringLiteral("VIP01");
    engine->member().cardNo = QStringLiteral("VIP01");
    engine->member().cardKind = cashier::MemberCardKind::StoredValue;
    engine->member().balance = hv::Money::fromDouble(88.8);
    engine->member().points = hv::Money::fromDouble(12);
    // Totals are computed after the member and insider code are set; ReceiptContextOf then reads
    // the member figures from the engine and the salesman and digits from the till.
    engine->computeBillTotals();
    const auto c = tenders::ReceiptContextOf(*engine);
    // Cashier code 007 is not set in this test, so it comes from the fixture.
    EXPECT_EQ(QStringLiteral("007"), c.cashierCode);
    EXPECT_DOUBLE_EQ(1, c.totalQuantity);
    EXPECT_EQ(QStringLiteral("VIP01"), c.memberCardNo);
    EXPECT_TRUE(c.isStoredValueCard);
    EXPECT_EQ(hv::Money::fromDouble(88.8), c.cardBalance);
    EXPECT_EQ(hv::Money::fromDouble(12), c.memberPoints);
    EXPECT_EQ(QStringLiteral("S1"), c.salesmanCode);
    EXPECT_EQ(QStringLiteral("张三"), c.salesmanName);
    EXPECT_EQ(3, c.priceDigits); // receipt prices print with the till's Digit
    // A stored-value member card makes the bill pay from stored value.
    EXPECT_TRUE(tenders::PaysFromStoredValue(*engine));
    const auto lines = tenders::ReceiptLinesOf(engine->bill().lines());
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(QStringLiteral("面包"), lines[0].name);
    EXPECT_EQ(QStringLiteral("G1"), lines[0].code);
    EXPECT_EQ(hv::Money::fromDouble(100), lines[0].discount);
    EXPECT_EQ(hv::Money::fromDouble(12.5), lines[0].amount);
}
