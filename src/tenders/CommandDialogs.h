#pragma once
#include "ChargeSession.h"
#include "Members.h"
#include "OnlinePaySession.h"
#include "OptionsSession.h"
#include "RefundOnlineSession.h"
#include "StoredValuePay.h"
#include "TenderSessions.h"

namespace tenders {

// The dialogs of the till's tender commands, shown by widgets or answered by
// a script: each runs its session until the cashier closes it.
class SettlementDialogs : public TenderDialogs {
public:
    // "收银" on the settlement session.
    virtual void showCharge(ChargeSession& session) = 0;
    // "其他支付" on the other-payment session.
    virtual void showOtherPay(OtherPaySession& session) = 0;
    // The settings dialog; true when the cashier confirmed it.
    virtual bool showOptions(OptionsSession& session) = 0;
    // "电子支付（ESC退出）" on the electronic payment session.
    virtual void showOnlinePay(OnlinePaySession& session) {}
    // "电子支付退货（ESC退出）" on the electronic refund session.
    virtual void showOnlineRefund(RefundOnlineSession& session) {}
};

// The member dialogs of the till, shown by widgets or answered by a script.
class MemberDialogs {
public:
    virtual ~MemberDialogs() = default;
    // "会员卡": true when the cashier closed it with a member accepted.
    virtual bool showMember(MemberSession& session) = 0;
    // "储值卡支付": runs until the bill is settled or the cashier leaves.
    virtual void showStoredValuePay(StoredValueSession& session) = 0;
    // "会员累计消费查询" (32/).
    virtual void showSpendingQuery(SpendingQuerySession& session) = 0;
    // "会员信息编辑" (58/).
    virtual void showMemberEditor(MemberEditorSession& session) = 0;
};

} // namespace tenders
