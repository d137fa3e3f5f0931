// "6/" and a stored-value payment on the till's main window, on an embedded demo back office.
#include "BackOffice.h"
#include "DemoData.h"
#include "GuiHelpers.h"
#include "MemberDialogs.h"
#include "TenderSteps.h"
#include "TestEnv.h"
#include "TillStart.h"
#include "TillShell.h"
#include "Utils.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Each test places the demo shop, with birthdays cleared, and starts the till itself.
class TillMemberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target = tilltest::PutDemoShop(folder);
        // No birthday greeting stops the script on the day a holder was born.
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        db.exec(QStringLiteral("update B_VIPCards set Birthday=null"));
        db.close();
    }
    // Writes through barCode only when the goods exists; otherwise barCode stays as it was and 0
    // is returned.
    double price(int goodsId, QString* barCode)
    {
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        QSqlQuery q = db.exec(QStringLiteral("select BarCode,SPrice1 from B_Goods where GoodsId=:Id"), {{QStringLiteral("Id"), goodsId}});
        double p = 0;
        if (q.next()) {
            *barCode = q.value(0).toString();
            p = q.value(1).toDouble();
        }
        db.close();
        return p;
    }
    // The member dialog that opens next: the card number typed, Enter, then 确定.
    static void memberInNextDialog(const QString& card)
    {
        // The ASSERT inside returns only from this lambda, so a different dialog is reported and
        // left untouched.
        guitest::whenModalAbove(nullptr, [card](QWidget* w) {
            auto* d = qobject_cast<ui::MemberDialog*>(w);
            ASSERT_NE(nullptr, d) << "the member dialog opens";
            EXPECT_EQ(QStringLiteral("会员卡"), d->windowTitle());
            QTest::keyClicks(d->cardField(), card);
            QTest::keyClick(d->cardField(), Qt::Key_Return);
            // Enter in the card field leaves the typed number in place.
            EXPECT_EQ(card, d->cardField()->text());
            d->okButton()->click();
        });
    }

    testenv::ProgramFolder folder;
    bo::Target target;
    std::unique_ptr<ui::TillShell> shell;
};

} // namespace

TEST_F(TillMemberTest, MemberCardRepricesTheBillAndShowsTheMember)
{
    QString barCode;
    const double p = price(bo::demo::kBreadGoods, &barCode);
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    guitest::playKeys(barCode + QStringLiteral("{Enter}"));
    ASSERT_EQ(1, w.grid()->model()->rowCount());

    memberInNextDialog(QString::fromLatin1(bo::demo::kFixedDiscountCard));
    guitest::playKeys(QStringLiteral("6/{Enter}"));
    EXPECT_TRUE(w.shownValue(QStringLiteral("会员:")).startsWith(QString::fromLatin1(bo::demo::kFixedDiscountCard) + QStringLiteral("  ")));
    // The fixed-discount card sets the discount to 90 and the amount to 90% of the price; a price
    // of 3.50 would show 3.15.
    EXPECT_EQ(QStringLiteral("90"), w.discountField()->text());
    EXPECT_EQ(hv::Format("%7.2f", hv::Money::fromDouble(p * 0.9).toDouble()), w.amountDisplay()->text());
    // The card number is also stored in the bill header.
    EXPECT_EQ(QString::fromLatin1(bo::demo::kFixedDiscountCard), shell->engine().bill().header().insiderCode);
}

TEST_F(TillMemberTest, StoredValueMemberPaysFromTheCardAndCash)
{
    QString barCode;
    price(bo::demo::kBreadGoods, &barCode);
    tilltest::StartLoggedIn(shell, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    ui::MainWindow& w = shell->window();
    // Three breads make the amount due larger.
    guitest::playKeys(barCode + QStringLiteral("{Enter}") + barCode + QStringLiteral("{Enter}") + barCode + QStringLiteral("{Enter}"));
    const QString card = QString::fromLatin1(bo::demo::kStoredNoPwdCard);
    memberInNextDialog(card);
    guitest::playKeys(QStringLiteral("6/{Enter}"));
    ASSERT_EQ(card, shell->engine().member().cardNo);
    const QString billNo = w.shownValue(QStringLiteral("单号:"));

    hv::Money cardPart, due;
    // Pays the card part the dialog offers and the rest of the amount due in cash.
    guitest::whenModalAbove(nullptr, [&](QWidget* top) {
        auto* d = qobject_cast<ui::StoredValueDialog*>(top);
        ASSERT_NE(nullptr, d) << "a stored-value member pays in the stored-value payment";
        EXPECT_EQ(QStringLiteral("储值卡支付"), d->windowTitle());
        due = shell->engine().bill().header().realAmount;
        cardPart = hv::Money::parse(d->cardPartField()->text()).value_or(hv::Money());
        d->cashField()->setText((due - cardPart).toFixed2());
        QTest::keyClick(d->cashField(), Qt::Key_Return);
        d->okButton()->click();
    });
    guitest::playKeys(QStringLiteral("+{Enter}"));
    // The card holds 30 before the sale: a due of 10.50 would take it all from the card, and a due
    // of 45 would take 30 from the card and 15 in cash.
    EXPECT_EQ(std::min(due, hv::Money::fromDouble(30)), cardPart);
    const hv::Db& db = shell->env().current();
    QSqlQuery h = db.exec(QStringLiteral("select CardAmount3,CashAmount,InsiderCode from PosBill where BillNo=:B"),
                          {{QStringLiteral("B"), billNo}});
    ASSERT_TRUE(h.next()) << "the bill is saved";
    EXPECT_EQ(cardPart, hv::Money::fromVariant(h.value(0)));
    EXPECT_EQ(due - cardPart, hv::Money::fromVariant(h.value(1)));
    EXPECT_EQ(card, h.value(2).toString());
    // The card's balance drops by exactly the card part.
    EXPECT_EQ(hv::Money::fromDouble(30) - cardPart,
              hv::Money::fromVariant(db.scalar(QStringLiteral("select Amount from B_VIPCards where CardNo=:N"),
                                               {{QStringLiteral("N"), card}})));
    // Saving the bill clears the member, both in the engine and on the screen.
    EXPECT_FALSE(shell->engine().member().isSet()) << "the next bill has no member";
    EXPECT_EQ(QString(), w.shownValue(QStringLiteral("会员:")));
}
