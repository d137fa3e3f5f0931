/*
 * Checks when tillsync::SmsService's tick texts a member about a bill, and when it marks that
 * bill. SetUp points the till's ini at a fake gateway and sets every existing server bill's IsSend
 * to 1, so only bills the tests insert are queued. It then replaces all SMS options, adds three
 * stored-value cards, and builds the service with short timeouts. Each test inserts bills with
 * putBill, calls tick, and reads IsSend and the gateway's recorded requests.
 */
#include "ExchangeFixture.h"

#include "IniFile.h"
#include "SmsGatewayFake.h"
#include "SmsService.h"

using tillsync::SmsService;
using Outcome = tillsync::SmsService::Outcome;

// A till's member text messages against a back office and a fake gateway.
class SmsQueue : public ExchangeOnBackOffice {
protected:
    void SetUp() override
    {
        ExchangeOnBackOffice::SetUp();
        // The base SetUp may have skipped this back office or failed; going on would use a link
        // that is not there.
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(gateway.listen());
        const QString ini = link->iniPath();
        // Machine 1 is the till whose bills are queued; putBill files bills under machine 1 unless
        // told otherwise.
        ASSERT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("MachineId"), QStringLiteral("1")));
        ASSERT_TRUE(hv::WriteSetting(ini, QStringLiteral("SMS"), QStringLiteral("Server_MD"), gateway.baseUrl()));
        const hv::Db& server = link->server();
        server.exec(QStringLiteral("update PosBill set IsSend=1"));
        // Every SMS option is removed so only the ones set below apply.
        server.exec(QStringLiteral("delete from PosOptions where OptionName like 'SMS%'"));
        setOption("SMS_ServerName", "Server_MD");
        setOption("SMS_UserName", "shop");
        setOption("SMS_UserPass", "pw");
        setOption("SMS_UserSign", "小店");
        setOption("SMS_Content", "{会员名}，您本次消费{本次消费}元，余额{卡内余额}");
        // The telephone field mixes '/' and a full-width comma; the first test expects the gateway
        // to get them as "138,139,137". The card amount 50 is the balance shown in the text.
        putCard(9001, "SMS9001", "王一", "138/139，137", 50);
        // No telephone, so bills on this card are never queued.
        putCard(9002, "SMS9002", "李二", "", 0);
        putCard(9003, "SMS9003", "张三", "13700000003", 8.5);
        messages = std::make_unique<SmsService>(folder.path());
        // Short timeouts so the Stalled play in RefusedOrUnansweredBillsStayQueued ends its tick
        // quickly.
        messages->setTimeouts(500, 500);
    }
    void TearDown() override
    {
        // The service is destroyed before the base TearDown removes the back office it talks to.
        messages.reset();
        ExchangeOnBackOffice::TearDown();
    }
    void setOption(const char* name, const char* value)
    {
        // Delete then insert, so calling setOption twice with one name leaves a single row with
        // the latest value.
        link->server().exec(QStringLiteral("delete from PosOptions where OptionName=:N"), {{"N", QString::fromUtf8(name)}});
        link->server().exec(QStringLiteral("insert into PosOptions(OptionName,OptionValue) values(:N,:V)"),
                            {{"N", QString::fromUtf8(name)}, {"V", QString::fromUtf8(value)}});
    }
    void putCard(int id, const char* cardNo, const char* holder, const char* tel, double amount)
    {
        // Every card starts with TotalAmount 100 and UsedCount 10; only the balance differs.
        link->server().exec(QStringLiteral("insert into B_VIPCards(CardId,CardNo,CardType,HolderName,HolderTel,Amount,"
                                           "TotalAmount,UsedCount) values(:I,:C,'储值卡',:H,:T,:A,100,10)"),
                            {{"I", id}, {"C", QString::fromUtf8(cardNo)}, {"H", QString::fromUtf8(holder)},
                             {"T", QString::fromUtf8(tel)}, {"A", amount}});
    }
    void putBill(const QString& billNo, const char* cardNo, double realAmount, int machineId = 1)
    {
        // Amount and RealAmount both take :R, and CardAmount3 is 0.
        link->server().exec(QStringLiteral("insert into PosBill(BillNo,BillDate,MachineId,InsiderCode,Amount,RealAmount,"
                                           "CardAmount3) values(:B,:D,:M,:C,:R,:R,0)"),
                            {{"B", billNo}, {"D", QDateTime(QDate(2024, 3, 5), QTime(9, 30))}, {"M", machineId},
                             {"C", QString::fromUtf8(cardNo)}, {"R", realAmount}});
    }
    int isSend(const QString& billNo) const
    {
        return serverValue(QStringLiteral("select IsSend from PosBill where BillNo=:B"), {{"B", billNo}}).toInt();
    }

    FakeSmsGateway gateway;
    std::unique_ptr<SmsService> messages;
};

// Runs every TEST_P below once for each back office the macro lists.
TAVMO_ON_BACK_OFFICES(SmsQueue);

TEST_P(SmsQueue, EachBillIsMessagedInItsOwnTickAndMarkedAfterItsOwnMessage)
{
    putBill(QStringLiteral("SMS-A"), "SMS9001", 12.50);
    putBill(QStringLiteral("SMS-B"), "SMS9003", 7);
    putBill(QStringLiteral("SMS-C"), "SMS9001", 30.25);
    putBill(QStringLiteral("SMS-D"), "SMS9002", 5);    // no telephone: never queued
    putBill(QStringLiteral("SMS-E"), "SMS9001", 5, 2); // another till's bill
    // Expected order A, B, C; the texts show 12.50 written as 12.5, the card's balance, and the
    // user sign appended in brackets.
    const std::pair<const char*, const char*> expected[] = {
        {"SMS-A", "王一，您本次消费12.5元，余额50[小店]"},
        {"SMS-B", "张三，您本次消费7元，余额8.5[小店]"},
        {"SMS-C", "王一，您本次消费30.25元，余额50[小店]"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const SmsService::Result r = messages->tick();
        EXPECT_EQ(r.outcome, Outcome::Sent) << r.answer.toStdString();
        EXPECT_EQ(r.billNo, QString::fromUtf8(expected[i].first));
        ASSERT_EQ(gateway.requests().size(), qsizetype(i + 1));
        EXPECT_EQ(gateway.requests().back().fields.queryItemValue("content"), QString::fromUtf8(expected[i].second));
        // After tick i, exactly the first i+1 bills are marked, so each mark follows its own
        // message rather than a batch.
        for (size_t j = 0; j < std::size(expected); ++j)
            EXPECT_EQ(isSend(QString::fromUtf8(expected[j].first)), j <= i ? 1 : 0) << expected[j].first << " after tick " << i;
    }
    EXPECT_EQ(gateway.requests().front().fields.queryItemValue("mobile"), QStringLiteral("138,139,137"));
    // Only D (no telephone) and E (machine 2) remain, so the queue is empty and no request goes
    // out.
    EXPECT_EQ(messages->tick().outcome, Outcome::NoBill);
    EXPECT_EQ(gateway.requests().size(), 3);
    EXPECT_EQ(isSend(QStringLiteral("SMS-D")), 0);
    EXPECT_EQ(isSend(QStringLiteral("SMS-E")), 0);
}

// A refusal, an unreadable answer or none at all leaves the bill unmarked; it
// comes back once the queue has been walked, and is marked when accepted.
TEST_P(SmsQueue, RefusedOrUnansweredBillsStayQueued)
{
    putBill(QStringLiteral("SMS-A"), "SMS9001", 12.50);
    // Each of the four failure plays must report Refused with a non-empty answer and leave the
    // bill unmarked.
    for (const FakeSmsGateway::Play play :
         {FakeSmsGateway::Play::Refused, FakeSmsGateway::Play::Malformed, FakeSmsGateway::Play::EmptyBody,
          FakeSmsGateway::Play::Stalled}) {
        gateway.play(play);
        const SmsService::Result r = messages->tick();
        EXPECT_EQ(r.outcome, Outcome::Refused);
        EXPECT_FALSE(r.answer.isEmpty());
        EXPECT_EQ(isSend(QStringLiteral("SMS-A")), 0);
    }
    gateway.play(FakeSmsGateway::Play::Accepted);
    EXPECT_EQ(messages->tick().outcome, Outcome::Sent);
    EXPECT_EQ(isSend(QStringLiteral("SMS-A")), 1);
    // Four failed attempts plus the accepted one give five requests, so every failure still
    // reached the gateway.
    EXPECT_EQ(gateway.requests().size(), 5);
}

// Without a template nothing is sent or marked; the settings are read again
// at each tick until there is one.
TEST_P(SmsQueue, NoTemplateNoMessageUntilOneIsSet)
{
    // An empty template counts as no template.
    setOption("SMS_Content", "");
    putBill(QStringLiteral("SMS-A"), "SMS9001", 12.50);
    EXPECT_EQ(messages->tick().outcome, Outcome::NoTemplate);
    EXPECT_TRUE(gateway.requests().isEmpty());
    EXPECT_EQ(isSend(QStringLiteral("SMS-A")), 0);
    setOption("SMS_Content", "{卡号}");
    EXPECT_EQ(messages->tick().outcome, Outcome::Sent);
    EXPECT_EQ(gateway.requests().back().fields.queryItemValue("content"), QStringLiteral("SMS9001[小店]"));
    // Once known, the settings are kept for the life of the process.
    setOption("SMS_Content", "changed");
    putBill(QStringLiteral("SMS-B"), "SMS9001", 1);
    EXPECT_EQ(messages->tick().outcome, Outcome::Sent);
    EXPECT_EQ(gateway.requests().back().fields.queryItemValue("content"), QStringLiteral("SMS9001[小店]"));
}

// A machine number that is no number reads no other till's bills.
TEST_P(SmsQueue, MachineIdThatIsNoNumberCountsAsZero)
{
    // A MachineId that is not a number counts as 0, so only the machine-0 bill SMS-Z is read and
    // SMS-A stays unmarked.
    ASSERT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Options"), QStringLiteral("MachineId"),
                                 QStringLiteral("1 or 1=1")));
    putBill(QStringLiteral("SMS-A"), "SMS9001", 12.50);
    putBill(QStringLiteral("SMS-Z"), "SMS9001", 3, 0);
    const SmsService::Result r = messages->tick();
    EXPECT_EQ(r.billNo, QStringLiteral("SMS-Z"));
    EXPECT_EQ(messages->tick().outcome, Outcome::NoBill);
    EXPECT_EQ(isSend(QStringLiteral("SMS-A")), 0);
}
