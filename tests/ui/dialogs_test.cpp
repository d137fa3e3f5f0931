/*
 * Drives the till's dialogs with scripted key presses and checks how they behave: field movement
 * in the base dialog, the lock screen, login, administrator approval, the server connection
 * dialog, and Chinese button captions. TillStore builds an offline local store with two operators
 * and two shifts, which the session objects read. WidgetDialogHost shows each session's dialog
 * modally and blocks, so each key script is started before the show call and types from the
 * dialog's own loop. Modal watchers look at each dialog as it is shown, and each test waits for
 * its script to finish before the script object is destroyed.
 */
#include "GuiHelpers.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "HotKeyEditor.h"
#include "LockDialog.h"
#include "PromptDialogs.h"
#include "ScriptedPrompter.h"
#include "Sessions.h"
#include "StartupDialogs.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A dialog of two fields, a list and an OK button, as the tills' dialogs are built.
class FieldsDialog : public ui::BaseDialog {
public:
    // Focus starts in the first field, so typed keys land there. The OK button is the default, so
    // Enter on the last field accepts the dialog.
    FieldsDialog()
    {
        auto* layout = new QVBoxLayout(this);
        first = new QLineEdit(this);
        second = new QLineEdit(this);
        list = new QListWidget(this);
        list->addItems({QStringLiteral("早班"), QStringLiteral("中班"), QStringLiteral("晚班")});
        // The list starts on its first row, so the Down presses that reach it count from row 0.
        list->setCurrentRow(0);
        auto* buttons = new QDialogButtonBox(this);
        QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
        ok->setDefault(true);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        for (QWidget* w : {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(buttons)})
            layout->addWidget(w);
        first->setFocus();
    }
    QLineEdit* first;
    QLineEdit* second;
    QListWidget* list;
};

// The local store of a till with two operators and two shifts, offline.
struct TillStore {
    // The members are built in declaration order, so the folder, prompter and clock exist before
    // link, and link before env, which keeps references to link, prompter and till.
    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    hv::Clock clock;
    std::unique_ptr<hv::ServerLink> link;
    cashier::TillContext till;
    std::unique_ptr<cashier::CashierEnv> env;

    TillStore()
    {
        folder.putTemplate(true);
        link = std::make_unique<hv::ServerLink>(folder.path(), prompter, clock);
        // The local store lives in POS.mdb inside the test's own program folder.
        link->setStore(hv::store::OpenLocalStore(folder.file(QStringLiteral("POS.mdb")), QStringLiteral("ui_dialogs")));
        const hv::Db& db = link->store();
        // Operator 001 (password 123) is not a manager. Operator boss (password pw) is the only
        // manager and the only operator given a right.
        db.exec(QStringLiteral("insert into PosOperator (OperatorId, Code, Name, Password, SysManager) values (1, '001', '张三', '123', 0)"));
        db.exec(QStringLiteral("insert into PosOperator (OperatorId, Code, Name, Password, SysManager) values (9, 'boss', '李四', 'pw', 1)"));
        db.exec(QStringLiteral("insert into PosOperatorRight (OperatorId, RightId) values (9, 5)"));
        // Two shifts, so the login dialog's shift list holds exactly these two names in this
        // order.
        db.exec(QStringLiteral("insert into PosClassNo (ClassId, ClassCode, ClassName) values (1, '01', '早班')"));
        db.exec(QStringLiteral("insert into PosClassNo (ClassId, ClassCode, ClassName) values (2, '02', '晚班')"));
        env = std::make_unique<cashier::CashierEnv>(cashier::CashierEnv{*link, prompter, till});
    }
};

} // namespace

TEST(BaseDialog, EnterAndArrowsMoveBetweenFieldsButNotOutOfLists)
{
    FieldsDialog dialog;
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();
    auto focused = [] { return QApplication::focusWidget(); };

    // "ab" goes into the first field and Enter moves to the second for "cd". Up moves back to the
    // first field, which then has its whole text selected.
    guitest::playKeys(QStringLiteral("ab{Enter}cd{Up}"));
    EXPECT_EQ(dialog.first->text(), QStringLiteral("ab"));
    EXPECT_EQ(dialog.second->text(), QStringLiteral("cd"));
    EXPECT_EQ(focused(), dialog.first);
    EXPECT_EQ(dialog.first->selectedText(), QStringLiteral("ab"));

    // From the first field: one Down reaches the second field, the next enters the list at row 0,
    // and two more move within it to row 2 instead of leaving the list.
    guitest::playKeys(QStringLiteral("{Down}{Down}{Down}{Down}"));
    EXPECT_EQ(focused(), dialog.list) << "Down moves into the list, then within it";
    EXPECT_EQ(dialog.list->currentRow(), 2);
    guitest::playKeys(QStringLiteral("{Up}"));
    EXPECT_EQ(focused(), dialog.list);
    EXPECT_EQ(dialog.list->currentRow(), 1);
    EXPECT_TRUE(dialog.isVisible());

    guitest::playKeys(QStringLiteral("{Enter}")); // the last field: the default button
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    FieldsDialog escaped;
    escaped.show();
    escaped.activateWindow();
    // Escape rejects the dialog even after text has been typed.
    guitest::playKeys(QStringLiteral("x{Esc}"));
    EXPECT_FALSE(escaped.isVisible());
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
}

TEST(LockDialog, StaysUntilTheUnlockCheckAcceptsThePassword)
{
    QStringList tried;
    // The unlock check records every password it is given, so the test can see what reached it.
    ui::LockDialog dialog([&tried](const QString& password) {
        tried << password;
        return password == QLatin1String("3152");
    });
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();

    // Escape, Alt+F4, close() and reject() all leave the dialog open.
    guitest::playKeys(QStringLiteral("{Esc}{Alt+F4}"));
    dialog.close();
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dialog.windowTitle() == QStringLiteral("锁机"));

    guitest::playKeys(QStringLiteral(" 999 {Enter}"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dialog.passwordField());
    EXPECT_EQ(dialog.passwordField()->selectedText(), QStringLiteral(" 999 ")) << "a wrong password is selected";

    guitest::playKeys(QStringLiteral("3152{Enter}"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.isUnlocked());
    // The check gets the password trimmed: " 999 " reached it as "999", while the field kept the
    // spaces and selected them.
    EXPECT_EQ(tried, (QStringList{QStringLiteral("999"), QStringLiteral("3152")}));
}

TEST(WidgetDialogHost, LockScreenUnlocksWithTheCashiersPasswordOnly)
{
    TillStore store;
    store.till.operatorCode = QStringLiteral("001");
    cashier::LockSession session(*store.env);
    ui::WidgetDialogHost host;
    // Escape and Alt+F4 are ignored, the wrong password gives one message, and 123, operator 001's
    // password, unlocks.
    auto keys = guitest::startKeys(QStringLiteral("{Esc}wrong{Enter}{Esc}{Alt+F4}123{Enter}"));
    host.showLock(session); // returns only when unlocked
    EXPECT_EQ(store.prompter.texts(), QStringList{QStringLiteral("输入的密码不正确！")});
    guitest::waitUntilFinished(*keys);
}

TEST(WidgetDialogHost, LoginRetriesAfterAWrongPasswordAndTakesTheChosenShift)
{
    TillStore store;
    cashier::LoginSession session(*store.env);
    ui::WidgetDialogHost host;
    QStringList shifts;
    auto watch = guitest::onNextModal([&shifts](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("登录"));
        auto* combo = w->findChild<QComboBox*>();
        for (int i = 0; combo && i < combo->count(); ++i)
            shifts << combo->itemText(i);
        // The password field is the second line edit of the login dialog.
        auto* password = w->findChildren<QLineEdit*>().value(1);
        EXPECT_TRUE(password && password->echoMode() == QLineEdit::Password);
    });
    // The first attempt uses a wrong password; the second gives 001's right password, and Down
    // before the final Enter picks the second shift.
    auto keys = guitest::startKeys(QStringLiteral("001{Enter}bad{Enter}{Down}{Enter}001{Enter}123{Enter}{Down}{Enter}"));
    EXPECT_TRUE(host.showLogin(session));
    EXPECT_EQ(shifts, (QStringList{QStringLiteral("早班"), QStringLiteral("晚班")}));
    EXPECT_EQ(store.prompter.texts(), QStringList{QStringLiteral("您输入的代码或密码不正确！")});
    EXPECT_EQ(store.till.operatorCode, QStringLiteral("001"));
    EXPECT_EQ(store.till.className, QStringLiteral("晚班"));
    guitest::waitUntilFinished(*keys);

    // Escape in a new session cancels the login, so showLogin returns false.
    cashier::LoginSession cancelled(*store.env);
    auto escape = guitest::startKeys(QStringLiteral("{Esc}"));
    EXPECT_FALSE(host.showLogin(cancelled));
    guitest::waitUntilFinished(*escape);
}

TEST(WidgetDialogHost, AdministratorApprovesWithEnterInThePasswordField)
{
    TillStore store;
    // The cashier is operator 1, who is not a manager, so every right is asked of an administrator
    // in the approval dialog.
    store.till.operatorId = 1;
    ui::WidgetDialogHost host;
    struct Case {
        cashier::Right right;
        QString keys;
        bool granted;
    };
    using cashier::Right;
    // Only the manager's right password confirmed with Enter grants DeleteBill. A wrong password,
    // a right boss was not given, or Escape all refuse.
    for (const Case& c : std::vector<Case>{{Right::DeleteBill, "boss{Enter}pw{Enter}", true},
                                           {Right::DeleteBill, "boss{Enter}no{Enter}", false},
                                           {Right::Gift, "boss{Enter}pw{Enter}", false},
                                           {Right::DeleteBill, "boss{Enter}pw{Esc}", false}}) {
        QString title;
        auto watch = guitest::onNextModal([&title](QWidget* w) { title = w->windowTitle(); });
        auto keys = guitest::startKeys(c.keys);
        EXPECT_EQ(cashier::CheckRight(*store.env, host, c.right), c.granted) << c.keys.toStdString() << " right " << static_cast<int>(c.right);
        EXPECT_EQ(title, QStringLiteral("管理员授权"));
        guitest::waitUntilFinished(*keys);
    }
    // A refused approval is not reported through the prompter; the result comes back only as
    // CheckRight's return value.
    EXPECT_TRUE(store.prompter.texts().isEmpty()) << "the authorisation shows no message itself";
}

TEST(WidgetDialogHost, ConnectDialogWritesTheKeysOnlyForAReachableServer)
{
    TillStore store;
    testenv::ProgramFolder backOffice;
    {
        // good is an existing folder that holds an empty msdb.db file, while missing is a path
        // that does not exist; only good is expected to be accepted.
        QFile msdb(backOffice.file(QStringLiteral("msdb.db")));
        ASSERT_TRUE(msdb.open(QIODevice::WriteOnly));
    }
    // Appending without a separator gives a sibling path that does not exist.
    const QString missing = store.folder.path() + QStringLiteral("no-back-office");
    const QString good = backOffice.path();
    hv::ConnectDialogSession session(*store.link);
    ui::WidgetDialogHost host;
    QString login, selected;
    bool masked = false;
    auto watch = guitest::onNextModal([&](QWidget* w) {
        auto* dialog = static_cast<ui::ConnectDialog*>(w);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("配置服务器连接"));
        login = dialog->loginField()->text();
        masked = dialog->passwordField()->echoMode() == QLineEdit::Password;
    });
    // The first server cannot be reached: the server name is selected for correction.
    auto keys = guitest::startKeys(missing + QStringLiteral("{Enter}{Enter}secret{Enter}") + good +
                                   QStringLiteral("{Enter}{Enter}{Enter}"));
    // showConnect returns true only after the second, reachable server has been confirmed.
    EXPECT_TRUE(host.showConnect(session));
    guitest::waitUntilFinished(*keys);
    EXPECT_EQ(login, QStringLiteral("sa"));
    EXPECT_TRUE(masked);
    // The expected message ends with a space and must match exactly.
    EXPECT_EQ(store.prompter.texts(), QStringList{QStringLiteral("不能连接到指定的服务器！请确认输入的信息正确。 ")});
    const QString ini = store.folder.file(QStringLiteral("POS.ini"));
    EXPECT_EQ(hv::ReadSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName")), good);
    EXPECT_EQ(hv::ReadSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName")), QStringLiteral("sa"));
    const QString stored = hv::ReadSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"));
    // The password is stored scrambled rather than as typed, and UnscrambleLoginPwd restores the
    // typed text.
    EXPECT_NE(stored, QStringLiteral("secret"));
    EXPECT_EQ(hv::UnscrambleLoginPwd(stored), QStringLiteral("secret"));

    hv::ConnectDialogSession cancelled(*store.link);
    auto escape = guitest::startKeys(QStringLiteral("{Esc}"));
    EXPECT_FALSE(host.showConnect(cancelled));
    guitest::waitUntilFinished(*escape);
}

TEST(Dialogs, EveryButtonOfTheStartAndHotKeyDialogsIsChinese)
{
    TillStore store;
    hv::ConnectDialogSession connect(*store.link);
    cashier::LoginSession login(*store.env);
    cashier::RegisterMachineSession registration(*store.env);
    cashier::AdminAuthorisation admin(*store.env, cashier::Right::DeleteBill);
    cashier::ChangePasswordSession password(*store.env);
    cashier::HotKeyEditorSession hotKeys(store.link->store(), store.prompter);
    // The dialogs vector is declared after the sessions, so the dialogs are destroyed before the
    // sessions they were built on.
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<ui::ConnectDialog>(connect));
    dialogs.push_back(std::make_unique<ui::LoginDialog>(login));
    dialogs.push_back(std::make_unique<ui::RegisterMachineDialog>(registration));
    dialogs.push_back(std::make_unique<ui::AdminLoginDialog>(admin));
    dialogs.push_back(std::make_unique<ui::ChangePasswordDialog>(password));
    dialogs.push_back(std::make_unique<ui::HotKeyEditor>(hotKeys, store.prompter));
    dialogs.push_back(std::make_unique<ui::InputBox>(QStringLiteral("抹零"), QStringLiteral("抹零金额："),
                                                     hv::InputKind::Number, QString(), false));
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d->metaObject()->className());
        d->show();
        // Processing events after show lets each dialog finish building its buttons before their
        // captions are read.
        QApplication::processEvents();
        guitest::expectChineseButtons(d.get());
        d->close();
    }
}
