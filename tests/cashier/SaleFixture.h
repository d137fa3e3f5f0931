#pragma once
#include "IcSaleDebit.h"
#include "BackOffice.h"
#include "BackOffices.h"
#include "CashierEnv.h"
#include "SaleEngine.h"
#include "ScriptedPrompter.h"
#include "ServerLink.h"
#include "TestEnv.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// A till with its local store in a fresh program folder, offline, on
// 2024-03-05 09:00, till code "01", store 1; and, for online tests, a back
// office of either kind.
class SaleFixture : public ::testing::Test {
protected:
    enum class Backend { None, Embedded, PostgreSQL };

    void SetUp() override { setUpTill(); }
    void TearDown() override;
    void setUpTill();
    // The till on the store already in the folder (a restart).
    void openTill();
    // Creates an empty back office, points POS.ini at it and goes online.
    void goOnline(Backend backend);
    // The same on a server of the test's own (a private cluster).
    void goOnlineAt(const bo::Target& target, const QString& dbName);

    // Where goods live for the sale mode: the back office online, the store offline.
    const hv::Db& goodsDb() const { return link->current(); }
    // Inserts a sellable goods with bound values; extra columns override defaults.
    void addGoods(int id, const QString& code, const QString& barCode, const QString& name, double sprice1,
                  const hv::Params& extra = {});
    void addGoodsTo(const hv::Db& db, int id, const QString& code, const QString& barCode, const QString& name,
                    double sprice1, const hv::Params& extra = {});
    cashier::EntryResult scan(const QString& text, double quantity = 1, double price = 0, double discount = 100);
    // Totals, number and save of the open bill at the till (mode 0), as a tender dialog saves it.
    cashier::SaveResult save();
    const cashier::BillLine& line(int row) const { return engine->bill().line(row); }
    int lineCount() const { return engine->bill().lineCount(); }
    QVariant value(const hv::Db& db, const QString& sql, const hv::Params& params = {}) const;
    void setClock(const QDateTime& t) { clock.set(t); }

    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    hv::FixedClock clock{QDateTime(QDate(2024, 3, 5), QTime(9, 0))};
    std::unique_ptr<hv::ServerLink> link;
    cashier::TillContext till;
    std::unique_ptr<cashier::CashierEnv> env;
    std::unique_ptr<tenders::IcJournalDebit> icDebit;
    std::unique_ptr<cashier::SaleEngine> engine;
    hv::Db store;
    Backend backend = Backend::None;
    QString pgDatabase;
};

// The same tests on the embedded back office and on PostgreSQL.
class OnlineSaleFixture : public SaleFixture, public testenv::OnBackOffice {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        REQUIRE_BACK_OFFICE(kind());
        goOnline(onPostgres() ? Backend::PostgreSQL : Backend::Embedded);
    }
};
