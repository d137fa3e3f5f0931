// The self-service member entry: card or telephone number on the keypad, the
// password only when a stored-value card asks, refusals and the countdown.
#include "KioskFixture.h"

using Outcome = kiosk::KioskMemberEntry::Outcome;
using Field = kiosk::KioskMemberEntry::Field;

class KioskMemberTest : public KioskTest {
protected:
    void SetUp() override
    {
        KioskTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Seven cards: 5001 is ordinary with a telephone number; 5002 is stored value with
        // password 246; 5003 is stored value with an empty password; 5004 is stored value with no
        // Password set; 5005 is invalid; 5006 is past its valid date; 5007 carries a discount of
        // 90.
        addCard("5001", QStringLiteral("普通卡"), {{"HolderTel", "13911112222"}, {"Amount", 0}});
        addCard("5002", QStringLiteral("储值卡"), {{"HolderTel", "13933334444"}, {"Password", "246"}, {"Amount", 88.5}});
        addCard("5003", QStringLiteral("储值卡"), {{"Password", ""}});
        addCard("5004", QStringLiteral("储值卡"), {});
        addCard("5005", QStringLiteral("普通卡"), {{"CardState", QStringLiteral("无效")}});
        addCard("5006", QStringLiteral("普通卡"), {{"ValidDate", QDateTime(QDate(2024, 3, 4), QTime(0, 0))}});
        addCard("5007", QStringLiteral("普通卡"), {{"ValidDate", QDateTime(QDate(2025, 1, 31), QTime(0, 0))},
                                                  {"DiscountType", QStringLiteral("折扣")}, {"Discount", 90}});
    }
    // Types the digits into whichever field has focus, then presses OK and returns what OK
    // decides.
    Outcome keypad(kiosk::KioskMemberEntry& m, const QString& digits)
    {
        for (QChar c : digits)
            m.keypadDigit(c);
        return m.keypadOk();
    }
};

TEST_F(KioskMemberTest, CardsAcceptedAndRefused)
{
    const struct {
        const char* card;
        const char* password; // nullptr: none typed
        Outcome outcome;
        const char* message;  // nullptr: none
        const char* memberCard;
    } cases[] = {
        {"13911112222", nullptr, Outcome::Accepted, nullptr, "5001"}, // by telephone
        {"5003", nullptr, Outcome::Accepted, nullptr, "5003"},        // empty password: not asked
        {"13933334444", "246", Outcome::Accepted, nullptr, "5002"},
        {"5002", "135", Outcome::Open, "输入的密码不正确！", ""},
        {"5004", nullptr, Outcome::Open, "输入的密码不正确！", ""},  // no password at all: never
        {"5005", nullptr, Outcome::Closed, "输入的会员卡号已经不能使用！", ""},
        {"5006", nullptr, Outcome::Closed, "输入的会员卡号已经过期！不能再使用。", ""},
        {"9999", nullptr, Outcome::Open, "输入的会员卡号不存在！", ""},
        {"' or 1=1 --", nullptr, Outcome::Open, "输入的会员卡号不存在！", ""},
        {"", nullptr, Outcome::Open, "未输入会员卡号！", ""},
    };
    for (const auto& c : cases) {
        prompter.clear();
        // Each case starts with no member, so an earlier acceptance cannot leave its card number
        // behind for the next check.
        engine->member().reset();
        kiosk::KioskMemberEntry m(*engine);
        // The card text is set directly rather than typed. A telephone number finds its card as
        // well.
        m.cardText = QString::fromUtf8(c.card);
        Outcome out = m.enterCard();
        // In a password case the card step must stop at Open, with the password field enabled and
        // focused and no message yet. The keypad then types the password into that field.
        if (c.password) {
            ASSERT_EQ(out, Outcome::Open) << c.card;
            EXPECT_TRUE(m.passwordEnabled()) << c.card;
            EXPECT_EQ(m.focus(), Field::Password) << c.card;
            EXPECT_TRUE(prompter.texts().isEmpty()) << c.card;
            out = keypad(m, c.password);
        }
        EXPECT_EQ(out, c.outcome) << c.card;
        // Every refusal shows exactly one message with the information title. Acceptances show
        // none.
        EXPECT_EQ(prompter.texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList()) << c.card;
        if (c.message)
            EXPECT_EQ(prompter.shown()[0].title, hv::kTitleInfo);
        // Only an acceptance sets the member's card number. Every refusal leaves it empty.
        EXPECT_EQ(engine->member().cardNo, c.memberCard) << c.card;
    }
}

TEST_F(KioskMemberTest, AcceptanceFillsTheMemberAndThePanel)
{
    addGoods(1, "G1", "6901", QStringLiteral("面包"), 10);
    scanText("6901");
    kiosk::KioskMemberEntry m(*engine);
    // Opening the member entry stops the sale screen's countdown. Closing it with an acceptance
    // starts the countdown again.
    sale->memberEntryOpened();
    EXPECT_FALSE(sale->tickRunning());
    EXPECT_EQ(keypad(m, "5007"), Outcome::Accepted);
    EXPECT_EQ(m.validDateText(), "2025-01-31");
    sale->memberEntryClosed(true, m.validDateText());
    EXPECT_TRUE(sale->tickRunning());
    EXPECT_EQ(engine->bill().header().insiderCode, "5007");
    EXPECT_EQ(sale->memberCardText(), QStringLiteral("卡号：5007"));
    EXPECT_EQ(sale->memberNameText(), QStringLiteral("会员：会员5007"));
    EXPECT_EQ(sale->memberValidText(), QStringLiteral("效期：2025-01-31"));
    // The discount of 90 reaches the line, so the price of 10.00 gives a total of 9.00.
    EXPECT_EQ(sale->discountField(), "90");
    EXPECT_EQ(line(0).discount, hv::Money::fromDouble(90));
    EXPECT_EQ(sale->totalText(), QStringLiteral("总计：￥9.00   "));

    // A later entry cancelled: the member is dropped, the card stays on the header.
    kiosk::KioskMemberEntry again(*engine);
    // Closing without an acceptance hides the member panel, clears the card number and balance,
    // and sets the discount back to 100.
    sale->memberEntryClosed(false, {});
    EXPECT_FALSE(sale->memberPanelShown());
    EXPECT_EQ(sale->memberCardText(), QStringLiteral("卡号："));
    EXPECT_TRUE(engine->member().cardNo.isEmpty());
    EXPECT_EQ(engine->member().balance, hv::Money());
    EXPECT_EQ(sale->discountField(), "100");
    EXPECT_EQ(engine->bill().header().insiderCode, "5007");
}

TEST_F(KioskMemberTest, KeypadClearsTheFocusedFieldOnly)
{
    kiosk::KioskMemberEntry m(*engine);
    // A stored-value card with a password stops at Open and moves the focus to the password field.
    EXPECT_EQ(keypad(m, "5002"), Outcome::Open);
    ASSERT_EQ(m.focus(), Field::Password);
    m.keypadDigit(u'1');
    m.keypadDigit(u'2');
    // Clear empties only the password typed so far. The card number entered before it stays.
    m.keypadClear();
    EXPECT_TRUE(m.passwordText.isEmpty());
    EXPECT_EQ(m.cardText, "5002");
}

TEST_F(KioskMemberTest, ClosesAfter180Seconds)
{
    kiosk::KioskMemberEntry m(*engine);
    // The countdown starts at 180 seconds, and each tick takes one off.
    EXPECT_EQ(m.countdownText(), "180s");
    m.tick();
    EXPECT_EQ(m.countdownText(), "179s");
    // Ticks 2 to 179 keep the entry open. The 180th tick closes it with no acceptance.
    for (int s = 2; s < 180; ++s)
        EXPECT_EQ(m.tick(), Outcome::Open) << s;
    EXPECT_EQ(m.tick(), Outcome::Closed);
    EXPECT_FALSE(m.accepted());
}
