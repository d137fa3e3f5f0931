#pragma once
#include "../cashier/SaleFixture.h"
#include "ChargeSession.h"
#include "Completion.h"
#include "Coupons.h"
#include "CustomerDisplay.h"
#include "IniFile.h"
#include "RawPrinter.h"
#include "Sessions.h"
#include "TenderSessions.h"

#include <deque>
#include <functional>

// Answers the administrator authorisation from a script; any other dialog fails the test.
class ScriptedHost : public cashier::DialogHost {
public:
    std::deque<bool> adminAnswers;
    bool showConnect(hv::ConnectDialogSession&) override { return unexpected("connect"); }
    bool showLogin(cashier::LoginSession&) override { return unexpected("login"); }
    bool showRegister(cashier::RegisterMachineSession&) override { return unexpected("register"); }
    bool showAdminLogin(cashier::AdminAuthorisation&) override
    {
        if (adminAnswers.empty())
            return unexpected("admin login");
        const bool a = adminAnswers.front();
        adminAnswers.pop_front();
        return a;
    }
    void showChangePassword(cashier::ChangePasswordSession&) override { unexpected("change password"); }
    void showLock(cashier::LockSession&) override { unexpected("lock"); }

private:
    bool unexpected(const char* what)
    {
        ADD_FAILURE() << "unexpected dialog: " << what;
        return false;
    }
};

// Plays the bank-card and coupon dialogs: each step acts on the session and
// says whether the dialog ends confirmed.
class ScriptedTenderDialogs : public tenders::TenderDialogs {
public:
    std::deque<std::function<bool(tenders::CreditCardSession&)>> creditCard;
    std::deque<std::function<bool(tenders::TicketPaySession&)>> ticketPay;
    bool showCreditCard(tenders::CreditCardSession& s) override
    {
        if (creditCard.empty()) {
            ADD_FAILURE() << "unexpected bank-card dialog";
            return false;
        }
        auto f = creditCard.front();
        creditCard.pop_front();
        return f(s);
    }
    bool showTicketPay(tenders::TicketPaySession& s) override
    {
        if (ticketPay.empty()) {
            ADD_FAILURE() << "unexpected coupon dialog";
            return false;
        }
        auto f = ticketPay.front();
        ticketPay.pop_front();
        return f(s);
    }
};

// A till with one bill ready for settlement and the counter devices of POS.ini.
class TenderFixture : public SaleFixture {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        tenders::InstallCouponClosing(engine->saveHooks());
    }

    void option(const QString& key, const QString& value)
    {
        EXPECT_TRUE(hv::WriteSetting(link->iniPath(), QStringLiteral("Options"), key, value));
    }
    // A bill of one goods line at the price, numbered and reset for settlement.
    void ringUp(double price, int goodsId = 1)
    {
        addGoods(goodsId, QStringLiteral("G%1").arg(goodsId), QStringLiteral("69000000%1").arg(goodsId),
                 QStringLiteral("面包"), price);
        ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G%1").arg(goodsId)));
        ASSERT_EQ(QString(), engine->prepareSettlement());
    }
    std::unique_ptr<tenders::ChargeSession> charge()
    {
        return std::make_unique<tenders::ChargeSession>(*engine, host, tenderDialogs, tillDevices, QStringLiteral("1"));
    }
    void addCoupon(const hv::Db& db, const QString& no, double amount, int isEnd)
    {
        db.exec(QStringLiteral("insert into B_GoodsTicket(TicketNo,Amount,IsEnd) values(:N,:A,:E)"),
                {{QStringLiteral("N"), no}, {QStringLiteral("A"), amount}, {QStringLiteral("E"), isEnd}});
    }
    void grantRight(int right)
    {
        goodsDb().exec(QStringLiteral("insert into PosOperatorRight(OperatorId,RightId) values(:O,:R)"),
                       {{QStringLiteral("O"), till.operatorId}, {QStringLiteral("R"), right}});
    }
    // The saved bill's column, from where the sale mode saves.
    QVariant saved(const QString& column, const QString& billNo)
    {
        return goodsDb().scalar(QStringLiteral("select %1 from PosBill where BillNo=:B").arg(column),
                                {{QStringLiteral("B"), billNo}});
    }

    ScriptedHost host;
    ScriptedTenderDialogs tenderDialogs;
    devices::SerialDisplayPort display{folder.file(QStringLiteral("POS.ini"))};
    devices::CupsPrinter printer{folder.file(QStringLiteral("no-cups.sock")), 2000};
    std::vector<int> pauses;
    tenders::TillDevices tillDevices{display, printer, [this](int ms) { pauses.push_back(ms); }};
};
