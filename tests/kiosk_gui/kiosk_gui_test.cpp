// KioskTill's screen offscreen on an embedded demo back office: the layout at
// three screen sizes, the scan prompt, and a touch sequence that rings up two
// goods, changes a quantity, enters a member and pays by a WeChat code.
#include "BackOffice.h"
#include "DemoData.h"
#include "EpayFixture.h"
#include "GuiHelpers.h"
#include "KioskShell.h"
#include "OpenTrades.h"
#include "TestEnv.h"
#include "TillStart.h"

#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The same key is given to the fake platform and to the shell's WeChat account.
inline const QString kKey = QStringLiteral("192006250b4c09247ec02edce69f6a2d");

class KioskGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp copies the demo shop into the program folder and fixes the WeChat machine id. It
        // then takes the first two goods, by GoodsId, that have a barcode and a positive price.
        target = tilltest::PutDemoShop(folder);
        hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        // Deleting before inserting leaves exactly one machine-id row, whatever the demo data
        // held.
        db.exec(QStringLiteral("delete from PosOptions where OptionName='WeiXin_MachineId'"));
        db.exec(QStringLiteral("insert into PosOptions(OptionName,OptionValue) values('WeiXin_MachineId','1415701182')"));
        QSqlQuery q = db.exec(QStringLiteral("select BarCode from B_Goods where SPrice1>0 and BarCode<>'' order by GoodsId"));
        while (q.next() && barCodes.size() < 2)
            barCodes << q.value(0).toString();
        db.close();
        ASSERT_EQ(barCodes.size(), 2);

        const TestAuthority& a = TestAuthority::get();
        // The fake is built from the test authority's server certificate and key, the shared key
        // and the authority's client certificate.
        weChat = std::make_unique<FakeWeChatPay>(a.serverCert(), a.serverKey(), kKey, a.clientCert());
        ASSERT_TRUE(weChat->listen());

        // The shell starts in the program folder and logs in. Its WeChat account is then pointed
        // at the fake's address, and its trust is set to the test trust.
        shell = std::make_unique<ui::KioskShell>(folder.path());
        ASSERT_NO_FATAL_FAILURE(tilltest::StartWithLogin(*shell));
        shell->channels().accounts.weChat =
            tenders::WeChatAccount{"wx2421b1c4370ec43b", "10000100", kKey, QUrl(weChat->baseUrl())};
        shell->channels().accounts.trust = TestTrust();
        // The hook runs after login and before the window is shown at 1024×768. The restart
        // fixture plants its state here.
        beforeShow();
        ui::KioskWindow& w = shell->window();
        w.resize(1024, 768);
        tilltest::ShowActive(w);
    }
    virtual void beforeShow() {}
    void TearDown() override
    {
        // The kiosk window refuses close(), as CustomerCannotLeaveByKeys shows, so closing is
        // allowed first.
        if (shell) {
            shell->window().allowClose();
            shell->window().close();
        }
    }
    // Keys go to the window the way a scanner types them, ended by Return.
    void scan(const QString& code)
    {
        QTest::keyClicks(&shell->window(), code);
        QTest::keyClick(&shell->window(), Qt::Key_Return);
    }
    // A finger on the middle of a widget.
    void touch(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        QWidget* top = w->window();
        // The press and release go to the top-level window at the widget's center, mapped into
        // that window's coordinates. Processing events lets the handlers run before the caller
        // checks anything.
        const QPoint at = w->mapTo(top, w->rect().center());
        QTest::touchEvent(top, device).press(0, at, top);
        QTest::touchEvent(top, device).release(0, at, top);
        QApplication::processEvents();
    }
    const cashier::OpenBill& bill() { return shell->engine().bill(); }

    testenv::ProgramFolder folder;
    bo::Target target;
    QStringList barCodes;
    std::unique_ptr<FakeWeChatPay> weChat;
    std::unique_ptr<ui::KioskShell> shell;
    // One touch device serves every touch in the fixture.
    QPointingDevice* device = QTest::createTouchDevice();
};

TEST_F(KioskGuiTest, LayoutAtThreeScreenSizesWithLargeTouchTargets)
{
    ui::KioskWindow& w = shell->window();
    EXPECT_TRUE(w.scanPrompt()->isVisible());
    scan(barCodes[0]);
    scan(barCodes[1]);
    ASSERT_EQ(bill().lineCount(), 2);
    EXPECT_FALSE(w.scanPrompt()->isVisible());
    // At each size the screen is saved as a picture. Each listed button must be at least
    // kTouchTarget wide and high and lie wholly on the screen, and the total label must lie on the
    // screen too.
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080), QSize(1080, 1920)}) {
        w.resize(size);
        QApplication::processEvents();
        // KIOSK_SHOTS names a folder that keeps the pictures for a look.
        const QString shots = qEnvironmentVariable("KIOSK_SHOTS", folder.path());
        const QString shot = QDir(shots).filePath(QStringLiteral("kiosk-%1x%2.png").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(w.grab().save(shot)) << shot.toStdString();
        EXPECT_GT(QFileInfo(shot).size(), 0);
        for (QPushButton* b : {w.returnButton(), w.memberButton(), w.payButton(), w.minusButton(0), w.plusButton(1)}) {
            EXPECT_GE(b->height(), ui::kTouchTarget) << b->text().toStdString() << " at " << size.width();
            EXPECT_GE(b->width(), ui::kTouchTarget) << b->text().toStdString() << " at " << size.width();
            EXPECT_TRUE(w.rect().contains(QRect(b->mapTo(&w, QPoint(0, 0)), b->size())))
                << b->text().toStdString() << " lies outside the screen at " << size.width();
        }
        EXPECT_TRUE(w.rect().contains(QRect(w.totalLabel()->mapTo(&w, QPoint(0, 0)), w.totalLabel()->size())));
    }
    guitest::expectChineseButtons(&w);
}

TEST_F(KioskGuiTest, CustomerCannotLeaveByKeys)
{
    ui::KioskWindow& w = shell->window();
    scan(barCodes[0]);
    // Escape and Alt+F4 leave the window open, close() is refused and the scanned line stays.
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(bill().lineCount(), 1);
}

TEST_F(KioskGuiTest, TouchSequenceRingsUpEntersAMemberAndPaysByWeChat)
{
    ui::KioskWindow& w = shell->window();
    scan(barCodes[0]);
    scan(barCodes[1]);
    ASSERT_EQ(bill().lineCount(), 2);
    // Plus twice and minus once leave the first line at 2, while the second stays at 1.
    touch(w.plusButton(0));
    touch(w.plusButton(0));
    touch(w.minusButton(0));
    EXPECT_EQ(bill().line(0).quantity, 2);
    EXPECT_EQ(bill().line(1).quantity, 1);

    // The member entry on its keypad: the ordinary card 80000011.
    auto member = guitest::onNextModal([this](QWidget* d) {
        // The touches are queued with the dialog as context, so they run once the dialog's modal
        // loop is going and are dropped if the dialog is already gone.
        QTimer::singleShot(0, d, [this, d] {
            auto* dialog = qobject_cast<ui::KioskMemberDialog*>(d);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("会员卡"));
            // The password field stays disabled until a card asks for it.
            EXPECT_FALSE(dialog->passwordField()->isEnabled());
            for (QChar c : QStringLiteral("80000011"))
                touch(dialog->key(QString(c)));
            touch(dialog->key(QStringLiteral("确定")));
        });
    });
    touch(w.memberButton());
    EXPECT_TRUE(member->fired());
    EXPECT_TRUE(w.memberPanel()->isVisible());
    EXPECT_EQ(bill().header().insiderCode, "80000011");

    // The payment screen: a WeChat code from the scanner, then 返回 after the success.
    const QString due = bill().header().realAmount.toFixed2();
    auto pay = guitest::onNextModal([this](QWidget* d) {
        QTimer::singleShot(0, d, [this, d] {
            auto* dialog = qobject_cast<ui::KioskPayDialog*>(d);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("电子支付（ESC退出）"));
            // One touch on the print box checks it.
            touch(dialog->printBox());
            EXPECT_TRUE(dialog->printBox()->isChecked());
            QTest::keyClicks(dialog, QStringLiteral("134567890123456789"));
            QTest::keyClick(dialog, Qt::Key_Return);
            // The return button, touched after the success, closes the dialog.
            touch(dialog->returnButton());
        });
    });
    touch(w.payButton());
    EXPECT_TRUE(pay->fired());
    ASSERT_EQ(weChat->count(QStringLiteral("/pay/micropay")), 1);
    const QString tradeNo = weChat->received()[0].fields.value("out_trade_no");
    EXPECT_TRUE(tradeNo.startsWith("1415701182-"));
    EXPECT_EQ(bill().lineCount(), 0);
    EXPECT_TRUE(w.scanPrompt()->isVisible());

    hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
    // The saved bill number is the part of the trade number after the machine id and hyphen.
    const QString saved = tradeNo.mid(QStringLiteral("1415701182-").size());
    // The bill is saved as pay type 2, with the member's card as InsiderCode and the whole due on
    // CardAmount1.
    EXPECT_EQ(db.scalar("select PayTypeId from PosBill where BillNo=:B", {{"B", saved}}).toInt(), 2);
    EXPECT_EQ(db.scalar("select InsiderCode from PosBill where BillNo=:B", {{"B", saved}}).toString(), "80000011");
    EXPECT_EQ(hv::Money::fromVariant(db.scalar("select CardAmount1 from PosBill where BillNo=:B", {{"B", saved}})).toFixed2(), due);
    db.close();
}

// A kiosk stopped in the middle of a payment left what its payment screen
// writes before the first request: the open trade and the bill kept with it.
// The next start asks the platform, saves the charged bill once, tells the
// operator, and the next customer's bill takes a fresh number.
class KioskRestartTest : public KioskGuiTest {
protected:
    void beforeShow() override
    {
        cashier::SaleEngine& engine = shell->engine();
        // One line of the first goods at 100, quantity 1. prepareSettlement is expected to return
        // an empty string.
        ASSERT_EQ(engine.enterGoods(barCodes[0], hv::Money::fromDouble(100), 1, 0), cashier::EntryResult::Added);
        ASSERT_EQ(engine.prepareSettlement(), QString());
        const cashier::BillHeader& h = engine.bill().header();
        billNo = h.billNo;
        tenders::PayTrade t;
        t.outTradeNo = QStringLiteral("1415701182-") + billNo;
        t.billNo = billNo;
        t.amount = h.realAmount;
        // The kept bill carries the header, the lines and the member's card kind, with the whole
        // amount as the WeChat card tender.
        tenders::TradeBill kept{h, engine.bill().lines(), engine.member().cardKind};
        cashier::BillTenders paid;
        paid.payType = hv::PayType::WeChatPay;
        paid.card = t.amount;
        kept.header.setTenders(paid);
        // The trade is recorded as open in the shell's store, together with the bill it would
        // save.
        tenders::OpenTrades(shell->link().store(), shell->link().clock()).open(t, kept);
        weChat->knowTrade(t.outTradeNo, int(t.amount.toFen())); // charged: its query names this amount
        // The killed kiosk's open bill is gone; the restarted one starts empty.
        engine.newBill();
        engine.clearLines();
        // The notice shown at start is read label by label, then closed so the start can go on.
        told = guitest::onNextModal([this](QWidget* box) {
            QTimer::singleShot(0, box, [this, box] {
                for (QLabel* l : box->findChildren<QLabel*>())
                    toldText += l->text();
                box->close();
            });
        });
    }
    QString billNo;
    std::unique_ptr<guitest::ModalWatcher> told;
    QString toldText;
};

TEST_F(KioskRestartTest, AChargedTradeSavesItsBillOnceAtTheNextStart)
{
    const QString trade = QStringLiteral("1415701182-") + billNo;
    // The start ran exactly one order query and marked the trade Success and its bill saved. It
    // also told the operator that the charge went through and the bill was saved.
    EXPECT_TRUE(told->fired());
    EXPECT_EQ(weChat->count(QStringLiteral("/pay/orderquery")), 1);
    const auto t = tenders::OpenTrades(shell->link().store(), shell->link().clock()).find(trade);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->state, tenders::PayResult::Success);
    EXPECT_TRUE(t->billSaved);
    EXPECT_TRUE(toldText.contains(QStringLiteral("已扣款成功，单据已保存"))) << toldText.toStdString();
    hv::Db db = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
    // Exactly one PosBill row carries the number, and it is paid by WeChat.
    EXPECT_EQ(db.scalar("select count(*) from PosBill where BillNo=:B", {{"B", billNo}}).toInt(), 1);
    EXPECT_EQ(db.scalar("select PayTypeId from PosBill where BillNo=:B", {{"B", billNo}}).toInt(), int(hv::PayType::WeChatPay));
    db.close();
    // Neither the next bill number nor the open bill reuses the planted number.
    EXPECT_NE(shell->engine().nextBillNo(false), billNo);
    EXPECT_NE(bill().header().billNo, billNo);
}

} // namespace
