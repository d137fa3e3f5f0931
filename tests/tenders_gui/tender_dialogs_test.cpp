/*
 * Drives the charge window and the bank-card, coupon, other-payment and options dialogs with
 * simulated keys. Each test checks what a dialog shows, what it saves to the bill store, or what
 * it writes to the settings file. A test rings up a bill through the fixture, builds a session
 * over the engine and the widget-backed dialog services, and opens the matching dialog on it.
 * Dialogs opened from the charge window are driven by a callback that runs once they are modal
 * above it. Saved amounts are read back by bill number, and option values through ReadSetting.
 */
#include "../tenders/TenderFixture.h"
#include "../ui/GuiHelpers.h"
#include "../ui/TenderSteps.h"
#include "ChargeDialog.h"
#include "CreditCardDialog.h"
#include "OptionsDialog.h"
#include "OtherPayDialog.h"
#include "TillCommands.h"
#include "TenderDialogs.h"
#include "TicketPayDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using guitest::whenModalAbove;

class TenderDialogs : public TenderFixture {
protected:
    void SetUp() override
    {
        TenderFixture::SetUp();
        widgets.setParent(nullptr);
    }
    // Dialog services over the fixture's display, printer and prompter, handed to each charge
    // session as its widgets.
    ui::WidgetTenderDialogs widgets{display, printer, prompter};
};

TEST_F(TenderDialogs, ChargeF5TogglesThePrintFlag)
{
    ringUp(100);
    tenders::ChargeSession session(*engine, host, widgets, tillDevices, QStringLiteral("1"));
    ui::ChargeDialog d(session);
    d.show();
    // 100 is due after ringUp(100); the due label carries a trailing space.
    EXPECT_EQ(QStringLiteral("100.00 "), d.dueShown());
    // Starting from printing, one F5 turns printing off and the next turns it back on.
    QTest::keyClick(d.paidField(), Qt::Key_F5);
    EXPECT_EQ(QStringLiteral("状态：不打印小票"), d.statusShown());
    QTest::keyClick(d.paidField(), Qt::Key_F5);
    EXPECT_EQ(QStringLiteral("状态：打印小票"), d.statusShown());
}

TEST_F(TenderDialogs, ChargeStarWritesOffAndTooLittleIsRefusedWithTheFieldSelected)
{
    ringUp(100);
    // Right 8 lets "*" write off part of the due; the prompter answers the amount asked for with
    // 0.5.
    grantRight(8);
    tenders::ChargeSession session(*engine, host, widgets, tillDevices, QStringLiteral("1"));
    ui::ChargeDialog d(session);
    d.show();
    QLineEdit* paid = d.paidField();
    QTest::keyClicks(paid, QStringLiteral("12"));
    prompter.answerInput(QStringLiteral("0.5"));
    // "*" takes the write-off from the prompt: 100 − 0.5 leaves 99.50 due, and the 12 typed before
    // is cleared.
    QTest::keyClick(paid, '*');
    EXPECT_TRUE(paid->text().isEmpty()); // "*" clears the field and is not typed
    EXPECT_EQ(QStringLiteral("99.50  "), d.dueShown());

    // Too little is refused with the field selected for typing again.
    QTest::keyClicks(paid, QStringLiteral("5"));
    // 5 is below 99.50, so Return is refused and the bill stays unsaved.
    QTest::keyClick(paid, Qt::Key_Return);
    EXPECT_EQ(QStringList{QStringLiteral("客付金额不能小于应收金额！")}, prompter.texts());
    EXPECT_EQ(QStringLiteral("5"), paid->selectedText());
    EXPECT_FALSE(session.saved());
}

TEST_F(TenderDialogs, ChargeSlashPaysByBankCardAndEscClosesWithoutForwarding)
{
    ringUp(100);
    tenders::ChargeSession session(*engine, host, widgets, tillDevices, QStringLiteral("1"));
    ui::ChargeDialog d(session);
    d.show();
    QLineEdit* paid = d.paidField();
    // The callback runs once the card dialog is modal above the charge window, because the "/"
    // below blocks until that dialog closes.
    whenModalAbove(&d, [](QWidget* w) {
        auto* card = qobject_cast<ui::CreditCardDialog*>(w);
        ASSERT_NE(nullptr, card);
        // The card amount starts at the whole due.
        EXPECT_EQ(QStringLiteral("100.00"), card->cardAmountField()->text());
        card->cardAmountField()->setText(QStringLiteral("80"));
        card->cardAmountField()->setFocus();
        // Return on the card amount fills cash with the rest (100 − 80 = 20) and moves the focus
        // to cash.
        QTest::keyClick(card->cardAmountField(), Qt::Key_Return);
        EXPECT_EQ(QStringLiteral("20"), card->cashField()->text());
        EXPECT_EQ(card->cashField(), card->focusWidget());
        // 30 given against the 20 owed leaves 10 in change, which the charge window shows after
        // saving.
        card->cashField()->setText(QStringLiteral("30"));
        QTest::keyClick(card->cashField(), Qt::Key_Return);
        EXPECT_EQ(card->okButton(), card->focusWidget());
        card->okButton()->click();
    });
    QTest::keyClick(paid, '/');
    ASSERT_TRUE(session.saved());
    EXPECT_EQ(QStringLiteral("10.00  "), d.changeShown());
    const QString billNo = engine->bill().header().billNo;
    EXPECT_EQ(1, saved(QStringLiteral("PayTypeId"), billNo).toInt());
    // The cash saved is the 20 owed, not the 30 handed over; 80 goes to the first card column.
    EXPECT_DOUBLE_EQ(20, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(80, saved(QStringLiteral("CardAmount1"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(100, saved(QStringLiteral("RealAmount"), billNo).toDouble());

    // Esc after saving closes without a key for the input line.
    QTest::keyClick(paid, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(QDialog::Accepted, d.result());
    EXPECT_FALSE(d.forwardedKey());
}

TEST_F(TenderDialogs, F8PaysWithCouponsAndStarCyclesTheChangeStyle)
{
    // Coupon Q1, whose value of 50 the coupon dialog fills in.
    addCoupon(store, QStringLiteral("Q1"), 50, 0);
    ringUp(100);
    tenders::ChargeSession session(*engine, host, widgets, tillDevices, QStringLiteral("1"));
    ui::ChargeDialog d(session);
    d.show();
    whenModalAbove(&d, [this](QWidget* w) {
        auto* t = qobject_cast<ui::TicketPayDialog*>(w);
        ASSERT_NE(nullptr, t);
        // The amount comes only from coupon numbers, so its field is disabled.
        EXPECT_FALSE(t->amountField()->isEnabled());
        QTest::keyClicks(t->couponField(), QStringLiteral("Q1"));
        QTest::keyClick(t->couponField(), Qt::Key_Return);
        // Entering Q1 sets the amount to 50 and proposes the rest, 100 − 50 = 50, as cash.
        EXPECT_EQ(QStringLiteral("50"), t->amountField()->text());
        EXPECT_EQ(QStringLiteral("50"), t->cashField()->text());
        // OK with coupons and cash short of the due is refused and the dialog stays.
        t->cashField()->setText(QStringLiteral("40"));
        t->okButton()->click();
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(QStringList{QStringLiteral("输入金额小于应收金额！")}, prompter.texts());
        EXPECT_EQ(t->couponField(), t->focusWidget()); // back to the amount, typed here as coupon numbers
        t->cashField()->setFocus();
        t->cashField()->setText(QStringLiteral("60"));
        // "*" switches the change style to giving change in cash, and the key is swallowed.
        QTest::keyClick(t->cashField(), '*');
        EXPECT_EQ(QStringLiteral("找现金"), t->styleShown());
        EXPECT_EQ(QStringLiteral("60"), t->cashField()->text()); // "*" is never typed
        QTest::keyClick(t->cashField(), Qt::Key_Return);
        EXPECT_EQ(t->okButton(), t->focusWidget());
        t->okButton()->click();
    });
    QTest::keyClick(d.paidField(), Qt::Key_F8);
    ASSERT_TRUE(session.saved());
    const QString billNo = engine->bill().header().billNo;
    // 60 in cash plus 50 in coupons makes 110 paid. The 50 saved as cash is the part owed after
    // the coupons.
    EXPECT_DOUBLE_EQ(50, saved(QStringLiteral("CardAmount2"), billNo).toDouble());
    EXPECT_DOUBLE_EQ(50, saved(QStringLiteral("CashAmount"), billNo).toDouble());
    EXPECT_EQ(QStringLiteral("110.00"), d.paidField()->text());
    // 找现金: the cashier hands out 10 in cash, and that is what is shown and saved.
    EXPECT_EQ(QStringLiteral("10.00  "), d.changeShown());
    EXPECT_DOUBLE_EQ(10, saved(QStringLiteral("ChangeAmount"), billNo).toDouble());
}

TEST_F(TenderDialogs, EscBeforeSavingLeavesTheBillOpen)
{
    ringUp(100);
    tenders::ChargeSession session(*engine, host, widgets, tillDevices, QStringLiteral("1"));
    ui::ChargeDialog d(session);
    d.show();
    QTest::keyClicks(d.paidField(), QStringLiteral("100"));
    QTest::keyClick(d.paidField(), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Rejected, d.result());
    EXPECT_FALSE(session.outcome().settled);
    EXPECT_EQ(0, value(store, QStringLiteral("select count(*) from PosBill")).toInt());
}

TEST_F(TenderDialogs, KeyAfterSavingClosesAndReachesTheInputLine)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 10.5);
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    QLineEdit inputLine;
    // The charge window types any key forwarded after it closes into this line.
    widgets.setInputLine(&inputLine);
    till::TillCommands commands(*engine, host, widgets, tillDevices);
    // Pays 20 against 10.50, which leaves 9.50 in change, then presses 7 after the bill is saved.
    guitest::payInNextChargeDialog(
        QStringLiteral("20"), [](ui::ChargeDialog& d) { EXPECT_EQ(QStringLiteral("9.50   "), d.changeShown()); }, Qt::Key_7);
    // An empty message from prepareSettlement means the bill can be settled.
    ASSERT_EQ(QString(), engine->prepareSettlement());
    const cashier::SettleOutcome o = commands.settle(QStringLiteral("1"));
    EXPECT_TRUE(o.settled);
    EXPECT_DOUBLE_EQ(10.5, o.due.toDouble());
    EXPECT_DOUBLE_EQ(20, o.paid.toDouble());
    EXPECT_DOUBLE_EQ(9.5, o.change.toDouble());
    // Settling records exactly one pause, of 500.
    EXPECT_EQ(std::vector<int>{500}, pauses);
    inputLine.setText(QStringLiteral("")); // the caller clears its line first
    // The forwarded 7 arrives through the event loop after the caller has cleared its line, so the
    // 7 alone is left.
    QCoreApplication::processEvents();
    EXPECT_EQ(QStringLiteral("7"), inputLine.text());
}

TEST_F(TenderDialogs, OtherPaymentKeys)
{
    addGoods(1, QStringLiteral("G1"), QStringLiteral("6901"), QStringLiteral("面包"), 8);
    ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G1")));
    engine->readyForPayment();
    const QString billNo = engine->bill().header().billNo;
    tenders::OtherPaySession session(*engine, tillDevices);
    ui::OtherPayDialog d(session);
    d.show();
    // The kind list opens on its first entry, and F2 steps to the next.
    EXPECT_EQ(QStringLiteral("美团"), d.kindBox()->currentText());
    QTest::keyClick(&d, Qt::Key_F2);
    EXPECT_EQ(QStringLiteral("饿了么"), d.kindBox()->currentText());
    QTest::keyClick(&d, Qt::Key_F5);
    EXPECT_EQ(QStringLiteral("状态：打印小票"), d.statusShown());
    d.okButton()->click();
    EXPECT_EQ(QDialog::Accepted, d.result());
    // The other-payment is saved with pay type 5.
    EXPECT_EQ(5, saved(QStringLiteral("PayTypeId"), billNo).toInt());
}

TEST_F(TenderDialogs, OptionsRoundTrip)
{
    option(QStringLiteral("PaperSize"), QStringLiteral("58mm"));
    // ICPort is stored as a number and shown as a COM name: 3 shows as COM3.
    option(QStringLiteral("ICPort"), QStringLiteral("3"));
    option(QStringLiteral("MoneyBoxConn"), QStringLiteral("接打印机"));
    option(QStringLiteral("OpenMoneyBox"), QStringLiteral("27-112-07"));
    {
        tenders::OptionsSession s(link->iniPath(), {QStringLiteral("receipt")});
        ui::OptionsDialog d(s, display, printer, prompter);
        d.show();
        EXPECT_EQ(QStringLiteral("58mm"), d.list(QStringLiteral("PaperSize"))->currentText());
        EXPECT_EQ(QStringLiteral("COM3"), d.list(QStringLiteral("ICPort"))->currentText());
        // DispType was not seeded, so no entry is selected.
        EXPECT_EQ(-1, d.list(QStringLiteral("DispType"))->currentIndex());
        EXPECT_EQ(QStringLiteral("27-112-07"), d.list(QStringLiteral("OpenMoneyBox"))->currentText());
        EXPECT_TRUE(d.box(QStringLiteral("MainWindowMin"))->isChecked());
        // The printer group follows the Printer box and stays disabled until the box is checked.
        EXPECT_FALSE(d.printerGroup()->isEnabled());
        d.box(QStringLiteral("Printer"))->setChecked(true);
        EXPECT_TRUE(d.printerGroup()->isEnabled());

        QComboBox* paper = d.list(QStringLiteral("PaperSize"));
        paper->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run
        // the dialog's reaction: paper index 1 sets CharNum to 41.
        emit paper->activated(1);
        EXPECT_EQ(QStringLiteral("41"), d.text(QStringLiteral("CharNum"))->text());
        QLineEdit* billNum = d.text(QStringLiteral("BillNum"));
        billNum->clear();
        // BillNum keeps digits only: of "2x-", only 2 remains.
        QTest::keyClicks(billNum, QStringLiteral("2x-"));
        EXPECT_EQ(QStringLiteral("2"), billNum->text());
        QComboBox* conn = d.list(QStringLiteral("MoneyBoxConn"));
        conn->setCurrentIndex(1);
        // Moving the cash-drawer connection to its second entry replaces the OpenMoneyBox list
        // with four entries, starting at Open1.com.
        emit conn->activated(1);
        EXPECT_EQ(QStringLiteral("Open1.com"), d.list(QStringLiteral("OpenMoneyBox"))->currentText());
        EXPECT_EQ(4, d.list(QStringLiteral("OpenMoneyBox"))->count());
        // Port index 4 is saved as 5.
        d.list(QStringLiteral("ICPort"))->setCurrentIndex(4);
        d.list(QStringLiteral("PrinterName"))->setCurrentIndex(0);
        // The surrounding spaces are trimmed when the title is saved.
        d.text(QStringLiteral("WindowTitle"))->setText(QStringLiteral(" 二号台 "));
        d.okButton()->click();
        EXPECT_EQ(QDialog::Accepted, d.result());
    }
    const auto get = [this](const char* key) {
        return hv::ReadSetting(link->iniPath(), QStringLiteral("Options"), QString::fromLatin1(key));
    };
    EXPECT_EQ(QStringLiteral("75mm"), get("PaperSize"));
    EXPECT_EQ(QStringLiteral("41"), get("CharNum"));
    EXPECT_EQ(QStringLiteral("2"), get("BillNum"));
    // Checked boxes are saved as the words 有 and 是, not as flags.
    EXPECT_EQ(QStringLiteral("有"), get("Printer"));
    EXPECT_EQ(QStringLiteral("receipt"), get("PrinterName"));
    EXPECT_EQ(QStringLiteral("接钱箱卡"), get("MoneyBoxConn"));
    EXPECT_EQ(QStringLiteral("Open1.com"), get("OpenMoneyBox"));
    EXPECT_EQ(QStringLiteral("5"), get("ICPort"));
    EXPECT_EQ(QStringLiteral("是"), get("MainWindowMin"));
    EXPECT_EQ(QStringLiteral("二号台"), get("WindowTitle"));

    // Cancel writes nothing.
    tenders::OptionsSession s(link->iniPath(), {});
    ui::OptionsDialog d(s, display, printer, prompter);
    d.show();
    d.text(QStringLiteral("WindowTitle"))->setText(QStringLiteral("不保存"));
    d.cancelButton()->click();
    EXPECT_EQ(QDialog::Rejected, d.result());
    // The title saved by the first dialog is untouched by the cancelled one.
    EXPECT_EQ(QStringLiteral("二号台"), get("WindowTitle"));
}

TEST_F(TenderDialogs, EveryButtonOfTheTenderAndSettingsDialogsIsChinese)
{
    ringUp(100);
    const hv::Money due = hv::Money::fromDouble(100);
    tenders::ChargeSession charge(*engine, host, widgets, tillDevices, QStringLiteral("1"));
    tenders::CreditCardSession card(prompter, due);
    tenders::TicketPaySession coupons(prompter, store, due);
    tenders::OtherPaySession other(*engine, tillDevices);
    tenders::OptionsSession options(link->iniPath(), {QStringLiteral("receipt")});
    // The dialogs are held as QWidget pointers; each is shown, its button captions are checked,
    // and it is closed before the next.
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<ui::ChargeDialog>(charge));
    dialogs.push_back(std::make_unique<ui::CreditCardDialog>(card));
    dialogs.push_back(std::make_unique<ui::TicketPayDialog>(coupons));
    dialogs.push_back(std::make_unique<ui::OtherPayDialog>(other));
    dialogs.push_back(std::make_unique<ui::OptionsDialog>(options, display, printer, prompter));
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d->metaObject()->className());
        d->show();
        QApplication::processEvents();
        const QStringList texts = guitest::buttonTexts(d.get());
        for (const QString& t : texts)
            EXPECT_TRUE(guitest::isChineseCaption(t)) << t.toStdString();
        d->close();
    }
}

// Stored values set straight into the file, a print mode, a display port and IC port 9, must be
// written back exactly when OK is pressed without edits.
TEST_F(TenderDialogs, OptionsConfirmedUnchangedKeepEveryStoredValue)
{
    option(QStringLiteral("PrintMode"), QStringLiteral("逐条快速打印"));
    option(QStringLiteral("DispPort"), QStringLiteral("COM7"));
    option(QStringLiteral("ICPort"), QStringLiteral("9"));
    tenders::OptionsSession s(link->iniPath(), {QStringLiteral("receipt")});
    ui::OptionsDialog d(s, display, printer, prompter);
    d.show();
    EXPECT_EQ(QStringLiteral("逐条快速打印"), d.list(QStringLiteral("PrintMode"))->currentText());
    d.okButton()->click();
    EXPECT_EQ(QDialog::Accepted, d.result());
    const auto get = [this](const char* key) {
        return hv::ReadSetting(link->iniPath(), QStringLiteral("Options"), QString::fromLatin1(key));
    };
    EXPECT_EQ(QStringLiteral("逐条快速打印"), get("PrintMode"));
    EXPECT_EQ(QStringLiteral("COM7"), get("DispPort"));
    EXPECT_EQ(QStringLiteral("9"), get("ICPort"));
}
