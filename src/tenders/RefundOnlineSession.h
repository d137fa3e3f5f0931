#pragma once
#include "OnlinePaySession.h"

namespace tenders {

// A refund as it goes to a platform. It is built again from the refund bill
// kept with its trade, so a refund whose outcome is unknown is sent again with
// the same number and amounts, which the platform takes as the same refund.
struct RefundRequest {
    hv::PayType payType = hv::PayType::WeChatPay;
    QString weChatMachineId, alipayAuthCode;
    QString storeCode, storeName, operatorName, machineCode;
    QString originalBillNo;    // the paid bill refunded
    hv::Money originalAmount;  // what it paid by card
    QString refundBillNo;
    hv::Money refundAmount;    // positive
    // out_refund_no (WeChat Pay) or out_request_no (Alipay): the trade's number.
    QString refundNo() const;
};

// Sends the refund off the calling thread. Failed with the reason when the
// platform's account or the shop's setting is missing; Pending when the
// outcome is unknown.
PaymentOutcome SendRefund(const RefundRequest& request, PaymentChannels& channels);

// "电子支付退货（ESC退出）" (frmRefundOnline): a return bill's amount goes
// back to the customer through the platform that took the original payment.
// Refunds run only in online sale mode, capped by the card amount of the
// original bill; the refund is written to the store, open, before its request.
class RefundOnlineSession {
public:
    RefundOnlineSession(cashier::SaleEngine& engine, TillDevices& devices, PaymentChannels& channels);

    QString refundText() const;           // "应退款：", RealAmount as "0.00"
    QString originalBillNo;               // "原 单 号："
    hv::Money originalAmount() const { return originalAmount_; }
    std::optional<hv::PayType> choice() const { return choice_; }
    QString choiceText() const;
    void chooseAlipay() { choice_ = hv::PayType::Alipay; }
    void chooseWeChat() { choice_ = hv::PayType::WeChatPay; }
    void clearChoice() { choice_.reset(); }
    const QString& hint() const { return hint_; }
    bool busy() const { return busy_; }
    bool mayClose() const { return !busy_; }
    bool settled() const { return settled_; }
    PaymentControl& control() { return channels_.control; }

    enum class Result { StayOpen, Settled, SaveFailed };
    // Enter in the original bill field: looks the bill up and refunds.
    Result enterOriginal();
    // "确定".
    Result refund();

private:
    // Opens the refund trade with the bill kept, sends it and records the answer;
    // a refund of this bill already open is sent again as it was.
    PaymentOutcome run(hv::PayType payType);
    // Why the refund would take more than the original payment has left after
    // the refunds made or pending against it; empty when it may go.
    QString capRefusal();
    QString refundNo() const
    {
        return choice_ == hv::PayType::WeChatPay ? weChatMachineId_ + u'-' + engine_.bill().header().billNo
                                                 : engine_.bill().header().billNo;
    }
    Result save(const QString& refundId);

    cashier::SaleEngine& engine_;
    TillDevices& devices_;
    PaymentChannels& channels_;
    std::optional<hv::PayType> choice_;
    hv::Money originalAmount_;
    QString hint_;
    bool busy_ = false;
    bool settled_ = false;
    QString weChatMachineId_;
    QString alipayAuthCode_;
    QString storeCode_;
    QString storeName_;
    QString refundNo_; // the trade of the last refund sent
};

} // namespace tenders
