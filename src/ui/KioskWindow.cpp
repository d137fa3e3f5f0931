/*
 * Draws the self-service sale screen, its payment and member dialogs, and a self-closing message,
 * as thin views over the kiosk objects that hold the rules. Each touch, key or one-second tick
 * calls into KioskSale, KioskPayment or KioskMemberEntry, and refresh then reads every text and
 * visibility back from them. KioskWindow grabs the keyboard while the bill has lines. Any call
 * that may open a modal dialog goes through modal, which releases the grab first, and the refresh
 * that follows takes it again. The window refuses to close except after F6.
 */
#include "KioskWindow.h"

#include "IniFile.h"
#include "Utils.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPixmap>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace ui {

namespace {

QPushButton* TouchButton(const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    // NoFocus keeps touches from taking keyboard focus, so keys keep reaching the window's
    // keyPressEvent.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(kTouchTarget * 2, kTouchTarget);
    return b;
}

// Text sizes follow the screen: readable at arm's length on 1024×768 and up.
int TextPixels(const QSize& size)
{
    // One thirty-second of the shorter side, with a floor of 18 px. At 1024×768 this gives 768 /
    // 32 = 24 px; a screen 480 px high would give 15, which rises to 18.
    return std::max(18, std::min(size.width(), size.height()) / 32);
}

} // namespace

KioskWindow::KioskWindow(kiosk::KioskSale& sale, const QString& programFolder, QWidget* parent)
    : QWidget(parent), sale_(sale), folder_(programFolder)
{
    setWindowTitle(kiosk::kAppTitle);
    // StrongFocus lets the window itself take focus and receive keys, since its buttons and table
    // never take focus.
    setFocusPolicy(Qt::StrongFocus);

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(kiosk::kAppTitle, this);
    countdown_ = new QLabel(this);
    return_ = TouchButton(QStringLiteral("返回"), this);
    top->addWidget(title);
    top->addStretch();
    top->addWidget(countdown_);
    top->addWidget(return_);
    root->addLayout(top);

    body_ = new QBoxLayout(QBoxLayout::LeftToRight);
    // Six columns. Column 2 holds the quantity widget and column 5 the delete text; onCell,
    // minusButton and plusButton rely on these indices.
    table_ = new QTableWidget(0, 6, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("商品名称"), QStringLiteral("型号规格"), QStringLiteral("数量"),
                                       QStringLiteral("单价"), QStringLiteral("金额"), QStringLiteral("操作")});
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->setWordWrap(true);
    table_->verticalHeader()->setDefaultSectionSize(kTouchTarget + 8);
    body_->addWidget(table_, 3);

    side_ = new QWidget(this);
    auto* side = new QVBoxLayout(side_);
    side->setContentsMargins(0, 0, 0, 0);
    memberPanel_ = new QWidget(this);
    auto* mp = new QVBoxLayout(memberPanel_);
    memberCard_ = new QLabel(memberPanel_);
    memberName_ = new QLabel(memberPanel_);
    memberBalance_ = new QLabel(memberPanel_);
    memberValid_ = new QLabel(memberPanel_);
    for (QLabel* l : {memberCard_, memberName_, memberBalance_, memberValid_})
        mp->addWidget(l);
    side->addWidget(memberPanel_);
    side->addStretch();
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("kioskTotal"));
    side->addWidget(total_);
    member_ = TouchButton(QStringLiteral("会员"), this);
    pay_ = TouchButton(QStringLiteral("确认付款"), this);
    side->addWidget(member_);
    side->addWidget(pay_);
    body_->addWidget(side_, 1);
    root->addLayout(body_, 1);

    // The invitation covering the sale screen.
    prompt_ = new QWidget(this);
    prompt_->setAutoFillBackground(true);
    auto* pl = new QVBoxLayout(prompt_);
    picture_ = new QLabel(prompt_);
    picture_->setAlignment(Qt::AlignCenter);
    const QString picturePath = folder_ + kiosk::kPictureFile;
    if (QFile::exists(picturePath))
        picture_->setPixmap(QPixmap(picturePath));
    auto* scan = new QLabel(kiosk::kScanTitle, prompt_);
    scan->setObjectName(QStringLiteral("scanTitle"));
    auto* hint = new QLabel(kiosk::kScanHint, prompt_);
    for (QLabel* l : {scan, hint})
        l->setAlignment(Qt::AlignCenter);
    pl->addStretch();
    pl->addWidget(picture_, 0, Qt::AlignCenter);
    pl->addWidget(scan);
    pl->addWidget(hint);
    pl->addStretch();

    connect(return_, &QPushButton::clicked, this, [this] {
        sale_.reset();
        refresh();
    });
    connect(member_, &QPushButton::clicked, this, &KioskWindow::onMember);
    connect(pay_, &QPushButton::clicked, this, &KioskWindow::onPay);
    connect(table_, &QTableWidget::cellClicked, this, &KioskWindow::onCell);
    // The one-second tick is started and stopped by refresh, following sale_.tickRunning.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        sale_.tick();
        refresh();
    });
}

void KioskWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The sale is told before refresh so the first drawing shows its state. shown is emitted on
    // every show, not only the first.
    sale_.shown();
    refresh();
    setFocus();
    emit shown();
}

void KioskWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the invitation overlay covering the whole window after every resize.
    prompt_->setGeometry(rect());
    // In portrait the table sits above the side panel, whose height is capped at a third of the
    // window; in landscape its width is capped at a third. At 768×1024 the panel gets at most 341
    // px of height.
    const bool portrait = height() > width();
    body_->setDirection(portrait ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    side_->setMaximumWidth(portrait ? QWIDGETSIZE_MAX : width() / 3);
    side_->setMaximumHeight(portrait ? height() / 3 : QWIDGETSIZE_MAX);
    QFont f = font();
    f.setPixelSize(TextPixels(size()));
    setFont(f);
    QFont big = f;
    big.setPixelSize(f.pixelSize() * 3 / 2);
    big.setBold(true);
    total_->setFont(big);
    // The label is found by the object name set in the constructor.
    prompt_->findChild<QLabel*>(QStringLiteral("scanTitle"))->setFont(big);
    // Buttons are one tenth of the shorter side tall, but never smaller than kTouchTarget. At
    // 1024×768 that is 76 px.
    const int target = std::max(kTouchTarget, std::min(width(), height()) / 10);
    for (QPushButton* b : {return_, member_, pay_})
        b->setMinimumHeight(target);
    table_->verticalHeader()->setDefaultSectionSize(std::max(kTouchTarget + 8, target));
    // The picture is limited to two thirds of the width and half the height, and only when a
    // picture was loaded.
    if (!picture_->pixmap().isNull())
        picture_->setMaximumSize(width() * 2 / 3, height() / 2);
}

QPushButton* KioskWindow::minusButton(int row) const
{
    QWidget* cell = table_->cellWidget(row, 2);
    // Each button is found by its object name inside the row's quantity cell; the result is null
    // when the row has no cell widget.
    return cell ? cell->findChild<QPushButton*>(QStringLiteral("minus")) : nullptr;
}

QPushButton* KioskWindow::plusButton(int row) const
{
    QWidget* cell = table_->cellWidget(row, 2);
    return cell ? cell->findChild<QPushButton*>(QStringLiteral("plus")) : nullptr;
}

void KioskWindow::fillLines()
{
    // Rows are updated in place: a cell widget replaced every second would pile up until deleted.
    const cashier::OpenBill& bill = sale_.engine().bill();
    // When the bill shrinks, the surplus rows and their cell widgets go away; when it grows, new
    // rows are added empty and filled below.
    table_->setRowCount(bill.lineCount());
    for (int row = 0; row < bill.lineCount(); ++row) {
        const cashier::BillLine& l = bill.line(row);
        const QStringList texts{l.name, l.model, {}, QString::number(l.price, 'f', 2), l.amount.toFixed2(),
                                QStringLiteral("删除")};
        for (int col = 0; col < texts.size(); ++col) {
            // Column 2 has no item text; its content is the widget built below.
            if (col == 2)
                continue;
            if (QTableWidgetItem* item = table_->item(row, col))
                item->setText(texts[col]);
            else
                table_->setItem(row, col, new QTableWidgetItem(texts[col]));
        }
        if (QWidget* cell = table_->cellWidget(row, 2)) {
            // A reused cell only has its single label updated.
            cell->findChild<QLabel*>()->setText(hv::GeneralText(l.quantity));
            continue;
        }
        auto* cell = new QWidget;
        auto* h = new QHBoxLayout(cell);
        h->setContentsMargins(2, 2, 2, 2);
        auto* minus = new QPushButton(QStringLiteral("－"), cell);
        auto* plus = new QPushButton(QStringLiteral("＋"), cell);
        minus->setObjectName(QStringLiteral("minus"));
        plus->setObjectName(QStringLiteral("plus"));
        for (QPushButton* b : {minus, plus}) {
            b->setFocusPolicy(Qt::NoFocus);
            b->setMinimumSize(kTouchTarget, kTouchTarget);
        }
        auto* q = new QLabel(hv::GeneralText(l.quantity), cell);
        q->setAlignment(Qt::AlignCenter);
        q->setMinimumWidth(kTouchTarget);
        h->addWidget(minus);
        h->addWidget(q);
        h->addWidget(plus);
        // The lambdas capture the row index, not the line. Because cells are reused, a row's
        // buttons act on whatever line currently sits at that row.
        connect(minus, &QPushButton::clicked, this, [this, row] {
            sale_.minus(row);
            afterAction();
        });
        connect(plus, &QPushButton::clicked, this, [this, row] {
            sale_.plus(row);
            afterAction();
        });
        table_->setCellWidget(row, 2, cell);
    }
}

void KioskWindow::refresh()
{
    fillLines();
    // Raising keeps the overlay above the table and the side panel, which were created after it.
    prompt_->setVisible(sale_.scanPromptShown());
    if (sale_.scanPromptShown())
        prompt_->raise();
    return_->setVisible(sale_.returnShown());
    countdown_->setText(sale_.topBar());
    total_->setText(sale_.totalText());
    memberPanel_->setVisible(sale_.memberPanelShown());
    memberCard_->setText(sale_.memberCardText());
    memberName_->setText(sale_.memberNameText());
    memberBalance_->setText(sale_.memberBalanceText());
    memberValid_->setText(sale_.memberValidText());
    // The timer is started only when it is inactive, so a refresh does not restart the one-second
    // interval.
    if (sale_.tickRunning() && !tick_.isActive())
        tick_.start();
    else if (!sale_.tickRunning())
        tick_.stop();
    holdKeyboard();
}

void KioskWindow::afterAction()
{
    refresh();
}

void KioskWindow::holdKeyboard()
{
    // The keyboard is held only while the window is visible and active, the bill has lines, and no
    // modal dialog is open. grabbing_ tracks the state, so grab and release are called only when
    // it changes.
    const bool hold = isVisible() && isActiveWindow() && sale_.engine().bill().lineCount() > 0
                      && !QApplication::activeModalWidget();
    if (hold && !grabbing_)
        grabKeyboard();
    else if (!hold && grabbing_)
        releaseKeyboard();
    grabbing_ = hold;
}

// Releases any grab before running work that may open a dialog, and returns work's result. It does
// not grab again; the refresh that follows decides.
template <typename F> auto KioskWindow::modal(F work)
{
    if (grabbing_) {
        releaseKeyboard();
        grabbing_ = false;
    }
    return work();
}

void KioskWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F6) {
        // closeAllowed_ is set before close() so that closeEvent lets the window close; staffExit
        // runs first.
        closeAllowed_ = true;
        if (staffExit)
            staffExit();
        close();
        return;
    }
    // Every key other than F6 counts as activity for the sale before it is handled.
    sale_.keyDown();
    if (event->key() == Qt::Key_F12) {
        if (printer)
            kiosk::PrintOpenBill(sale_.engine(), *printer);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter may open a dialog, so it goes through modal; the lambda returns 0 only because
        // modal returns a value.
        modal([this] { sale_.enter(); return 0; });
    } else if (!event->text().isEmpty()) {
        // The key's text is passed to the sale one character at a time.
        for (QChar c : event->text())
            sale_.type(c);
    }
    // Esc and every other key stay here: the kiosk window does not leave by keys.
    event->accept();
    refresh();
}

void KioskWindow::closeEvent(QCloseEvent* event)
{
    // A close from anywhere other than the F6 path, such as the window manager, is ignored.
    if (!closeAllowed_) {
        event->ignore();
        return;
    }
    if (grabbing_)
        releaseKeyboard();
    grabbing_ = false;
    QWidget::closeEvent(event);
}

void KioskWindow::onCell(int row, int column)
{
    // Touches on the table do nothing while the bill is empty.
    if (sale_.engine().bill().lineCount() == 0)
        return;
    // Column 5 deletes the line. Column 2 asks for a number prefilled with the current quantity,
    // and a cancelled prompt leaves the quantity unchanged.
    if (column == 5) {
        sale_.deleteLine(row);
    } else if (column == 2) {
        const std::optional<QString> typed = modal([&] {
            return sale_.engine().env().prompter.input(QStringLiteral("数量"), QStringLiteral("数量："), hv::InputKind::Number,
                                                       hv::GeneralText(sale_.engine().bill().line(row).quantity));
        });
        if (typed)
            sale_.typeQuantity(row, *typed);
    }
    refresh();
}

void KioskWindow::onMember()
{
    sale_.memberEntryOpened();
    // The tick stops while the member dialog runs; the refresh afterwards starts it again if the
    // sale still needs it.
    tick_.stop();
    const std::optional<QString> validDate =
        modal([this] { return runMemberEntry ? runMemberEntry() : std::optional<QString>(); });
    // A cancelled entry passes false and an empty text.
    sale_.memberEntryClosed(validDate.has_value(), validDate.value_or(QString()));
    refresh();
}

void KioskWindow::onPay()
{
    tick_.stop();
    const kiosk::KioskSale::Payment p = modal([this] { return sale_.startPayment(); });
    // A stored-value payment needs no payment screen and only shows a message. NeedsScreen runs
    // the payment dialog and plays the fail sound when the bill was not paid; any other result
    // only refreshes.
    if (p == kiosk::KioskSale::Payment::StoredValuePaid) {
        refresh();
        ShowSelfClosingMessage(this, kiosk::kStoredValuePaid);
        return;
    }
    if (p == kiosk::KioskSale::Payment::NeedsScreen) {
        const bool paid = modal([this] { return runPaymentScreen ? runPaymentScreen() : false; });
        sale_.paymentScreenClosed(paid);
        if (!paid)
            playSound(kiosk::kPayFailSound);
    }
    refresh();
}

void KioskWindow::playSound(const QString& file)
{
    const QString path = folder_ + file;
    // A missing sound file means no sound, with no message.
    if (!QFile::exists(path))
        return;
    auto* effect = new QSoundEffect(this);
    effect->setSource(QUrl::fromLocalFile(path));
    // The effect deletes itself when playback stops. Being parented to the window, it also goes
    // away with the window.
    connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying())
            effect->deleteLater();
    });
    effect->play();
}

// --- the payment screen ---

KioskPayDialog::KioskPayDialog(kiosk::KioskPayment& payment, QWidget* parent) : QDialog(parent), payment_(payment)
{
    setWindowTitle(kiosk::kPayCaption);
    setFocusPolicy(Qt::StrongFocus);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(kiosk::kPayCaption, this));
    top->addStretch();
    countdown_ = new QLabel(this);
    top->addWidget(countdown_);
    root->addLayout(top);
    amount_ = new QLabel(this);
    QFont big = font();
    // The amount and the success text use double the dialog's point size, in bold.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    amount_->setFont(big);
    instruction_ = new QLabel(kiosk::kPayInstruction, this);
    status_ = new QLabel(this);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    for (QLabel* l : {amount_, instruction_, status_, error_}) {
        l->setAlignment(Qt::AlignCenter);
        root->addWidget(l);
    }
    result_ = new QWidget(this);
    auto* rl = new QVBoxLayout(result_);
    auto* ok = new QLabel(QStringLiteral("支付成功"), result_);
    ok->setFont(big);
    rl->addWidget(ok, 0, Qt::AlignCenter);
    rl->addWidget(new QLabel(QStringLiteral("欢迎再次光临"), result_), 0, Qt::AlignCenter);
    root->addWidget(result_);
    root->addStretch();
    auto* buttons = new QHBoxLayout;
    print_ = new QCheckBox(QStringLiteral("打印小票"), this);
    print_->setFocusPolicy(Qt::NoFocus);
    print_->setMinimumHeight(kTouchTarget);
    // A 48-pixel indicator makes the check box easy to hit by touch.
    print_->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 48px; height: 48px; }"));
    query_ = TouchButton(QStringLiteral("查付款结果"), this);
    return_ = TouchButton(QStringLiteral("返回"), this);
    buttons->addWidget(print_);
    buttons->addStretch();
    buttons->addWidget(query_);
    buttons->addWidget(return_);
    root->addLayout(buttons);

    connect(print_, &QCheckBox::clicked, this, [this] {
        // The box's own click is overwritten by refresh, which sets it from payment_.printReceipt,
        // so the check box always shows the payment's value.
        payment_.togglePrint();
        refresh();
    });
    connect(query_, &QPushButton::clicked, this, [this] {
        payment_.query();
        refresh();
    });
    connect(return_, &QPushButton::clicked, this, &KioskPayDialog::reject);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        // tick returns true when the payment is over, and the dialog then finishes instead of
        // redrawing.
        if (payment_.tick())
            finish();
        else
            refresh();
    });
    tick_.start();
    refresh();
}

void KioskPayDialog::refresh()
{
    countdown_->setText(kiosk::CountdownText(payment_.countdown()));
    amount_->setText(payment_.amountText());
    // Once the bill is paid, the instruction and status hide and the success panel appears.
    instruction_->setVisible(payment_.instructionShown() && !payment_.paid());
    status_->setText(payment_.status());
    status_->setVisible(!payment_.status().isEmpty() && !payment_.paid());
    error_->setText(payment_.error());
    query_->setVisible(payment_.queryShown());
    return_->setEnabled(payment_.returnEnabled());
    print_->setChecked(payment_.printReceipt());
    result_->setVisible(payment_.paid());
}

void KioskPayDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Esc goes through reject, so it is honoured only when the payment allows closing.
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        payment_.enter();
    else
        for (QChar c : event->text())
            payment_.type(c);
    refresh();
    event->accept();
}

void KioskPayDialog::finish()
{
    tick_.stop();
    payment_.closed();
    // The dialog closes as Accepted only when the payment was paid.
    done(payment_.paid() ? QDialog::Accepted : QDialog::Rejected);
}

void KioskPayDialog::reject()
{
    // The return button, Esc and the window's close all come here, and each does nothing while
    // mayClose is false.
    if (payment_.mayClose())
        finish();
}

void KioskPayDialog::closeEvent(QCloseEvent* event)
{
    if (!payment_.mayClose()) {
        event->ignore();
        return;
    }
    // The event is always ignored. When closing is allowed, finish closes the dialog through done
    // instead.
    event->ignore();
    finish();
}

// --- the member entry ---

KioskMemberDialog::KioskMemberDialog(kiosk::KioskMemberEntry& entry, QWidget* parent) : QDialog(parent), entry_(entry)
{
    setWindowTitle(kiosk::kMemberCaption);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(kiosk::kMemberCaption, this));
    top->addStretch();
    countdown_ = new QLabel(entry_.countdownText(), this);
    top->addWidget(countdown_);
    root->addLayout(top);
    auto* fields = new QGridLayout;
    card_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    // The password field stays disabled until the entry enables it in show.
    password_->setEnabled(false);
    for (QLineEdit* e : {card_, password_}) {
        e->setMinimumHeight(kTouchTarget);
        e->setMaxLength(64);
    }
    fields->addWidget(new QLabel(QStringLiteral("卡号："), this), 0, 0);
    fields->addWidget(card_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("密码："), this), 1, 0);
    fields->addWidget(password_, 1, 1);
    root->addLayout(fields);
    auto* pad = new QGridLayout;
    const QStringList captions{"1", "2", "3", "4", "5", "6", "7", "8", "9", QStringLiteral("清除"), "0", QStringLiteral("确定")};
    for (int i = 0; i < captions.size(); ++i) {
        QPushButton* b = TouchButton(captions[i], this);
        b->setMinimumSize(kTouchTarget + 20, kTouchTarget);
        keys_ << b;
        // A 4×3 keypad: item i goes to row i / 3, column i % 3, so 清除 (item 9) sits at row 3,
        // column 0.
        pad->addWidget(b, i / 3, i % 3);
        const QString c = captions[i];
        connect(b, &QPushButton::clicked, this, [this, c] {
            // Before each key, the field texts and the focused field are copied into the entry, so
            // it works on what the screen shows. The keys take no focus, so hasFocus still reports
            // the field.
            syncIn();
            entry_.setFocus(focusedField());
            if (c == QStringLiteral("清除"))
                entry_.keypadClear();
            else if (c == QStringLiteral("确定")) {
                // OK has its own outcome, so the later show(outcome()) is skipped.
                show(entry_.keypadOk());
                return;
            } else
                entry_.keypadDigit(c[0]);
            show(entry_.outcome());
        });
    }
    root->addLayout(pad);
    tick_.setInterval(1000);
    // Each tick may return Closed, which ends the dialog.
    connect(&tick_, &QTimer::timeout, this, [this] { show(entry_.tick()); });
    tick_.start();
    card_->setFocus();
}

QPushButton* KioskMemberDialog::key(const QString& caption) const
{
    // Finds a keypad key by caption; returns nullptr when no key has it.
    for (QPushButton* b : keys_)
        if (b->text() == caption)
            return b;
    return nullptr;
}

kiosk::KioskMemberEntry::Field KioskMemberDialog::focusedField() const
{
    return password_->hasFocus() ? kiosk::KioskMemberEntry::Field::Password : kiosk::KioskMemberEntry::Field::Card;
}

void KioskMemberDialog::syncIn()
{
    entry_.cardText = card_->text();
    entry_.passwordText = password_->text();
}

void KioskMemberDialog::show(kiosk::KioskMemberEntry::Outcome outcome)
{
    countdown_->setText(entry_.countdownText());
    // Accepted accepts the dialog, and Closed rejects it through QDialog directly. Any other
    // outcome copies the entry's texts back into the fields, sets whether the password field is
    // enabled, and moves focus to the field the entry names. That is the password only when it is
    // enabled, otherwise the card.
    if (outcome == kiosk::KioskMemberEntry::Outcome::Accepted) {
        tick_.stop();
        accept();
        return;
    }
    if (outcome == kiosk::KioskMemberEntry::Outcome::Closed) {
        tick_.stop();
        QDialog::reject();
        return;
    }
    card_->setText(entry_.cardText);
    password_->setText(entry_.passwordText);
    password_->setEnabled(entry_.passwordEnabled());
    (entry_.focus() == kiosk::KioskMemberEntry::Field::Password && entry_.passwordEnabled() ? password_ : card_)->setFocus();
}

void KioskMemberDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        syncIn();
        entry_.setFocus(focusedField());
        // Enter confirms whichever field has focus.
        show(entry_.focus() == kiosk::KioskMemberEntry::Field::Card ? entry_.enterCard() : entry_.enterPassword());
        return;
    }
    // Other keys get the default dialog handling, in which Esc rejects.
    QDialog::keyPressEvent(event); // Esc closes, not accepted
}

// --- the self-closing message ---

void ShowSelfClosingMessage(QWidget* parent, const QString& text)
{
    auto* box = new QDialog(parent);
    // The box is not modal. WA_DeleteOnClose deletes it, together with its timer and the shared
    // counter held by the lambda, once it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(hv::kTitleInfo);
    auto* l = new QVBoxLayout(box);
    l->addWidget(new QLabel(text, box), 0, Qt::AlignCenter);
    auto* ok = TouchButton(QStringLiteral("确定(5s)"), box);
    l->addWidget(ok, 0, Qt::AlignCenter);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::close);
    auto* timer = new QTimer(box);
    // Counts down from 5: the caption shows 4s, 3s, 2s and 1s on the first four ticks, and the
    // fifth tick closes the box, about 5 s after it opened.
    auto left = std::make_shared<int>(5);
    QObject::connect(timer, &QTimer::timeout, box, [box, ok, left] {
        if (--*left <= 0) {
            box->close();
            return;
        }
        ok->setText(QStringLiteral("确定(%1s)").arg(*left));
    });
    timer->start(1000);
    box->show();
}

} // namespace ui
