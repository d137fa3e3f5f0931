/*
 * Builds a till fixture with fake WeChat Pay and Alipay servers that listen over HTTPS on the
 * loopback address, and payment accounts that point at them. SetUp runs the base till setup first.
 * It switches to the embedded back office only when a subclass reports online(), then starts both
 * fakes with the test authority's certificates. It fills the payment channels with one account per
 * platform plus the test trust, and rewrites the shop row of the till's store. Tests then add shop
 * options and build a payment or refund session over the engine, devices and channels.
 * OnlineRefundTest can also first build a return bill linked to an original bill.
 */
#pragma once
// A till with one shop whose WeChat Pay and Alipay platforms are fakes over
// HTTPS on 127.0.0.1, for the electronic payment session and its dialog.
#include "AlipayTestKeys.h"
#include "EpayFixture.h"
#include "FakeAlipay.h"
#include "OnlinePaySession.h"
#include "RefundOnlineSession.h"
#include "TenderFixture.h"

using namespace tenders;

// The merchant key is given both to the fake WeChat server and to the WeChat account, so both
// sides sign and check with the same key.
inline const QString kKey = QStringLiteral("192006250b4c09247ec02edce69f6a2d");
inline const QString kMicropay = QStringLiteral("/pay/micropay");
inline const QString kOrderQuery = QStringLiteral("/pay/orderquery");

class OnlinePayTest : public TenderFixture {
protected:
    // A refund runs against the back office (embedded) in online sale mode.
    virtual bool online() const { return false; }
    // The base setup must run first: goOnline, goodsDb() and till all rely on what it creates.
    void SetUp() override
    {
        TenderFixture::SetUp();
        if (online())
            goOnline(Backend::Embedded);
        const TestAuthority& a = TestAuthority::get();
        // Besides the server pair, the WeChat fake gets the merchant key and the authority's
        // client certificate; the Alipay fake gets only the server pair.
        weChat = std::make_unique<FakeWeChatPay>(a.serverCert(), a.serverKey(), kKey, a.clientCert());
        alipay = std::make_unique<FakeAlipay>(a.serverCert(), a.serverKey());
        // Both fakes must be listening before baseUrl() and gateway() are read below; a failed
        // listen ends SetUp through ASSERT_TRUE.
        ASSERT_TRUE(weChat->listen() && alipay->listen());
        channels.accounts.weChat = WeChatAccount{"wx2421b1c4370ec43b", "10000100", kKey, QUrl(weChat->baseUrl())};
        // The Alipay account signs RSA2 with the 2048-bit PKCS#8 app key and checks answers with
        // the platform's 2048-bit public key.
        channels.accounts.alipay =
            AlipayAccount{"2016123456789012", alipay_test_keys::kApp2048Pkcs8, "2088123456789012",
                          alipay_test_keys::kPlatform2048Public, QUrl(alipay->gateway()), AlipaySignType::Rsa2};
        channels.accounts.trust = TestTrust();
        // Deleting the row before inserting it leaves exactly one shop row for the till's store,
        // whatever was there before.
        goodsDb().exec("delete from B_Store where StoreId=:I", {{":I", till.storeId}});
        goodsDb().exec("insert into B_Store(StoreId,Code,Name,AlipayStoreId) values(:I,'S001',:N,'2016041400077')",
                       {{":I", till.storeId}, {":N", QStringLiteral("好邻居便利店")}});
    }
    // Inserts a row and never updates one.
    void shopOption(const QString& name, const QString& value)
    {
        goodsDb().exec("insert into PosOptions(OptionName,OptionValue) values(:N,:V)", {{":N", name}, {":V", value}});
    }
    void bothPlatforms()
    {
        shopOption("WeiXin_MachineId", "1415701182");
        shopOption("Alipay_AuthCode", "201612BBdf3c5b6a9d1e4e3c8f0a2b1c4d5e6f70");
    }
    std::unique_ptr<OnlinePaySession> session()
    {
        return std::make_unique<OnlinePaySession>(*engine, tillDevices, channels);
    }
    const OpenTrades trades() { return OpenTrades(store, clock); }

    std::unique_ptr<FakeWeChatPay> weChat;
    std::unique_ptr<FakeAlipay> alipay;
    RecordingControl rc;
    // rc is declared before channels, so rc.control already exists when channels is initialised;
    // the accounts start empty until SetUp fills them.
    PaymentChannels channels{PaymentAccounts(), folder.path(), rc.control};
};


class OnlineRefundTest : public OnlinePayTest {
protected:
    // Refunds run with online() true, so SetUp switches to the embedded back office before any row
    // is written.
    bool online() const override { return true; }
    // A return bill of one line at -price against the original bill paid by card.
    void returnBill(double price, const QString& original, double originalCard, hv::PayType kind)
    {
        // The original bill is written straight into PosBill, with its card amount and pay type.
        goodsDb().exec("insert into PosBill(BillNo,StoreId,CardAmount1,PayTypeId) values(:B,:S,:C,:P)",
                       {{":B", original}, {":S", till.storeId}, {":C", originalCard}, {":P", int(kind)}});
        addGoods(1, "G1", "690000001", QStringLiteral("面包"), price);
        ASSERT_EQ(cashier::EntryResult::Added, scan("G1", -1));
        ASSERT_EQ(QString(), engine->prepareSettlement());
        cashier::BillHeader& h = engine->bill().header();
        h.originalBillNo = original;
        // The header repeats the original amount and pay type written to the original row, so the
        // refund finds the same figures in both places.
        h.originalAmount = hv::Money::fromDouble(originalCard);
        h.originalPayTypeId = int(kind);
    }
    std::unique_ptr<RefundOnlineSession> refundSession()
    {
        return std::make_unique<RefundOnlineSession>(*engine, tillDevices, channels);
    }
};

