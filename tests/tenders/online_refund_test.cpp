// "61/" 电子支付退货: a return bill's amount goes back through the platform.
#include "ChargedPayments.h"
#include "OnlinePayFixture.h"

#include <QJsonDocument>


// Tests the online refund of a return bill through RefundOnlineSession. returnBill sets up a paid
// original bill and a return against it, and enterOriginal() or refund() sends the refund to the
// fake platform. Each test checks the request fields, the saved return bill and the trade record
// kept under the refund's number. A refund the platform leaves unanswered stays open: it is resent
// with the same fields, it blocks settling the return in another way, and it counts against the
// original's refundable amount until SettleAndCompletePayments completes it once at the next
// start.
TEST_F(OnlineRefundTest, WeChatRefundWithTheMerchantCertificateSavesTheReturn)
{
    bothPlatforms();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    // This is a return of 30 against original bill 0101000007, which was paid 50 by WeChat.
    returnBill(30, "0101000007", 50, hv::PayType::WeChatPay);
    const QString billNo = engine->bill().header().billNo;
    auto s = refundSession();
    EXPECT_EQ(s->refundText(), "-30.00");
    EXPECT_EQ(s->choiceText(), QStringLiteral("微信"));
    EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::Settled);
    ASSERT_EQ(weChat->count("/secapi/pay/refund"), 1);
    const auto& sent = weChat->received()[0];
    // The WeChat refund request must carry the merchant's client certificate.
    EXPECT_TRUE(sent.clientCertificate);
    // The refund names the original's trade number, and its own out_refund_no is the return bill's
    // number with the same sub_mch_id prefix.
    EXPECT_EQ(sent.fields.value("out_trade_no"), "1415701182-0101000007");
    EXPECT_EQ(sent.fields.value("out_refund_no"), "1415701182-" + billNo);
    // total_fee is the original's 50 in fen (5000), and refund_fee is the 30 returned (3000).
    EXPECT_EQ(sent.fields.value("total_fee"), "5000");
    EXPECT_EQ(sent.fields.value("refund_fee"), "3000");
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 2);
    // CardNo keeps the refund id, which the fake begins with 50000. The amount is saved negative
    // with no cash part.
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
    // Alipay takes the bare original bill number. out_request_no is the return's bill number, so a
    // resent refund keeps the same key.
    EXPECT_EQ(biz.value("out_trade_no").toString(), "0101000007");
    EXPECT_EQ(biz.value("refund_amount").toString(), "30.00");
    EXPECT_EQ(biz.value("out_request_no").toString(), billNo);
    EXPECT_EQ(saved("PayTypeId", billNo).toInt(), 3);
}

TEST_F(OnlineRefundTest, RefusalsBeforeAnyRequest)
{
    bothPlatforms();
    // The original was paid 20, less than the 30 to return, so the refund is refused and the
    // original number is cleared.
    returnBill(30, "0101000007", 20, hv::PayType::WeChatPay);
    auto s = refundSession();
    EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"退款金额不能大于原支付金额！"});
    EXPECT_TRUE(s->originalBillNo.isEmpty());

    prompter.clear();
    // An original number that is not among the saved bills is refused.
    s->originalBillNo = "0101009999";
    EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::StayOpen);
    EXPECT_EQ(prompter.texts(), QStringList{"没有找到该单号，无法退款！"});

    prompter.clear();
    // With no payment kind chosen, refund() only asks for one.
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

// A refund the platform never answered may have been made: it is neither
// saved as refunded nor refused, a second attempt sends nothing new, and the
// settling sends the same refund again and saves the return bill once.
TEST_F(OnlineRefundTest, ARefundWithoutAnAnswerStaysOpenAndIsSentAgainUnchanged)
{
    bothPlatforms();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    // Each Case runs the same steps for one platform. script switches the fake between no answer
    // and success, sent counts refund requests, and body picks the fields that identify a refund
    // so that resends can be compared byte for byte.
    struct Case {
        hv::PayType kind;
        std::function<void(bool answer)> script;
        std::function<int()> sent;
        std::function<QByteArray(int)> body; // what request i carried, its refund fields
    };
    const QString wxRefund = "/secapi/pay/refund";
    const Case cases[] = {
        {hv::PayType::WeChatPay,
         [&](bool answer) { weChat->script(wxRefund, {answer ? FakeWeChatPay::Play::Success : FakeWeChatPay::Play::Empty}); },
         [&] { return weChat->count(wxRefund); },
         [&](int i) {
             const auto& f = weChat->received()[i].fields;
             return (f.value("out_refund_no") + f.value("out_trade_no") + f.value("total_fee") + f.value("refund_fee")).toUtf8();
         }},
        {hv::PayType::Alipay,
         [&](bool answer) { alipay->script("alipay.trade.refund", {answer ? FakeAlipay::Play::Success : FakeAlipay::Play::Empty}); },
         [&] { return int(alipay->received().size()); },
         [&](int i) { return alipay->received()[i].value("biz_content").toUtf8(); }},
    };
    // The goods number also makes the original number: 0101000010 for the first case and
    // 0101000011 for the second.
    int goods = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        engine->newBill();
        engine->clearLines();
        const QString original = QStringLiteral("01010000%1").arg(goods);
        // The original bill, paid 50 by the case's kind, is inserted directly into PosBill.
        goodsDb().exec("insert into PosBill(BillNo,StoreId,CardAmount1,PayTypeId) values(:B,:S,50,:P)",
                       {{":B", original}, {":S", till.storeId}, {":P", int(c.kind)}});
        addGoods(goods, QStringLiteral("G%1").arg(goods), QStringLiteral("69000000%1").arg(goods), QStringLiteral("面包"), 30);
        ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G%1").arg(goods), -1));
        ++goods;
        ASSERT_EQ(QString(), engine->prepareSettlement());
        const QString billNo = engine->bill().header().billNo;
        // The fake gives no answer, so the outcome of the refund is unknown.
        c.script(false);
        prompter.clear();
        auto s = refundSession();
        if (c.kind == hv::PayType::WeChatPay)
            s->chooseWeChat();
        else
            s->chooseAlipay();
        s->originalBillNo = original;
        const int before = c.sent();
        EXPECT_EQ(s->enterOriginal(), RefundOnlineSession::Result::StayOpen);
        // A refund without an answer is sent three times within one call.
        EXPECT_EQ(c.sent() - before, 3);
        ASSERT_EQ(prompter.texts().size(), 1);
        EXPECT_TRUE(prompter.texts()[0].contains(QStringLiteral("退款结果未确定，请勿重复退款！"))) << prompter.texts()[0].toStdString();
        // The return is not saved, and an open trade exists under the refund number: prefixed for
        // WeChat, bare for Alipay.
        EXPECT_FALSE(saved("BillNo", billNo).isValid());
        const QString number = (c.kind == hv::PayType::WeChatPay ? "1415701182-" : "") + billNo;
        ASSERT_TRUE(trades().find(number).has_value());
        EXPECT_TRUE(trades().find(number)->open());

        // Trying again in the dialog sends the same refund, nothing new.
        prompter.clear();
        EXPECT_EQ(s->refund(), RefundOnlineSession::Result::StayOpen);
        ASSERT_EQ(c.sent() - before, 6);
        // A retry sends three more requests, each with the same refund fields as the first.
        EXPECT_EQ(c.body(before + 3), c.body(before));

        // The settling sends the same refund again; the platform now answers.
        c.script(true);
        prompter.clear();
        // The start sends the refund once more, unchanged, gets the success, reports it in one
        // line and saves the return exactly once.
        EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels),
                  QStringList{QStringLiteral("电子支付退款 %1（单号 %2，-30.00 元）已退款成功，单据已保存。").arg(number, billNo)});
        ASSERT_EQ(c.sent() - before, 7);
        EXPECT_EQ(c.body(before + 6), c.body(before));
        EXPECT_EQ(saved("PayTypeId", billNo).toInt(), int(c.kind));
        EXPECT_DOUBLE_EQ(saved("CardAmount1", billNo).toDouble(), -30);
        EXPECT_FALSE(saved("CardNo", billNo).toString().isEmpty());
        EXPECT_EQ(goodsDb().scalar("select count(*) from PosBill where BillNo=:B", {{":B", billNo}}).toInt(), 1);
        // A second start finds nothing open and sends nothing.
        EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels), QStringList());
        EXPECT_EQ(c.sent() - before, 7);
    }
}

// Esc on a refund without an answer: the return cannot be settled another way,
// a second return against the same paid bill is capped by the refund pending,
// the next start sends the same refund once and saves the return once, and
// what the refund took still caps later returns.
TEST_F(OnlineRefundTest, APendingRefundIsNeverPaidOutTwice)
{
    bothPlatforms();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    const QString wxRefund = "/secapi/pay/refund";
    // The return of 10.50 takes the whole of a 10.50 original.
    returnBill(10.5, "0101000007", 10.5, hv::PayType::WeChatPay);
    const QString billNo = engine->bill().header().billNo;
    const QString number = "1415701182-" + billNo;
    weChat->script(wxRefund, {FakeWeChatPay::Play::Empty});
    // The temporary session is dropped at once, which stands for Esc.
    EXPECT_EQ(refundSession()->enterOriginal(), RefundOnlineSession::Result::StayOpen); // then Esc
    EXPECT_EQ(weChat->count(wxRefund), 3);
    EXPECT_TRUE(trades().find(number)->open());

    // Cash for the same return is refused.
    prompter.clear();
    // Settling the same return in cash is refused while its refund is pending, and the bill stays
    // unsaved.
    EXPECT_FALSE(charge()->settle());
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("该退货单的电子支付退款（%1）结果未确定，不能用其他方式结算！").arg(number)))
        << prompter.texts()[0].toStdString();
    EXPECT_FALSE(saved("BillNo", billNo).isValid());

    // The bill is given up; the next return against the same bill takes a new number and finds nothing left.
    engine->newBill();
    engine->clearLines();
    // Each call builds a new return against the same original under a new number and tries to
    // refund it.
    const auto secondReturn = [&] {
        engine->newBill();
        engine->clearLines();
        EXPECT_EQ(cashier::EntryResult::Added, scan("G1", -1));
        EXPECT_EQ(QString(), engine->prepareSettlement());
        cashier::BillHeader& h = engine->bill().header();
        h.originalBillNo = "0101000007";
        h.originalAmount = hv::Money::fromDouble(10.5);
        h.originalPayTypeId = int(hv::PayType::WeChatPay);
        EXPECT_NE(h.billNo, billNo);
        prompter.clear();
        EXPECT_EQ(refundSession()->enterOriginal(), RefundOnlineSession::Result::StayOpen);
    };
    secondReturn();
    // The pending 10.50 already counts as refunded, so 0.00 is left and no request is sent.
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("原单 0101000007 已退款 10.50 元，本次最多还可退 0.00 元！")});
    EXPECT_EQ(weChat->count(wxRefund), 3);

    // The next start: the same refund is made once and its return saved once.
    weChat->script(wxRefund, {FakeWeChatPay::Play::Success});
    // The start sends the pending refund once and saves its return, which is now -10.50.
    EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels),
              QStringList{QStringLiteral("电子支付退款 %1（单号 %2，-10.50 元）已退款成功，单据已保存。").arg(number, billNo)});
    EXPECT_EQ(weChat->count(wxRefund), 4);
    EXPECT_DOUBLE_EQ(saved("CardAmount1", billNo).toDouble(), -10.5);
    EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels), QStringList());
    EXPECT_EQ(weChat->count(wxRefund), 4);

    // After the refund succeeded, the amount it took still caps later returns.
    secondReturn();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("原单 0101000007 已退款 10.50 元，本次最多还可退 0.00 元！")});
    EXPECT_EQ(weChat->count(wxRefund), 4);
}

// A return settled another way before this release: the open refund is not
// sent again, and the start says so once.
TEST_F(OnlineRefundTest, AnOpenRefundOfAReturnSettledOtherwiseIsNotSentAgain)
{
    bothPlatforms();
    InstallClientCertificate(folder.path());
    ASSERT_EQ(LoadClientCertificate(folder.path(), channels.accounts.trust), QString());
    const QString wxRefund = "/secapi/pay/refund";
    returnBill(10.5, "0101000007", 10.5, hv::PayType::WeChatPay);
    const QString billNo = engine->bill().header().billNo;
    weChat->script(wxRefund, {FakeWeChatPay::Play::Empty});
    EXPECT_EQ(refundSession()->enterOriginal(), RefundOnlineSession::Result::StayOpen);
    // Saved in cash the way the till let it before.
    engine->bill().header().setTenders({hv::Money::fromDouble(-10.5), {}, hv::PayType::None, {}, {}, {}, {}});
    ASSERT_NE(engine->saveBill(cashier::SaveMode::TillSale), cashier::SaveResult::Failed);

    weChat->script(wxRefund, {FakeWeChatPay::Play::Success});
    // The start reports once that the refund was not resent because the return was settled another
    // way. Neither this start nor the next sends anything.
    const QStringList told = SettleAndCompletePayments(*engine, tillDevices, channels);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("未再发送：该退货单已用其他方式结算"))) << told[0].toStdString();
    EXPECT_EQ(weChat->count(wxRefund), 3);
    EXPECT_EQ(SettleAndCompletePayments(*engine, tillDevices, channels), QStringList());
    EXPECT_EQ(weChat->count(wxRefund), 3);
}
