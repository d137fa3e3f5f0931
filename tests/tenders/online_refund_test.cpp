// "61/" 电子支付退货: a return bill's amount goes back through the platform.
#include "OnlinePayFixture.h"

#include <QJsonDocument>


TEST_F(OnlineRefundTest, WeChatRefundWithTheMerchantCertificateSavesTheReturn)
{
    bothPlatforms();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    returnBill(30, "0101000007", 50, hv::PayType::WeChatPay);
    const QString billNo = engine->bill().header().billNo;
    auto s = refundSession();
    EXPECT_EQ(s->refundText(), "-30.00");
    EXPECT_EQ(s->choiceText(), QStringLiteral("微信"));
    EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::Settled);
    ASSERT_EQ(weChat->count("/secapi/pay/refund"), 1);
    const auto& sent = weChat->received()[0];
    EXPECT_TRUE(sent.clientCertificate);
    EXPECT_EQ(sent.fields.value("out_trade_no"), "1415701182-0101000007");
    EXPECT_EQ(sent.fields.value("out_refund_no"), "1415701182-" + billNo);
    EXPECT_EQ(sent.fields.value("total_fee"), "5000");
    EXPECT_EQ(sent.fields.value("refund_fee"), "3000");
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
    EXPECT_TRUE(saved("CardNo", billNo).toString().startsWith("50000"));
    EXPECT_DOUBLE_EQ(saved("CardAmount1", billNo).toDouble(), -30);
    EXPECT_DOUBLE_EQ(saved("CashAmount", billNo).toDouble(), 0);
    EXPECT_EQ(OpenTrades(store, clock).find("1415701182-" + billNo)->state, PayResult::Success);
}

TEST_F(OnlineRefundTest, AlipayRefundSendsTheOriginalNumberAndAmount)
{
    bothPlatforms();
    returnBill(30, "0101000007", 50, hv::PayType::Alipay);
    const QString billNo = engine->bill().header().billNo;
    auto s = refundSession();
    EXPECT_EQ(s->refund(), RefundOnlineSession::Result::Settled);
    ASSERT_EQ(alipay->received().size(), 1);
    const QJsonObject biz = QJsonDocument::fromJson(alipay->received()[0].value("biz_content").toUtf8()).object();
    EXPECT_EQ(biz.value("out_trade_no").toString(), "0101000007");
    EXPECT_EQ(biz.value("refund_amount").toString(), "30.00");
    EXPECT_EQ(biz.value("out_request_no").toString(), billNo);
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 3);
}

TEST_F(OnlineRefundTest, RefusalsBeforeAnyRequest)
{
    bothPlatforms();
    returnBill(30, "0101000007", 20, hv::PayType::WeChatPay);
    auto s = refundSession();
    EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"退款金额不能大于原支付金额！"});
    EXPECT_TRUE(s->originalBillNo.isEmpty());

    prompter.clear();
    s->originalBillNo = "0101009999";
    EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"没有找到该单号，无法退款！"});

    prompter.clear();
    s->clearChoice();
    EXPECT_EQ(s->refund(), RefundOnlineSession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"请选择支付类型！"});
    EXPECT_TRUE(weChat->received().isEmpty());
    EXPECT_TRUE(alipay->received().isEmpty());
}

TEST_F(OnlineRefundTest, AFailedRefundIsToldAndTheDialogStaysOpen)
{
    bothPlatforms();
    returnBill(30, "0101000007", 50, hv::PayType::WeChatPay);
    auto s = refundSession();
    EXPECT_EQ(s->refund(), RefundOnlineSession::Result::StayOpen);
    // No merchant certificate: the platform refuses.
    EXPECT_EQ(prompter.texts(), QStringList{"证书错误"});
    EXPECT_FALSE(s->settled());
    EXPECT_EQ(savedBills(), 1); // the original only
}
