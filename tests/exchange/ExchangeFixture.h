#pragma once
#include "BackOffice.h"
#include "BackOffices.h"
#include "BillLifecycle.h"
#include "CashierEnv.h"
#include "ScriptedPrompter.h"
#include "ServerLink.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Coupon payments of the delivery tests, some of whose coupons are closed on
// the back office before their bill is delivered. Only a coupon payment
// (coupons not 0) names coupons.
struct CouponClashCase {
    const char* cardNo;
    double coupons;
    const char* closedMeanwhile; // on the back office, before the delivery
    std::vector<std::pair<const char*, int>> couponsAfter;
    const char* reported; // the coupon told as used elsewhere; nullptr: nothing to report
};
const std::vector<CouponClashCase>& CouponClashCases();

// A bill of a test as it would have been closed offline.
struct TestBill {
    QString billNo;
    QDateTime billDate;
    int storeId = 1;
    int operatorId = 1;
    QString insiderCode;
    QString cardNo;
    double cardAmount2 = 0; // coupons: only then does CardNo name coupons
    double cardAmount3 = 0;
    struct Line {
        int goodsId;
        double quantity;
        double price;
    };
    std::vector<Line> lines;

    double amount() const;
    double points() const { return static_cast<double>(static_cast<long long>(amount())); }
};

// A prompter that runs an action when the full download closes its wait
// message: the goods tables are done, the small tables are still to come.
class BetweenTablesPrompter : public ScriptedPrompter {
public:
    std::function<void()> onWaitClosed;
    void wait(const QString& text) override
    {
        ScriptedPrompter::wait(text);
        if (text.isEmpty() && onWaitClosed)
            onWaitClosed();
    }
};

// Writes an unsent bill (IsSent null) into a local store.
void PutUnsentBill(const hv::Db& store, const TestBill& bill);

// A back office for tests: the embedded one in a folder, or an account
// database of its own on a PostgreSQL server. Points POS.ini at it.
struct TestBackOffice {
    bo::Target target;
    QString dbName;
    bool postgres = false;

    // Creates the demo shop with a few generated goods and members.
    void create(const testenv::ProgramFolder& folder, bool onPostgres, const QString& pgHost = {});
    void writeConnection(const QString& iniPath) const;
    hv::Db open() const { return bo::OpenAccountDatabase(target, dbName); }
    void drop() const;
};

// A till folder with its local store, online against a test back office of
// the given kind, whose saves are the till program's.
class ExchangeFixture : public ::testing::Test {
protected:
    explicit ExchangeFixture(testenv::BackOffice kind) : kind_(kind) {}
    void SetUp() override;
    void TearDown() override;
    bool onPostgres() const { return kind_ == testenv::BackOffice::PostgreSQL; }

    // Server-side helpers.
    QVariant serverValue(const QString& sql, const hv::Params& p = {}) const { return link->server().scalar(sql, p); }
    QVariant localValue(const QString& sql, const hv::Params& p = {}) const { return store.scalar(sql, p); }
    double stock(int goodsId) const;
    TestBill bill(int n, std::vector<TestBill::Line> lines) const;

    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    hv::FixedClock clock{QDateTime(QDate(2024, 3, 5), QTime(9, 0))};
    std::unique_ptr<hv::ServerLink> link;
    cashier::TillContext till;
    std::unique_ptr<cashier::CashierEnv> env;
    hv::Db store;
    TestBackOffice backOffice;

private:
    testenv::BackOffice kind_;
};

// The cases of a suite on each back office of the program (TAVMO_ON_BACK_OFFICES).
class ExchangeOnBackOffice : public ExchangeFixture, public ::testing::WithParamInterface<testenv::BackOffice> {
protected:
    ExchangeOnBackOffice() : ExchangeFixture(GetParam()) {}
};
