/*
 * Checks the dialogs ui::QtPrompter shows for the hv prompt calls: message boxes, yes/no
 * questions, input boxes, the Esc-only notice window, the row chooser and the non-blocking wait
 * window. Most tests register a guitest::onNextModal callback to look at the next modal window.
 * They then start a key script before the blocking call, so the keys are played inside the
 * dialog's own event loop, and wait for the script afterwards. inspect turns a modal window into a
 * SeenBox record of what a message box showed.
 */
#include "GuiHelpers.h"
#include "PromptDialogs.h"
#include "QtPrompter.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Record of a message box's title, text, icon and button captions; seen stays false when the modal
// window was not a message box.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

SeenBox inspect(QWidget* w)
{
    SeenBox seen;
    // A modal of any other kind is recorded as a test failure and yields an empty record, so the
    // caller's check of seen fails too.
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
        ADD_FAILURE() << "a modal window that is not a message box: " << w->metaObject()->className();
        return seen;
    }
    seen.seen = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
        seen.buttons << b->text();
    return seen;
}

} // namespace

TEST(QtPrompter, MessageBoxKindsHaveTheirTitleAndIcon)
{
    ui::QtPrompter prompter;
    struct Case {
        hv::MessageKind kind;
        QString title;
        QMessageBox::Icon icon;
    };
    // Each message kind maps to its own title and icon.
    const std::vector<Case> cases = {
        {hv::MessageKind::Information, QStringLiteral("提示"), QMessageBox::Information},
        {hv::MessageKind::Warning, QStringLiteral("警告"), QMessageBox::Warning},
        {hv::MessageKind::Error, QStringLiteral("错误"), QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SeenBox seen;
        // The watch and the keys are set up before the call because ShowMessageBox blocks until
        // the box is closed.
        auto watch = guitest::onNextModal([&seen](QWidget* w) { seen = inspect(w); });
        auto keys = guitest::startKeys(QStringLiteral("{Enter}"));
        hv::ShowMessageBox(prompter, QStringLiteral("没有找到该商品！"), c.kind);
        guitest::waitUntilFinished(*keys);
        ASSERT_TRUE(seen.seen) << c.title.toStdString();
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.text, QStringLiteral("没有找到该商品！"));
        // Only one button is offered.
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")});
    }
}

TEST(QtPrompter, QuestionsOfferYesAndNo)
{
    ui::QtPrompter prompter;
    struct Case {
        QString keys;
        bool answer;
    };
    // Enter answers yes and Esc answers no, while Tab moves focus to the other button and Space
    // presses it, which also answers no.
    for (const Case& c : std::vector<Case>{{"{Enter}", true}, {"{Esc}", false}, {"{Tab}{Space}", false}}) {
        SeenBox seen;
        auto watch = guitest::onNextModal([&seen](QWidget* w) { seen = inspect(w); });
        auto keys = guitest::startKeys(c.keys);
        const bool answer = prompter.ask(QStringLiteral("你真的要退出系统吗？"), QString(), hv::Icon::Question);
        EXPECT_EQ(answer, c.answer) << c.keys.toStdString();
        EXPECT_EQ(seen.title, QString());
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        // Both lists are sorted because the order of buttons in a message box depends on the
        // platform's button layout.
        seen.buttons.sort();
        QStringList yesNo{QStringLiteral("是"), QStringLiteral("否")};
        yesNo.sort();
        EXPECT_EQ(seen.buttons, yesNo);
        guitest::waitUntilFinished(*keys);
    }
}

TEST(QtPrompter, GeneralInputBoxTakesOnlyValidValues)
{
    ui::QtPrompter prompter;
    struct Case {
        hv::InputKind kind;
        QString keys;
        std::optional<QString> result;
    };
    // Integer and Number boxes drop characters that would break the number: "1a2.5" gives 125, and
    // "12.3.4x" gives 12.34 since the second dot and the x are refused. Enter on an empty box
    // gives an empty string rather than no result; here only Esc gives no result.
    const std::vector<Case> cases = {
        {hv::InputKind::Integer, "1a2.5{Enter}", QStringLiteral("125")},
        {hv::InputKind::Integer, "-3{Enter}", QStringLiteral("-3")},
        {hv::InputKind::Integer, "{Enter}", QString()},
        // "-" alone is no number: Enter keeps the box open until it is one.
        {hv::InputKind::Integer, "-{Enter}4{Enter}", QStringLiteral("4")},
        {hv::InputKind::Number, "12.3.4x{Enter}", QStringLiteral("12.34")},
        {hv::InputKind::Number, ".{Enter}{Backspace}0.5{Enter}", QStringLiteral("0.5")},
        {hv::InputKind::Text, "A01 号{Enter}", QStringLiteral("A01 号")},
        {hv::InputKind::Text, "abc{Esc}", std::nullopt},
    };
    for (const Case& c : cases) {
        QString title;
        auto watch = guitest::onNextModal([&title](QWidget* w) {
            title = w->windowTitle();
            guitest::expectChineseButtons(w);
        });
        auto keys = guitest::startKeys(c.keys);
        const auto result = prompter.input(QStringLiteral("选择仓库"), QStringLiteral("仓库代码："), c.kind);
        EXPECT_EQ(result, c.result) << c.keys.toStdString();
        EXPECT_EQ(title, QStringLiteral("选择仓库"));
        guitest::waitUntilFinished(*keys);
    }
}

TEST(QtPrompter, ReadOnlyInputBoxShowsItsValue)
{
    ui::QtPrompter prompter;
    bool readOnly = false;
    auto watch = guitest::onNextModal([&readOnly](QWidget* w) {
        // The cast relies on the next modal being the InputBox opened by input.
        readOnly = static_cast<ui::InputBox*>(w)->field()->isReadOnly();
    });
    auto keys = guitest::startKeys(QStringLiteral("99{Enter}"));
    // The last two arguments give an initial value and make the field read-only, so the typed 99
    // is ignored and Enter returns the initial value.
    const auto result = prompter.input(QStringLiteral("原价总金额"), QStringLiteral("原价总金额："), hv::InputKind::Text,
                                       QStringLiteral("128.50"), true);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(result, QStringLiteral("128.50"));
    guitest::waitUntilFinished(*keys);
}

TEST(QtPrompter, MessageWindowClosesOnlyWithEsc)
{
    ui::QtPrompter prompter;
    QString title, text;
    // openAfterEsc starts true so that the test fails if the keys are never sent.
    bool openAfterEnter = false, openAfterEsc = true, modal = false;
    auto watch = guitest::onNextModal([&](QWidget* w) {
        title = w->windowTitle();
        modal = w->isModal();
        // The keys are sent from a zero-delay timer with the window as context, so they arrive
        // once the window's own loop is running and are dropped if the window is gone first.
        QTimer::singleShot(0, w, [&, w] {
            QTest::keyClick(w, Qt::Key_Return);
            openAfterEnter = w->isVisible();
            QTest::keyClick(w, Qt::Key_Escape);
            openAfterEsc = w->isVisible();
        });
    });
    // notice blocks until its window closes.
    prompter.notice(QStringLiteral("价格为0的商品不能销售！"));
    EXPECT_EQ(title, QStringLiteral("按ESC键关闭"));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_FALSE(openAfterEsc);
}

TEST(QtPrompter, ChooserTakesTheHighlightedRow)
{
    ui::QtPrompter prompter;
    const QStringList columns{QStringLiteral("商品代码"), QStringLiteral("商品条形码"), QStringLiteral("商品名称"),
                              QStringLiteral("型号规格"), QStringLiteral("单位"), QStringLiteral("单价")};
    const std::vector<QStringList> rows = {
        {"001", "6901", QStringLiteral("可乐"), "330ml", QStringLiteral("罐"), "3.00"},
        {"002", "6902", QStringLiteral("雪碧"), "330ml", QStringLiteral("罐"), "3.00"},
        {"003", "6903", QStringLiteral("芬达"), "330ml", QStringLiteral("罐"), "3.50"},
    };
    struct Case {
        QString keys;
        int row;
    };
    // The chooser starts on row 0, and both Enter and Esc return the highlighted row. Down stops
    // at the last of the three rows, so Down three times then Up gives 1.
    for (const Case& c : std::vector<Case>{{"{Esc}", 0}, {"{Enter}", 0}, {"{Down}{Down}{Esc}", 2}, {"{Down}{Enter}", 1},
                                           {"{Down}{Down}{Down}{Up}{Esc}", 1}}) {
        QStringList headers;
        int firstHighlighted = -1;
        auto watch = guitest::onNextModal([&](QWidget* w) {
            auto* chooser = static_cast<ui::ChooserDialog*>(w);
            firstHighlighted = chooser->highlightedRow();
            for (int i = 0; i < chooser->table()->columnCount(); ++i)
                headers << chooser->table()->horizontalHeaderItem(i)->text();
        });
        auto keys = guitest::startKeys(c.keys);
        EXPECT_EQ(prompter.choose(QStringLiteral("选择商品"), columns, rows), c.row) << c.keys.toStdString();
        EXPECT_EQ(firstHighlighted, 0);
        EXPECT_EQ(headers, columns);
        guitest::waitUntilFinished(*keys);
    }
    // With no rows, choose returns -1.
    EXPECT_EQ(prompter.choose(QStringLiteral("选择商品"), columns, {}), -1);
}

TEST(QtPrompter, ChooserDoubleClickTakesThatRow)
{
    ui::ChooserDialog chooser(QStringLiteral("选择商品"), {QStringLiteral("商品代码")}, {{"001"}, {"002"}});
    chooser.show();
    chooser.table()->setCurrentCell(1, 0);
    // Emitting the table's double-click signal accepts the dialog and hides it, keeping the row
    // that was made current.
    emit chooser.table()->cellDoubleClicked(1, 0);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.highlightedRow(), 1);
}

TEST(QtPrompter, WaitWindowShowsWithoutBlockingAndAnEmptyTextClosesIt)
{
    QWidget owner;
    owner.show();
    ui::QtPrompter prompter(&owner);
    {
        // The wait window is not modal and has no buttons, so the caller keeps running while it is
        // shown; wait changes its text in place.
        hv::WaitScope wait(prompter, QStringLiteral("正在下载数据，请稍候……"));
        ASSERT_NE(prompter.waitWindow(), nullptr);
        EXPECT_TRUE(prompter.waitWindow()->isVisible());
        EXPECT_EQ(prompter.waitWindow()->text(), QStringLiteral("正在下载数据，请稍候……"));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(prompter.waitWindow()->findChildren<QPushButton*>().isEmpty());
        prompter.wait(QStringLiteral("正在上传数据"));
        EXPECT_EQ(prompter.waitWindow()->text(), QStringLiteral("正在上传数据"));
    }
    // Leaving the scope removes the window.
    EXPECT_EQ(prompter.waitWindow(), nullptr);
}
