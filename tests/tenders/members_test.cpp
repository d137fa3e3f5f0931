// The member dialog, its tools and the stored-value payment on the local store (offline sale).
#include "MemberFixture.h"

#include "Upload.h"

TEST_F(MemberRules, OfflineAcceptanceRefusesInOrderAndSetsTheDiscountMode)
{
    checkAcceptance();
}

TEST_F(MemberFixture, SwipeCheckRefusesANumberTypedByHand)
{
    // Setting VIPInput to the value checked below turns on swipe-only entry, so a card number
    // typed by hand too slowly is refused.
    option(QStringLiteral("VIPInput"), QStringLiteral("是"));
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"));
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("77")}});
    // Each case types a card number, advances ms by msToEnter before Enter, and advances it by
    // msToAccept more only if a password step follows.
    const struct {
        const char* card;
        qint64 msToEnter;   // from the first key to Enter in the card field
        qint64 msToAccept;  // then to the acceptance (the password typed meanwhile)
        bool accepted;
    } cases[] = {
        {"M1", 150, 0, true},    // 15 ticks of 10 ms
        {"M1", 160, 0, false},   // 16 ticks
        {"M1", 5000000, 0, false}, // the counter stops at 10000 and still refuses
        {"S1", 100, 9000, true}, // the password takes its time: the count stopped at Enter
        {"S1", 200, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.card) + " " + std::to_string(c.msToEnter));
        // The member and the prompts are reset for each case so that an earlier acceptance or
        // refusal cannot carry into the next one.
        engine->member().reset();
        prompter.clear();
        auto s = memberSession();
        EXPECT_TRUE(s->swipeOnly());
        typeCard(*s, QString::fromLatin1(c.card));
        ms += c.msToEnter;
        // S1 has a password, so enterCard moves focus to the password field. Time spent there is
        // not counted, because the typing count stopped at Enter.
        if (s->enterCard() == tenders::MemberSession::Focus::Password) {
            ms += c.msToAccept;
            s->passwordText = QStringLiteral("77");
            s->enterPassword();
        }
        EXPECT_EQ(c.accepted, s->accepted());
        // An accepted card prompts nothing. A refused one prompts exactly one message, the refusal
        // of a hand-typed number.
        EXPECT_EQ(c.accepted ? QStringList{} : QStringList{QStringLiteral("不能用手工输入会员卡号！")}, prompter.texts());
        if (!c.accepted)
            EXPECT_TRUE(s->cardText.isEmpty()) << "the next swipe starts in an empty field";
    }
    // A number read from an IC card never counts as typed.
    prompter.clear();
    auto s = memberSession();
    typeCard(*s, QStringLiteral("X"));
    ms += 100000;
    s->cardRead(QStringLiteral("M1"), hv::Money::fromDouble(12.5));
    EXPECT_TRUE(s->accepted());
    EXPECT_EQ(hv::Money::fromDouble(12.5), engine->member().balance);
}

TEST_F(MemberFixture, WithoutVipInputTheNumberMayBeTypedSlowly)
{
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"));
    auto s = memberSession();
    // Without the VIPInput option, swipe-only is off, so a full minute between typing and Enter is
    // still accepted.
    EXPECT_FALSE(s->swipeOnly());
    typeCard(*s, QStringLiteral("M1"));
    ms += 60000;
    s->enterCard();
    EXPECT_TRUE(s->accepted());
}

TEST_F(MemberFixture, AcceptedMemberRepricesTheBillAndANewBillForgetsIt)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 10);
    // A discount of 90.0 reprices the 10.00 line to 10 × 90 / 100 = 9.00 once the member is
    // applied.
    addCard(QStringLiteral("F1"), QStringLiteral("普通卡"), QStringLiteral("折扣卡"), {{QStringLiteral("Discount"), 90.0}});
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    ASSERT_TRUE(attach(QStringLiteral("F1")));
    EXPECT_TRUE(engine->applyMember());
    EXPECT_EQ(QStringLiteral("F1"), engine->bill().header().insiderCode);
    EXPECT_EQ(hv::Money::fromDouble(9), line(0).amount);
    // newBill must drop both the member and its discount mode, or the next customer would inherit
    // the price.
    engine->newBill();
    EXPECT_FALSE(engine->member().isSet());
    EXPECT_EQ(cashier::MemberDiscount::None, engine->member().discountMode);
}

TEST_F(MemberFixture, DeductionsNeedACardTheRightAndTheBackOffice)
{
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"), {{QStringLiteral("UsedCount"), 8.0}});
    auto s = memberSession();
    // Deducting before any card is entered prompts for the card number with an empty title and
    // goes no further.
    s->deductPoints();
    EXPECT_EQ(QStringList{QStringLiteral("请输入会员卡号！")}, prompter.texts());
    EXPECT_EQ(QString(), prompter.shown().back().title);
    typeCard(*s, QStringLiteral("M1"));
    s->enterCard();
    prompter.clear();
    // The host answers no to the admin check, so the deduction is refused for lack of the right
    // before anything is changed.
    host.adminAnswers.push_back(false);
    s->deductSpending();
    EXPECT_EQ(QStringList{QStringLiteral("你没有该项权限！")}, prompter.texts());
    // Offline there is no back office to change.
    grantRight(10);
    prompter.clear();
    prompter.answerInput(QStringLiteral("3"));
    s->deductPoints();
    ASSERT_EQ(1, prompter.texts().size());
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("冲减积分失败！原因："))) << prompter.texts()[0].toStdString();
    EXPECT_EQ(8, cardValue(store, QStringLiteral("UsedCount"), QStringLiteral("M1")).toInt());
}

TEST_F(MemberFixture, StoredValueMovesOnceOffline)
{
    checkStoredValueMovesOnce();
}

TEST_F(MemberFixture, OfflineStoredValueSaleLowersTheTillsCopyOfTheBalance)
{
    // An empty password lets the stored-value dialog open without a password step. The card holds
    // 30 against a due of 50.
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 30.0}});
    ringUp(50);
    ASSERT_TRUE(attach(QStringLiteral("S1")));
    const QString billNo = engine->bill().header().billNo;
    auto s = storedValue();
    // The card part starts at the smaller of balance and due, min(30, 50) = 30, and the cash
    // starts at zero.
    EXPECT_EQ(QStringLiteral("30.00"), s->cardPartText);
    EXPECT_EQ(QStringLiteral("30.00"), s->balanceText);
    EXPECT_EQ(QStringLiteral("0.00"), s->cashText);
    prompter.clear();
    // With 30 on the card and no cash, the total is below the due of 50, so confirm refuses and
    // saves nothing.
    EXPECT_FALSE(s->confirm());
    EXPECT_EQ(QStringList{QStringLiteral("输入金额小于应收金额！")}, prompter.texts());
    EXPECT_EQ(QString(), prompter.shown().back().title);
    s->cashText = QStringLiteral("20");
    // Cash of 20 makes 30 + 20 = 50. Focus moves to Ok, and the card part is left at 30.
    EXPECT_EQ(tenders::StoredValueSession::Focus::Ok, s->enterCash());
    EXPECT_EQ(QStringLiteral("30.00"), s->cardPartText);
    prompter.clear();
    ASSERT_TRUE(s->confirm()) << prompter.texts().join(u'|').toStdString();
    // The bill records the card share as CardAmount3 and the cash share as CashAmount, plus the
    // member number.
    EXPECT_DOUBLE_EQ(30, saved(QStringLiteral("CardAmount3"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(20, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_EQ(QStringLiteral("S1"), saved(QStringLiteral("InsiderCode"), billNo).toString());
    // The member balance is now 30 − 30 = 0, and the store's Amount for S1 is lowered to the same
    // value.
    EXPECT_TRUE(engine->member().balance.isZero()) << "the receipt shows the balance after the sale";
    EXPECT_DOUBLE_EQ(0, cardValue(store, QStringLiteral("Amount"), QStringLiteral("S1")).toDouble())
        << "the till's copy goes with its own sales until the next download";
    // The outcome counts the full 50 as paid with no change, since card plus cash equals the due
    // exactly.
    const auto o = s->outcome();
    EXPECT_TRUE(o.settled);
    EXPECT_EQ(hv::Money::fromDouble(50), o.paid);
    EXPECT_TRUE(o.change.isZero());
}

TEST_F(MemberFixture, StoredValueFieldsRefuseWhatTheBalanceOrTheDueDoNotAllow)
{
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 80.0}});
    ringUp(50);
    ASSERT_TRUE(attach(QStringLiteral("S1")));
    auto s = storedValue();
    // With 80 on the card and a due of 50, the card part starts at the due: min(80, 50) = 50.
    EXPECT_EQ(QStringLiteral("50.00"), s->cardPartText);
    const struct {
        const char* cardPart;
        const char* cash;
        bool enterCash;
        const char* told;
    } cases[] = {
        {"90", "0", false, "卡内余额不够！"},
        {"60", "0", false, "支付金额不能大于应收金额！"},
        {"50", "abc", true, "输入的金额不是数值！"},
        {"50", "60", true, "数值超出了允许范围！"}, // more cash than the due would credit the card
        {"50", "-5", true, "数值超出了允许范围！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cardPart + std::string(" ") + c.cash);
        prompter.clear();
        s->cardPartText = QString::fromLatin1(c.cardPart);
        s->cashText = QString::fromLatin1(c.cash);
        if (c.enterCash)
            EXPECT_EQ(tenders::StoredValueSession::Focus::Cash, s->enterCash());
        else
            EXPECT_EQ(tenders::StoredValueSession::Focus::CardPart, s->enterCardPart());
        EXPECT_EQ(QStringList{QString::fromUtf8(c.told)}, prompter.texts());
    }
    // None of the refused inputs may reach the store as a bill.
    EXPECT_EQ(0, savedBills());
}

// The till's commands route a stored-value member to the stored-value payment
// and the member dialog to the member dialogs.
class ScriptedSettlement : public tenders::SettlementDialogs, public tenders::MemberDialogs {
public:
    std::function<bool(tenders::MemberSession&)> member;
    std::function<void(tenders::StoredValueSession&)> storedValue;
    // Counts how often the charge dialog opens, so a test can check that a stored-value member
    // never reaches it.
    int charges = 0;
    bool showCreditCard(tenders::CreditCardSession&) override { return false; }
    bool showTicketPay(tenders::TicketPaySession&) override { return false; }
    void showCharge(tenders::ChargeSession&) override { ++charges; }
    void showOtherPay(tenders::OtherPaySession&) override {}
    bool showOptions(tenders::OptionsSession&) override { return false; }
    bool showMember(tenders::MemberSession& s) override { return member(s); }
    void showStoredValuePay(tenders::StoredValueSession& s) override { storedValue(s); }
    std::function<void(tenders::SpendingQuerySession&)> spending;
    std::function<void(tenders::MemberEditorSession&)> editor;
    void showSpendingQuery(tenders::SpendingQuerySession& s) override { spending(s); }
    void showMemberEditor(tenders::MemberEditorSession& s) override { editor(s); }
};

TEST_F(MemberFixture, TillCommandsOpenTheMemberDialogAndPayStoredValueFromTheCard)
{
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 100.0}});
    ScriptedSettlement dialogs;
    till::TillCommands commands(*engine, host, dialogs, tillDevices);
    prompter.clear();
    // Until memberDialogs is set, the member command is refused with kNotProvided as its only
    // prompt.
    EXPECT_FALSE(commands.memberDialog());
    EXPECT_EQ(QStringList{cashier::CommandServices::kNotProvided}, prompter.texts());
    commands.memberDialogs = &dialogs;
    // The scripted member dialog enters S1 as if typed and confirms, which attaches the
    // stored-value member to the bill.
    dialogs.member = [](tenders::MemberSession& s) {
        s.cardText = QStringLiteral("S1");
        s.enterCard();
        return true;
    };
    EXPECT_TRUE(commands.memberDialog());
    ringUp(40);
    bool opened = false;
    // For a due of 40 against a balance of 100, the card part starts at 40, and confirming settles
    // the bill from the card alone.
    dialogs.storedValue = [&](tenders::StoredValueSession& s) {
        opened = true;
        EXPECT_EQ(QStringLiteral("40.00"), s.cardPartText);
        EXPECT_TRUE(s.confirm());
    };
    // Because the attached member is a stored-value card, settle opens the stored-value payment
    // instead of the charge dialog, as charges staying 0 shows.
    const cashier::SettleOutcome o = commands.settle(QStringLiteral("1"));
    EXPECT_TRUE(opened);
    EXPECT_EQ(0, dialogs.charges);
    EXPECT_TRUE(o.settled);
    EXPECT_EQ(hv::Money::fromDouble(40), o.due);
}

TEST_F(MemberFixture, SpendingQueryShowsTheCardsTotalAndTheOtherCommandsStayUnprovided)
{
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"), {{QStringLiteral("TotalAmount"), 123.4}});
    ScriptedSettlement dialogs;
    till::TillCommands commands(*engine, host, dialogs, tillDevices);
    commands.memberDialogs = &dialogs;
    bool shown = false;
    dialogs.spending = [&](tenders::SpendingQuerySession& s) {
        shown = true;
        // The surrounding spaces do not stop the lookup, so the number is trimmed before the
        // search.
        s.cardText = QStringLiteral(" M1 ");
        s.enter();
        EXPECT_EQ(QStringLiteral("123.40"), s.totalText);
        // An unknown number, a text full of quotes and an empty field find nothing, and the total
        // from the earlier lookup is left shown.
        for (const char* text : {"NOPE", "M1' or '1'='1", ""}) {
            s.cardText = QString::fromLatin1(text);
            s.enter();
            EXPECT_EQ(QStringLiteral("123.40"), s.totalText) << text;
        }
    };
    prompter.clear();
    // The code "32/" opens the spending query. "38/" is not provided and prompts kNotProvided, the
    // only prompt recorded in this test.
    commands.other(QStringLiteral("32/"));
    EXPECT_TRUE(shown);
    commands.other(QStringLiteral("38/"));
    EXPECT_EQ(QStringList{cashier::CommandServices::kNotProvided}, prompter.texts());
}

TEST_F(MemberFixture, IcCardIsDebitedWithTheSaveAndNeverPaysABillItsDebitFailed)
{
    // The IC card holds 5000 fen and the due is 12.34, so a successful debit leaves 5000 − 1234 =
    // 3766 fen.
    icMemberSale(QStringLiteral("S1"), 5000, 12.34);
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    auto s = storedValue();
    ASSERT_TRUE(s->confirm()) << prompter.texts().join(u'|').toStdString();
    qint64 fen = 0;
    EXPECT_EQ(QStringLiteral("S1"), icRead(&fen));
    EXPECT_EQ(3766, fen);
    EXPECT_DOUBLE_EQ(12.34, saved(QStringLiteral("CardAmount3"), billNo).toDouble());
    // After a successful save the debit is settled, so no IC journal entry remains.
    EXPECT_FALSE(journalExists());

    // The reader refuses the debit: nothing is saved and the card is as it was.
    const struct {
        const char* fail;   // TAVMO_IC_FAIL
        bool otherCard;     // the card on the reader carries another number
        const char* reason;
    } refusals[] = {
        {"rf_write", false, "写IC卡数据失败！"},
        {"rf_card", false, "没有找到卡！"},
        {nullptr, true, "读卡器上的IC卡不是会员卡S1！"},
    };
    int goods = 2;
    // The S1 image is kept so that each refusal case can restore the card, whatever it wrote to
    // the reader.
    const QByteArray s1 = cardImage();
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.reason);
        engine->newBill();
        engine->clearLines();
        // Each round rings up a fresh goods number on a new, empty bill, so no line from the
        // earlier bill remains.
        ringUp(10, goods++);
        ASSERT_TRUE(attach(QStringLiteral("S1")));
        if (r.otherCard) {
            putCardImage(factoryM1());
            // A factory blank is issued as S2, and issueCard returns an empty string on success,
            // leaving a different card on the reader.
            ASSERT_EQ(QString(), tenders::IcCard(folder.path(), tenders::IcSettings::read(link->iniPath())).issueCard(QStringLiteral("S2")));
        }
        if (r.fail)
            qputenv("TAVMO_IC_FAIL", r.fail);
        const QString refused = engine->bill().header().billNo;
        prompter.clear();
        auto again = storedValue();
        EXPECT_FALSE(again->confirm());
        // The failure variable is cleared right after confirm, so the reads below see a working
        // reader.
        qunsetenv("TAVMO_IC_FAIL");
        // A refused debit yields two prompts: the save failure with the reader's reason, then the
        // general failure to save data.
        EXPECT_EQ((QStringList{QStringLiteral("单据保存失败！原因：") + QString::fromUtf8(r.reason), QStringLiteral("保存数据失败！")}),
                  prompter.texts());
        EXPECT_FALSE(saved(QStringLiteral("BillNo"), refused).isValid());
        EXPECT_FALSE(journalExists());
        // On every refusal the card keeps its earlier 3766 fen, or S2 keeps its 0. No bill and no
        // journal entry are left behind.
        if (!r.otherCard) {
            EXPECT_EQ(QStringLiteral("S1"), icRead(&fen));
            EXPECT_EQ(3766, fen);
        } else {
            EXPECT_EQ(QStringLiteral("S2"), icRead(&fen));
            EXPECT_EQ(0, fen);
        }
        putCardImage(s1);
    }
}

TEST_F(MemberFixture, ATillStoppedBetweenDebitAndSaveGivesTheAmountBackAtItsNextStart)
{
    // The till stops after the card was debited, before the bill is committed.
    sellOnAStoppingTill(true);
    icMemberSale(QStringLiteral("S1"), 5000, 20);
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    // The stored-value tender of 20 is set on the header directly, so saveBill itself performs the
    // IC debit.
    cashier::BillTenders t;
    t.storedValue = hv::Money::fromDouble(20);
    engine->bill().header().setTenders(t);
    prompter.clear();
    // The debit of 2000 fen has happened (5000 → 3000), but the save fails, so the journal keeps
    // the promise of a refund.
    EXPECT_EQ(cashier::SaveResult::Failed, engine->saveBill(cashier::SaveMode::TillSale));
    qint64 fen = 0;
    icRead(&fen);
    EXPECT_EQ(3000, fen);
    EXPECT_TRUE(journalExists());
    EXPECT_FALSE(saved(QStringLiteral("BillNo"), billNo).isValid());

    // Next start without the card on the reader: it stays to do.
    const QByteArray image = cardImage();
    // Removing card.img takes the card off the reader. The refund cannot be made, so the journal
    // stays and the cashier is told that 20.00 was debited.
    QFile::remove(folder.file(QStringLiteral("card.img")));
    prompter.clear();
    tenders::FinishIcDebits(*env);
    EXPECT_TRUE(journalExists());
    ASSERT_EQ(1, prompter.texts().size());
    EXPECT_TRUE(prompter.texts()[0].contains(QStringLiteral("已扣款20.00元"))) << prompter.texts()[0].toStdString();
    // With the card back: the amount returns once.
    putCardImage(image);
    prompter.clear();
    // With the card back, the 2000 fen are credited, the unsaved bill is named, and the journal is
    // removed.
    tenders::FinishIcDebits(*env);
    EXPECT_EQ(QStringList{QStringLiteral("单据") + billNo + QStringLiteral("未保存，会员卡S1的扣款已退回。")}, prompter.texts());
    EXPECT_FALSE(journalExists());
    icRead(&fen);
    EXPECT_EQ(5000, fen);
    prompter.clear();
    // A third start finds nothing to settle. It prompts nothing and credits nothing more, so the
    // refund happens only once.
    tenders::FinishIcDebits(*env);
    EXPECT_TRUE(prompter.texts().isEmpty());
    icRead(&fen);
    EXPECT_EQ(5000, fen);
}

TEST_F(MemberFixture, ATillStoppedAfterTheSaveKeepsTheDebitAtItsNextStart)
{
    sellOnAStoppingTill(false);
    icMemberSale(QStringLiteral("S1"), 5000, 20);
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    cashier::BillTenders t;
    t.storedValue = hv::Money::fromDouble(20);
    engine->bill().header().setTenders(t);
    // Saved, and the till stops before the journal is closed.
    ASSERT_EQ(cashier::SaveResult::SavedLocally, engine->saveBill(cashier::SaveMode::TillSale));
    EXPECT_TRUE(journalExists());
    prompter.clear();
    tenders::FinishIcDebits(*env);
    EXPECT_TRUE(prompter.texts().isEmpty());
    EXPECT_FALSE(journalExists());
    qint64 fen = 0;
    icRead(&fen);
    EXPECT_EQ(3000, fen);
    EXPECT_TRUE(saved(QStringLiteral("BillNo"), billNo).isValid());
}

// The IC journal keeps every debit not yet settled, each until its card is
// credited or its bill found: a later sale never overwrites a promised refund.
TEST_F(MemberFixture, TheIcJournalKeepsEveryUnsettledDebitUntilItIsSettled)
{
    TestReader& r = playReader();
    icMemberSale(QStringLiteral("S1"), 5000, 20);
    ASSERT_FALSE(HasFatalFailure());
    // Collects the bill numbers of the journal's "BillNo=" lines, dropping that 7-character
    // prefix. A missing journal gives an empty list.
    const auto journalBills = [this] {
        QFile f(folder.file(tenders::kIcJournalFile));
        QStringList bills;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("BillNo="))
                    bills << QString::fromUtf8(line.mid(7)).trimmed();
        return bills;
    };
    const struct {
        double due;
        bool stopsAfterDebit; // and the card is off the reader when the till would give it back
        // The journal after each case: a bill stopped at 20 → [first], a bill saved at 10 → still
        // [first], a bill stopped at 5 → [first, third].
        int journalAfter;     // entries: the first n of the stopped bills
    } cases[] = {
        {20, true, 1},
        {10, false, 1},
        {5, true, 2},
    };
    QStringList stopped;
    int goods = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.due);
        // The first case reuses the due-20 bill set up by icMemberSale. Later cases start a new
        // bill with a fresh goods number.
        if (c.due != 20) {
            engine->newBill();
            engine->clearLines();
            ringUp(c.due, goods++);
            ASSERT_TRUE(attach(QStringLiteral("S1")));
        }
        const QString billNo = engine->bill().header().billNo;
        QByteArray cardAfterDebit;
        if (c.stopsAfterDebit) {
            // The hook debits the card, keeps its image, takes it off the reader and throws. This
            // leaves a debit that cannot be given back immediately.
            r.onDebit = [&](const cashier::BillHeader& h) {
                r.card.debit(h);
                cardAfterDebit = cardImage();
                QFile::remove(folder.file(QStringLiteral("card.img")));
                throw std::runtime_error("stopped");
            };
            stopped << billNo;
        }
        prompter.clear();
        auto s = storedValue();
        EXPECT_EQ(!c.stopsAfterDebit, s->confirm()) << prompter.texts().join(u'|').toStdString();
        r.onDebit = nullptr;
        if (c.stopsAfterDebit) {
            EXPECT_TRUE(prompter.texts().join(u'|').contains(QStringLiteral("下次启动时退回")))
                << prompter.texts().join(u'|').toStdString();
            // The debited image is put back on the reader so that the next sale sees the lowered
            // balance.
            putCardImage(cardAfterDebit);
        }
        EXPECT_EQ(stopped.mid(0, c.journalAfter), journalBills());
    }
    // The journal must be readable and writable by its owner only, with no group or other bits
    // set.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(folder.file(tenders::kIcJournalFile)) & others) << "owner-only";
    qint64 fen = 0;
    icRead(&fen);
    // All three debits stand for now: 5000 − 2000 − 1000 − 500 = 1500 fen.
    EXPECT_EQ(5000 - 2000 - 1000 - 500, fen);

    // The next start gives back both, once.
    prompter.clear();
    tenders::FinishIcDebits(*env);
    // Both stopped bills are credited, the later one first. The balance becomes 1500 + 500 + 2000
    // = 4000, so only the saved 10.00 sale stays debited.
    EXPECT_EQ((QStringList{QStringLiteral("单据") + stopped[1] + QStringLiteral("未保存，会员卡S1的扣款已退回。"),
                           QStringLiteral("单据") + stopped[0] + QStringLiteral("未保存，会员卡S1的扣款已退回。")}),
              prompter.texts());
    icRead(&fen);
    EXPECT_EQ(5000 - 1000, fen);
    EXPECT_FALSE(journalExists());
    prompter.clear();
    // A second start finds the journal gone and changes neither the prompts nor the balance.
    tenders::FinishIcDebits(*env);
    EXPECT_TRUE(prompter.texts().isEmpty());
    icRead(&fen);
    EXPECT_EQ(5000 - 1000, fen);
}

TEST_F(MemberFixture, RecalledMemberIsTheCardNowOffline)
{
    checkRecalledMemberIsTheCardNow();
}

// What was read from an IC card belongs to that card only: another number
// typed afterwards is looked up as typed, with its own balance and the swipe check.
TEST_F(MemberFixture, ANumberTypedAfterAnIcCardReadForgetsWhatTheCardCarried)
{
    // Both cards hold 7 in the store, so a balance of 50 can only come from the IC read.
    for (const char* no : {"S1", "S2"})
        addCard(QString::fromLatin1(no), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 7.0}});
    const struct {
        const char* typed; // after the card S1 holding 50.00 was read; nullptr: nothing typed
        bool swipeOnly;    // VIPInput "是", the number typed slowly by hand
        const char* told;
        double balance;    // of the member accepted
    } cases[] = {
        {nullptr, false, nullptr, 50},
        {"S2", false, nullptr, 7},
        {"S1", false, nullptr, 50}, // the card's own number again
        {"S2", true, "不能用手工输入会员卡号！", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "read only");
        // VIPInput is set per case because the last case needs swipe-only on while the others need
        // it off.
        option(QStringLiteral("VIPInput"), c.swipeOnly ? hv::kYes : hv::kNo);
        engine->member().reset();
        auto s = memberSession();
        prompter.clear();
        // Each case starts from S1 read off the card with 50.00, which is accepted at once.
        s->cardRead(QStringLiteral("S1"), hv::Money::fromDouble(50));
        ASSERT_TRUE(s->accepted());
        EXPECT_EQ(hv::Money::fromDouble(50), engine->member().balance);
        if (c.typed) {
            s->cardText.clear();
            typeCard(*s, QString::fromLatin1(c.typed));
            // A second of typing counts as hand entry. Under swipe-only it is refused, so the
            // member read from the card, with its 50, stays.
            ms += 1000;
            s->enterCard();
        }
        EXPECT_EQ(c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList{}, prompter.texts());
        EXPECT_EQ(hv::Money::fromDouble(c.balance), engine->member().balance);
        // The shown balance is checked only when nothing was refused, since a refusal leaves the
        // dialog as the read left it.
        if (!c.told)
            EXPECT_EQ(hv::Money::fromDouble(c.balance), s->shownBalance());
    }
}
