// Members on the back office (embedded and PostgreSQL): acceptance, the
// deductions, the stored-value payment's guarded debit and its upload.
#include "MemberFixture.h"

#include "Upload.h"

#include <QFile>

namespace {

// Adds a live back office to a member fixture. Base supplies the fixture; testenv::OnBackOffice
// supplies kind() and onPostgres().
template <class Base>
class OnBackOffice : public Base, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // An ASSERT inside Base::SetUp returns only from that function, so this check stops the
        // setup from going on after a fatal failure.
        ASSERT_FALSE(this->HasFatalFailure());
        REQUIRE_BACK_OFFICE(kind());
        // The test parameter chooses PostgreSQL or the embedded back office.
        this->goOnline(onPostgres() ? SaleFixture::Backend::PostgreSQL : SaleFixture::Backend::Embedded);
        // Each test then starts online, so the member calls go to the back office.
        ASSERT_TRUE(this->link->isOnline());
    }
};

} // namespace

class OnlineMemberRules : public OnBackOffice<MemberRules> {};
class OnlineMembers : public OnBackOffice<MemberFixture> {};
TAVMO_ON_BACK_OFFICES(OnlineMemberRules);
TAVMO_ON_BACK_OFFICES(OnlineMembers);

TEST_P(OnlineMemberRules, AcceptanceRefusesInOrderAndSetsTheDiscountMode)
{
    checkAcceptance();
    // A member given a birthday present today (a bill with a line at price 0) is told so too.
    const hv::Db& server = link->server();
    // Saves a bill for V302 dated at midnight of the business day, with a line at price 0, which
    // the acceptance check treats as a birthday present.
    server.exec(QStringLiteral("insert into PosBill(BillNo,BillDate,InsiderCode) values('X1',:D,'V302')"),
                {{QStringLiteral("D"), QDateTime(link->businessTime().date(), QTime(0, 0))}});
    server.exec(QStringLiteral("insert into PosDetail(BillNo,OrderId,GoodsId,Price) values('X1',1,1,0)"));
    prompter.clear();
    EXPECT_TRUE(attach(QStringLiteral("V302")));
    // Both messages appear, in this order.
    EXPECT_EQ((QStringList{QStringLiteral("该会员今天生日"), QStringLiteral("该会员今天已赠送生日礼物")}), prompter.texts());
}

TEST_P(OnlineMembers, DeductionsAreGuardedRelativeChangesOnTheBackOffice)
{
    // M1 starts with 8 points and 100 spending.
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("UsedCount"), 8.0}, {QStringLiteral("TotalAmount"), 100.0}});
    grantRight(10);
    auto s = memberSession();
    typeCard(*s, QStringLiteral("M1"));
    s->enterCard();
    ASSERT_TRUE(s->accepted());
    const hv::Db& server = link->server();
    const struct {
        bool points;
        const char* typed;
        double addedMeanwhile; // by a sale on another till after the dialog showed the card
        const char* told;      // nullptr: deducted
        double after;
    } cases[] = {
        {true, "10", 0, "积分不够冲减！", 8},
        {true, "abc", 0, "输入的不是数值！", 8},
        {true, "0", 0, "数值超出了允许范围！", 8},
        {true, "10", 5, nullptr, 3},     // the sale meanwhile is kept
        {false, "100.01", 0, "累计消费金额不够冲减！", 100},
        {false, "60.5", 20, nullptr, 59.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.points ? "points " : "spending ") + c.typed);
        const QString column = c.points ? QStringLiteral("UsedCount") : QStringLiteral("TotalAmount");
        // Changes the column directly on the server, as a sale on another till would, after the
        // dialog has read the card.
        if (c.addedMeanwhile != 0)
            server.exec(QStringLiteral("update B_VIPCards set %1=%1+:A where CardNo='M1'").arg(column),
                        {{QStringLiteral("A"), c.addedMeanwhile}});
        prompter.clear();
        prompter.answerInput(QString::fromLatin1(c.typed));
        // Each case queues one answer for the prompt of the deduction it calls.
        c.points ? s->deductPoints() : s->deductSpending();
        EXPECT_EQ(c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList{}, prompter.texts());
        // Trace: with 8 points, 10 is too many, "abc" is no number and 0 is out of range. After 5
        // more points, 13 − 10 = 3, so the deduction subtracts from the current value and does not
        // write back 8 − 10. Spending 100 cannot lose 100.01; after 20 more, 120 − 60.5 = 59.5.
        EXPECT_DOUBLE_EQ(c.after, cardValue(server, column, QStringLiteral("M1")).toDouble());
        // The dialog's shown value follows the back office value after each case.
        EXPECT_DOUBLE_EQ(c.after, (c.points ? s->shownPoints() : s->shownSpending()).toDouble());
    }
    // Every queued answer was used.
    EXPECT_TRUE(prompter.allAnswersUsed());
}

TEST_P(OnlineMembers, StoredValueSalePostsBalanceSpendingAndPoints)
{
    // S1 is a stored-value card with 30 balance, 10 spending and 1 point; M1 is an ordinary card
    // with 10 spending.
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("pw")}, {QStringLiteral("Amount"), 30.0},
             {QStringLiteral("TotalAmount"), 10.0}, {QStringLiteral("UsedCount"), 1.0}});
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"), {{QStringLiteral("TotalAmount"), 10.0}});
    ringUp(50);
    ASSERT_TRUE(attach(QStringLiteral("S1"), QStringLiteral("pw")));
    const QString billNo = engine->bill().header().billNo;
    auto s = storedValue();
    // 50 is due: 20 in cash, and the card covers the other 30.
    s->cashText = QStringLiteral("20");
    s->enterCash();
    prompter.clear();
    ASSERT_TRUE(s->confirm()) << prompter.texts().join(u'|').toStdString();
    const hv::Db& server = link->server();
    // The bill saves 30 on the card and 20 in cash. S1's balance becomes 30 − 30 = 0 and its
    // spending 10 + 50 = 60; M1 is untouched.
    EXPECT_DOUBLE_EQ(30, saved(QStringLiteral("CardAmount3"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(20, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(0, cardValue(server, QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());
    EXPECT_DOUBLE_EQ(60, cardValue(server, QStringLiteral("TotalAmount"), QStringLiteral("S1")).toDouble());
    EXPECT_DOUBLE_EQ(10, cardValue(server, QStringLiteral("TotalAmount"), QStringLiteral("M1")).toDouble());

    // An ordinary card pays in the settlement and gains spending only.
    engine->newBill();
    engine->clearLines();
    ringUp(25, 2);
    ASSERT_TRUE(attach(QStringLiteral("M1")));
    EXPECT_FALSE(tenders::PaysFromStoredValue(*engine));
    ASSERT_TRUE(charge()->settle());
    // M1 paid no part of the bill, yet its spending grows by 25: 10 + 25 = 35.
    EXPECT_DOUBLE_EQ(35, cardValue(server, QStringLiteral("TotalAmount"), QStringLiteral("M1")).toDouble());
}

TEST_P(OnlineMembers, StoredValueMovesOnceOnline)
{
    checkStoredValueMovesOnce();
}

TEST_P(OnlineMembers, ABalanceSpentMeanwhileOnAnotherTillFailsTheSave)
{
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 30.0}});
    ringUp(30);
    ASSERT_TRUE(attach(QStringLiteral("S1")));
    const QString billNo = engine->bill().header().billNo;
    auto s = storedValue();
    // The dialog offers the whole balance of 30 for the card part.
    EXPECT_EQ(QStringLiteral("30.00"), s->cardPartText);
    const hv::Db& server = link->server();
    // Another till spends the card down to 10 after the dialog has read 30.
    server.exec(QStringLiteral("update B_VIPCards set Amount=10 where CardNo='S1'"));
    prompter.clear();
    EXPECT_FALSE(s->confirm());
    EXPECT_FALSE(s->settled());
    // The save fails with the reason, followed by the general save failure, shown under the error
    // title.
    EXPECT_EQ((QStringList{QStringLiteral("单据保存失败！原因：卡内余额不够！"), QStringLiteral("保存数据失败！")}),
              prompter.texts());
    EXPECT_EQ(QStringLiteral("错误"), prompter.shown().back().title);
    // The bill is not saved; the back office keeps 10, and the till's member still shows 30.
    EXPECT_FALSE(saved(QStringLiteral("BillNo"), billNo).isValid());
    EXPECT_DOUBLE_EQ(10, cardValue(server, QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());
    EXPECT_EQ(hv::Money::fromDouble(30), engine->member().balance) << "nothing was taken";
}

TEST_P(OnlineMembers, UploadPostsAnOfflineSaleAndReportsABalanceBelowZero)
{
    // The till's copy of the card says 30; the back office has 10 left.
    addCardTo(store, QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
              {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 30.0}});
    cardIds = 0;
    addCardTo(link->server(), QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
              {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 10.0},
               {QStringLiteral("TotalAmount"), 5.0}});
    // Offline, the sale uses the till's copy, with a balance of 30.
    link->setOnline(false);
    ringUp(30);
    ASSERT_TRUE(attach(QStringLiteral("S1")));
    const QString billNo = engine->bill().header().billNo;
    auto s = storedValue();
    ASSERT_TRUE(s->confirm()) << prompter.texts().join(u'|').toStdString();
    const hv::Db& server = link->server();
    // The back office is untouched until the upload.
    EXPECT_DOUBLE_EQ(10, cardValue(server, QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());

    link->setOnline(true);
    prompter.clear();
    // One bill goes up. The balance becomes 10 − 30 = −20 and the spending 5 + 30 = 35.
    EXPECT_EQ(1, exchange::UploadUnsentBills(*env));
    EXPECT_DOUBLE_EQ(-20, cardValue(server, QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());
    EXPECT_DOUBLE_EQ(35, cardValue(server, QStringLiteral("TotalAmount"), QStringLiteral("S1")).toDouble());
    // The report joins the overdrawn-card text, the coupon check text and the bill number.
    const QString report = exchange::OverdrawnCardText(QStringLiteral("S1"), hv::Money::fromDouble(-20))
        + exchange::kCouponCheckText + billNo;
    EXPECT_EQ(QStringList{report}, prompter.texts());
    EXPECT_EQ(QStringLiteral("单据已上传，但会员卡S1的余额已为负数：-20.00"),
              exchange::OverdrawnCardText(QStringLiteral("S1"), hv::Money::fromDouble(-20)));
    // The overdrawn balance is also written to ErrorLog.txt in the program folder.
    QFile log(folder.file(QStringLiteral("ErrorLog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("的余额已为负数：-20.00")));
}

TEST_P(OnlineMembers, EditorEditsAFoundCardOrMakesANewStoredValueCard)
{
    const hv::Db& server = link->server();
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("折扣卡"),
            {{QStringLiteral("HolderTel"), QStringLiteral("13911112222")}, {QStringLiteral("Amount"), 7.0}});
    tenders::MemberEditorSession e(*env);
    // The card is found by its holder's phone number, and cardText then shows the card number.
    e.cardText = QStringLiteral("13911112222");
    ASSERT_TRUE(e.enterCard());
    EXPECT_FALSE(e.isNew());
    EXPECT_EQ(QStringLiteral("M1"), e.cardText);
    EXPECT_EQ(QStringLiteral("普通卡"), e.cardType);
    EXPECT_FALSE(e.issueEnabled());
    e.holderName = QStringLiteral("王五");
    // Month 13 is rejected before anything is saved.
    e.birthdayText = QStringLiteral("1990-13-01");
    prompter.clear();
    EXPECT_FALSE(e.save());
    EXPECT_EQ(QStringList{QStringLiteral("输入的日期格式不对！")}, prompter.texts());
    e.birthdayText = QStringLiteral("1990-12-01");
    prompter.clear();
    ASSERT_TRUE(e.save());
    EXPECT_EQ(QStringList{QStringLiteral("保存数据成功！")}, prompter.texts());
    EXPECT_EQ(QString(), prompter.shown().back().title);
    // Issuing is enabled only after the card has been saved.
    EXPECT_TRUE(e.issueEnabled());
    EXPECT_EQ(QStringLiteral("王五"), cardValue(server, QStringLiteral("HolderName"), QStringLiteral("M1")).toString());
    EXPECT_EQ(QDate(1990, 12, 1), hv::toDateTime(cardValue(server, QStringLiteral("Birthday"), QStringLiteral("M1"))).date());
    EXPECT_DOUBLE_EQ(7, cardValue(server, QStringLiteral("Amount"), QStringLiteral("M1")).toDouble()) << "the balance is not the editor's";

    // A number nobody has becomes a new stored-value card with member prices, under the next CardID.
    tenders::MemberEditorSession n(*env);
    // Surrounding spaces are trimmed and the quote is kept in the stored number.
    n.cardText = QStringLiteral(" N'9 ");
    ASSERT_TRUE(n.enterCard());
    EXPECT_TRUE(n.isNew());
    EXPECT_EQ(QStringLiteral("储值卡"), n.cardType);
    n.holderName = QStringLiteral("赵六");
    prompter.clear();
    ASSERT_TRUE(n.save());
    // The new card takes the CardID after the fixture's count.
    EXPECT_EQ(cardIds + 1, cardValue(server, QStringLiteral("CardID"), QStringLiteral("N'9")).toInt());
    EXPECT_EQ(QStringLiteral("会员价消费"), cardValue(server, QStringLiteral("DiscountType"), QStringLiteral("N'9")).toString());
    EXPECT_EQ(QStringLiteral("储值卡"), cardValue(server, QStringLiteral("CardType"), QStringLiteral("N'9")).toString());
}

TEST_P(OnlineMembers, EditorRefusesWhatDoesNotFitTheCardColumnsBeforeAnyStatement)
{
    const hv::Db& server = link->server();
    const int cards = server.scalar(QStringLiteral("select count(*) from B_VIPCards")).toInt();
    // A card number longer than any card keeps: its own message, no card begun.
    tenders::MemberEditorSession n(*env);
    // A 4000-character number, one with Chinese characters and one with a space each get the same
    // refusal, and no card is begun.
    for (const QString& number : {QString(4000, u'8'), QStringLiteral("卡8001"), QStringLiteral("80 01")}) {
        n.cardText = number;
        prompter.clear();
        EXPECT_FALSE(n.enterCard());
        EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("卡号只能由字母、数字和符号组成（不含空格和汉字），不能超过 32 个字符！")});
        EXPECT_FALSE(n.editing());
    }

    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("折扣卡"), {{QStringLiteral("HolderName"), QStringLiteral("王五")}});
    tenders::MemberEditorSession e(*env);
    e.cardText = QStringLiteral("M1");
    ASSERT_TRUE(e.enterCard());
    const struct {
        QString tenders::MemberEditorSession::*field;
        QString value;
        const char* says;
    } cases[] = {
        {&tenders::MemberEditorSession::holderName, QString(51, u'名'), "姓名不能超过 50 个字，也不能含控制字符！"},
        {&tenders::MemberEditorSession::holderName, QStringLiteral("王\x01五"), "姓名不能超过 50 个字，也不能含控制字符！"},
        {&tenders::MemberEditorSession::holderId, QStringLiteral("12345"), "身份证号应为 15 位数字，或 17 位数字加一位数字或 X！"},
        {&tenders::MemberEditorSession::holderId, QStringLiteral("11010119900307X23X"), "身份证号应为 15 位数字，或 17 位数字加一位数字或 X！"},
        {&tenders::MemberEditorSession::holderTel, QStringLiteral("电话139"), "电话只能含数字、空格和 + - ( )，不能超过 30 个字符！"},
        {&tenders::MemberEditorSession::holderTel, QString(31, u'1'), "电话只能含数字、空格和 + - ( )，不能超过 30 个字符！"},
        {&tenders::MemberEditorSession::holderAddr, QString(4000, u'路'), "地址不能超过 100 个字，也不能含控制字符！"},
    };
    for (const auto& c : cases) {
        // Sets one field, checks its refusal, then clears it again, so each case tests only its
        // own field.
        e.*c.field = c.value;
        prompter.clear();
        EXPECT_FALSE(e.save()) << c.says;
        EXPECT_EQ(prompter.texts(), QStringList{QString::fromUtf8(c.says)});
        e.*c.field = QString();
    }
    // The refusals wrote nothing to the card.
    EXPECT_EQ(cardValue(server, QStringLiteral("HolderName"), QStringLiteral("M1")).toString(), QStringLiteral("王五"));
    // What fits is saved, on the same connection: nothing was left half done.
    e.holderName = QStringLiteral("王五");
    e.holderId = QStringLiteral("11010119900307002x");
    e.holderTel = QStringLiteral("+86 (010) 6123-4567");
    e.holderAddr = QString(100, u'路');
    prompter.clear();
    ASSERT_TRUE(e.save()) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(cardValue(server, QStringLiteral("HolderID"), QStringLiteral("M1")).toString(), QStringLiteral("11010119900307002x"));
    // The only new card is M1, added above; the refused numbers added none.
    EXPECT_EQ(server.scalar(QStringLiteral("select count(*) from B_VIPCards")).toInt(), cards + 1);
}

TEST_P(OnlineMembers, IcCardIssueChecksTheCardAndTheSettingsFirst)
{
    addCard(QStringLiteral("M1"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"));
    addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("CardState"), QStringLiteral("已发卡")}});
    addCard(QStringLiteral("S2"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"));
    const struct {
        const char* card;
        const char* icPassword;
        bool deletedMeanwhile;
        const char* told;
    } cases[] = {
        {"S2", "", false, "没有设置IC卡密码，不能发卡！"},
        {"S2", "k", true, "没有找到该卡号！"},
        {"M1", "k", false, "卡类型不是储值卡！不能写ＩＣ卡。"},
        {"S1", "k", false, "该卡已发，不能再次发卡。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        // An empty IC password is refused before the card itself is looked at.
        option(QStringLiteral("ICPassword"), QString::fromLatin1(c.icPassword));
        tenders::MemberEditorSession e(*env);
        e.cardText = QString::fromLatin1(c.card);
        ASSERT_TRUE(e.enterCard());
        // Assigns the card its own type again, so the save changes nothing about the type.
        e.cardType = QString(e.cardType); // kept
        prompter.clear();
        ASSERT_TRUE(e.save());
        // Deleting the card after the save makes issueRefusal find the number missing when it
        // looks the card up again.
        if (c.deletedMeanwhile)
            link->server().exec(QStringLiteral("delete from B_VIPCards where CardNo=:N"), {{QStringLiteral("N"), e.cardText}});
        prompter.clear();
        // The refusal is both returned and shown.
        EXPECT_EQ(QString::fromUtf8(c.told), e.issueRefusal());
        EXPECT_EQ(QStringList{QString::fromUtf8(c.told)}, prompter.texts());
    }
}

TEST_P(OnlineMembers, EditorIssuesAnIcCardThatTheMemberDialogReads)
{
    useIcReader();
    ASSERT_FALSE(HasFatalFailure());
    addCard(QStringLiteral("S7"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
            {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 40.0}});
    tenders::MemberEditorSession e(*env);
    e.cardText = QStringLiteral("S7");
    ASSERT_TRUE(e.enterCard());
    ASSERT_TRUE(e.save());
    prompter.clear();
    ASSERT_TRUE(e.issueCard()) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(QStringList{QStringLiteral("发卡成功！")}, prompter.texts());
    EXPECT_EQ(QStringLiteral("已发卡"), cardValue(link->server(), QStringLiteral("CardState"), QStringLiteral("S7")).toString());
    qint64 fen = -1;
    // The card holds the number S7 and 0 fen.
    EXPECT_EQ(QStringLiteral("S7"), icRead(&fen));
    EXPECT_EQ(0, fen);
    prompter.clear();
    // A second issue is refused because CardState is now issued.
    EXPECT_FALSE(e.issueCard());
    EXPECT_EQ(QStringList{QStringLiteral("该卡已发，不能再次发卡。")}, prompter.texts());

    // F8: the number comes from the card, without the swipe check; a balance of 0 shows Amount.
    option(QStringLiteral("VIPInput"), QStringLiteral("是"));
    auto s = memberSession();
    ms += 100000;
    s->readIcCard();
    ASSERT_TRUE(s->accepted());
    // The card's balance is 0, so the back office Amount of 40 is shown.
    EXPECT_EQ(hv::Money::fromDouble(40), engine->member().balance);
    // A card balance that is not 0 wins.
    tenders::IcCard(folder.path(), tenders::IcSettings::read(link->iniPath())).debit(-2550);
    s = memberSession();
    s->readIcCard();
    EXPECT_EQ(hv::Money::fromDouble(25.5), engine->member().balance);
    EXPECT_EQ(hv::Money::fromDouble(25.5), s->shownBalance());
    // No card in the reader: the reader's message.
    QFile::remove(folder.file(QStringLiteral("card.img")));
    prompter.clear();
    s = memberSession();
    s->readIcCard();
    EXPECT_FALSE(s->accepted());
    EXPECT_EQ(QStringList{QStringLiteral("没有找到卡！")}, prompter.texts());
    // Issuing to a card that is not there.
    tenders::MemberEditorSession n(*env);
    n.cardText = QStringLiteral("S8");
    ASSERT_TRUE(n.enterCard());
    ASSERT_TRUE(n.save());
    prompter.clear();
    // S8 is saved, but there is no card in the reader, so the reader's message comes back after
    // the issue failure text.
    EXPECT_FALSE(n.issueCard());
    EXPECT_EQ(QStringList{QStringLiteral("发卡不成功！原因：没有找到卡！")}, prompter.texts());
    EXPECT_NE(QStringLiteral("已发卡"), cardValue(link->server(), QStringLiteral("CardState"), QStringLiteral("S8")).toString());
}

TEST_P(OnlineMembers, ASaveThatFailsAfterTheIcDebitGivesTheAmountBack)
{
    // S1 has 5000 fen on the card and 50 at the back office.
    icMemberSale(QStringLiteral("S1"), 5000, 50);
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    // Paid partly with a coupon that another till used meanwhile: the save fails after the debit.
    addCoupon(link->server(), QStringLiteral("Q9"), 20, 1);
    // The bill is paid 30 from stored value and 20 with coupon Q9, which another till has already
    // used.
    cashier::BillTenders t;
    t.storedValue = hv::Money::fromDouble(30);
    t.coupons = hv::Money::fromDouble(20);
    t.cardNo = QStringLiteral("Q9");
    engine->bill().header().setTenders(t);
    prompter.clear();
    EXPECT_FALSE(tenders::SaveForTender(*engine));
    EXPECT_EQ((QStringList{QStringLiteral("单据保存失败！原因：购物券已使用或不存在：Q9"), QStringLiteral("保存数据失败！")}),
              prompter.texts());
    EXPECT_FALSE(saved(QStringLiteral("BillNo"), billNo).isValid());
    qint64 fen = 0;
    EXPECT_EQ(QStringLiteral("S1"), icRead(&fen));
    // The card debit happened before the failed save and was given back. There is no journal, and
    // the back office still has 50.
    EXPECT_EQ(5000, fen) << "the debit went back to the card";
    EXPECT_FALSE(journalExists());
    EXPECT_DOUBLE_EQ(50, cardValue(link->server(), QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());

    // Without the coupon the same bill saves: the back office and the card both lose 30.
    t.coupons = {};
    t.cardNo.clear();
    t.cash = hv::Money::fromDouble(20);
    engine->bill().header().setTenders(t);
    // Cash replaces the coupon: the card goes from 5000 to 2000 fen and the back office from 50 to
    // 20.
    ASSERT_TRUE(tenders::SaveForTender(*engine)) << prompter.texts().join(u'|').toStdString();
    icRead(&fen);
    EXPECT_EQ(2000, fen);
    EXPECT_DOUBLE_EQ(20, cardValue(link->server(), QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());
}

TEST_P(OnlineMembers, RecalledMemberIsTheCardNowOnline)
{
    checkRecalledMemberIsTheCardNow();
}

// A save whose outcome is unknown keeps the card's debit in the journal; the
// same bill saved again is not debited a second time.
TEST_P(OnlineMembers, ABillSavedAgainAfterAnUnknownOutcomeDebitsItsIcCardOnce)
{
    TestReader& r = playReader();
    icMemberSale(QStringLiteral("S1"), 5000, 20);
    ASSERT_FALSE(HasFatalFailure());
    const QString billNo = engine->bill().header().billNo;
    // Debits the card and then throws, so the card is charged but the outcome of the save is
    // unknown.
    r.onDebit = [&](const cashier::BillHeader& h) {
        r.card.debit(h);
        throw hv::DbError(QStringLiteral("server closed the connection unexpectedly"), true);
    };
    prompter.clear();
    EXPECT_FALSE(storedValue()->confirm());
    ASSERT_TRUE(engine->saveOutcomeUnknown());
    EXPECT_TRUE(journalExists());
    qint64 fen = 0;
    icRead(&fen);
    // 5000 − 2000 = 3000 fen, and the journal keeps the record of that debit.
    EXPECT_EQ(3000, fen);

    // Removing the hook lets the next save reach the server normally.
    r.onDebit = nullptr;
    prompter.clear();
    ASSERT_TRUE(storedValue()->confirm()) << prompter.texts().join(u'|').toStdString();
    EXPECT_TRUE(saved(QStringLiteral("BillNo"), billNo).isValid());
    icRead(&fen);
    // The retry finds the debit in the journal: the card stays at 3000 fen and the journal is
    // cleared.
    EXPECT_EQ(3000, fen) << "one debit for one bill";
    EXPECT_FALSE(journalExists());
}
