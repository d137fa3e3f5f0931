#pragma once
#include "../cashier/SaleFixture.h"
#include "ChargeSession.h"
#include "Completion.h"
#include "CustomerDisplay.h"
#include "IniFile.h"
#include "RawPrinter.h"
#include "Sessions.h"
#include "TenderSessions.h"
#include "IcSaleDebit.h"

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
    // Plays the coupon dialog: the coupon text looked up, the cash typed over
    // what the lookup put there (unless empty), "*" pressed `stars` times, OK.
    void payWithCoupons(const QString& text, const QString& cash = {}, int stars = 0)
    {
        tenderDialogs.ticketPay.push_back([=](tenders::TicketPaySession& t) {
            t.couponText = text;
            t.enterCouponText();
            if (!cash.isEmpty())
                t.cashText = cash;
            for (int i = 0; i < stars; ++i)
                t.cycleStyle();
            return t.confirm();
        });
    }
    // A sale of 100 on another till (code "02") of the same shop and sale
    // mode, paid with the coupon and cash. True when it was saved.
    bool sellOnAnotherTill(const QString& coupon, double couponAmount)
    {
        cashier::TillContext other = till;
        other.machineId = 4;
        other.machineCode = QStringLiteral("02");
        cashier::CashierEnv otherEnv{*link, prompter, other};
        tenders::IcJournalDebit otherIc(otherEnv);
        cashier::SaleEngine otherTill(otherEnv, otherIc);
        otherTill.newBill();
        if (goodsDb().scalar(QStringLiteral("select count(*) from B_Goods where GoodsId=90")).toInt() == 0)
            addGoods(90, QStringLiteral("G90"), QStringLiteral("6900000090"), QStringLiteral("牛奶"), 100);
        EXPECT_EQ(cashier::EntryResult::Added, otherTill.enterGoods(QStringLiteral("G90"), hv::Money::fromDouble(100), 1, 0));
        EXPECT_EQ(QString(), otherTill.prepareSettlement());
        cashier::BillTenders t;
        t.coupons = hv::Money::fromDouble(couponAmount);
        t.cash = hv::Money::fromDouble(100) - t.coupons;
        t.cardNo = coupon;
        otherTill.bill().header().setTenders(t);
        return otherTill.saveBill(cashier::SaveMode::TillSale) != cashier::SaveResult::Failed;
    }
    int couponEnd(const QString& no)
    {
        return goodsDb().scalar(QStringLiteral("select coalesce(IsEnd,0) from B_GoodsTicket where TicketNo=:T"),
                                {{QStringLiteral("T"), no}}).toInt();
    }
    // A coupon pays once: a second bill naming it is refused, whether the
    // lookup already finds it used or another till's sale closed it between
    // the lookup and the save. Runs on the store of the sale mode.
    void checkACouponPaysOnlyOnce()
    {
        for (const auto& [no, amount] : {std::pair{"Q1", 50.0}, std::pair{"Q2", 30.0}, std::pair{"Q3", 20.0},
                                         std::pair{"Q4", 20.0}})
            addCoupon(goodsDb(), QString::fromLatin1(no), amount, 0);
        ringUp(100, 1);
        payWithCoupons(QStringLiteral("Q1"));
        ASSERT_TRUE(charge()->coupons());
        ASSERT_EQ(1, couponEnd(QStringLiteral("Q1")));

        const struct {
            const char* coupons;
            const char* usedMeanwhile; // by another till's sale, between the lookup and the save
            double usedAmount;
            const char* refusal;
        } cases[] = {
            {"Q1", nullptr, 0, "购物券已使用或不存在：Q1"},
            {"Q2", "Q2", 30, "单据保存失败！原因：购物券已使用或不存在：Q2"},
            {"Q3,Q4", "Q4", 20, "单据保存失败！原因：购物券已使用或不存在：Q4"},
        };
        int goods = 2;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.coupons);
            engine->newBill();
            engine->clearLines();
            ringUp(100, goods++);
            const QString billNo = engine->bill().header().billNo;
            const int billsBefore = savedBills();
            prompter.clear();
            tenderDialogs.ticketPay.push_back([&](tenders::TicketPaySession& t) {
                t.couponText = QString::fromLatin1(c.coupons);
                const tenders::TenderFocus f = t.enterCouponText();
                if (!c.usedMeanwhile) {
                    EXPECT_EQ(tenders::TenderFocus::CouponText, f);
                    return false;
                }
                EXPECT_EQ(tenders::TenderFocus::Cash, f);
                EXPECT_TRUE(sellOnAnotherTill(QString::fromLatin1(c.usedMeanwhile), c.usedAmount));
                return t.confirm();
            });
            auto s = charge();
            EXPECT_FALSE(s->coupons());
            EXPECT_FALSE(s->saved());
            EXPECT_FALSE(s->outcome().settled);
            const QString refusal = QString::fromUtf8(c.refusal);
            const QStringList told = c.usedMeanwhile ? QStringList{refusal, kSaveFailed()} : QStringList{refusal};
            EXPECT_EQ(told, prompter.texts());
            EXPECT_FALSE(saved(QStringLiteral("BillNo"), billNo).isValid()) << "nothing of the bill is written";
            EXPECT_EQ(billsBefore + (c.usedMeanwhile ? 1 : 0), savedBills());
        }
        // The coupon the refused bill named beside the used one stays open.
        EXPECT_EQ(0, couponEnd(QStringLiteral("Q3")));
    }
    static QString kSaveFailed() { return QStringLiteral("保存数据失败！"); }
    int savedBills() { return goodsDb().scalar(QStringLiteral("select count(*) from PosBill")).toInt(); }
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
