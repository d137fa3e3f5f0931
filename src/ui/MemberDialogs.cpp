/*
 * Qt dialogs for member cards: a card lookup with password and deductions, a stored-value payment,
 * a spending query and a member editor, plus a class that runs each one modally over a stored
 * parent. No dialog keeps figures of its own. Each copies its field texts into its session object,
 * calls one session step, then redraws from the session and moves focus to the field that step
 * names. keyPressEvent handles Enter on a field and the F-keys before the base dialog sees them,
 * and buttons call the same session steps as their shortcut keys. Each dialog holds its session by
 * reference, so the session must outlive it.
 */
#include "MemberDialogs.h"

#include "CreditCardDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

namespace {

bool isEnter(const QKeyEvent* e)
{
    // Treats the main Return key and the keypad Enter alike.
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

QString dateText(const QDateTime& t)
{
    // An unset or invalid date shows as empty text; a valid one prints as four-digit year, month
    // and day joined by dashes.
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

MemberDialog::MemberDialog(tenders::MemberSession& session, QWidget* parent) : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("会员卡"));
    auto* form = new QFormLayout(this);
    card_ = new QLineEdit(this);
    // When the session says the card is swipe-only, the typed card number is hidden like a
    // password.
    if (session.swipeOnly())
        card_->setEchoMode(QLineEdit::Password);
    // The filter lets the session see each printable key before the line edit handles it; see
    // eventFilter.
    card_->installEventFilter(this);
    form->addRow(QStringLiteral("会员卡号："), card_);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    // Starts disabled; showSession enables it once the session's passwordEnabled() says so.
    password_->setEnabled(false);
    form->addRow(QStringLiteral("密    码："), password_);
    figures_ = new QLabel(this);
    form->addRow(figures_);
    auto* readCard = new QPushButton(QStringLiteral("读IC卡(F8)"), this);
    // With auto-default off, a focused button does not take Enter, so Enter stays with
    // keyPressEvent's card and password steps.
    readCard->setAutoDefault(false);
    connect(readCard, &QPushButton::clicked, this, [this] { showSession(session_.readIcCard()); });
    auto* deductPoints = new QPushButton(QStringLiteral("冲减积分(F4)"), this);
    deductPoints->setAutoDefault(false);
    // Same step as F4 in keyPressEvent; afterwards focus goes where the session now points.
    connect(deductPoints, &QPushButton::clicked, this, [this] {
        session_.deductPoints();
        showSession(session_.focus());
    });
    auto* deductSpending = new QPushButton(QStringLiteral("冲减累计消费(F5)"), this);
    deductSpending->setAutoDefault(false);
    connect(deductSpending, &QPushButton::clicked, this, [this] {
        session_.deductSpending();
        showSession(session_.focus());
    });
    form->addRow(readCard);
    form->addRow(deductPoints, deductSpending);
    form->addRow(OkCancelButtons(this, &ok_));
    // OK closes the dialog only when the session reports the card as accepted; otherwise the click
    // does nothing and the dialog stays open.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (session_.accepted())
            accept();
    });
    focusField(card_);
}

bool MemberDialog::eventFilter(QObject* watched, QEvent* event)
{
    // An event filter runs before the line edit handles the press, so card_->text() here is still
    // the text before this key.
    if (watched == card_ && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Only keys with printable text notify the session; Enter, Backspace, arrows and F-keys
        // have empty or non-printable text and are skipped.
        if (!k->text().isEmpty() && k->text().at(0).isPrint())
            session_.cardKeyTyped(card_->text());
    }
    // The key is passed on so the line edit still receives it.
    return BaseDialog::eventFilter(watched, event);
}

void MemberDialog::showSession(tenders::MemberSession::Focus focus)
{
    // The card text is redrawn from the session because a step such as reading an IC card can
    // change it.
    card_->setText(session_.cardText);
    password_->setEnabled(session_.passwordEnabled());
    // The figures label is rewritten only while the session has a card to show; with none, the
    // previous text stays.
    if (const auto& c = session_.shown()) {
        figures_->setText(QStringLiteral("持卡人：%1\n卡类型：%2    折扣方式：%3\n发卡日期：%4    有效日期：%5\n"
                                         "余额：%6    折扣：%7\n累计消费：%8    累计积分：%9")
                              .arg(c->holderName, c->cardType, c->discountType, dateText(c->handOutDate),
                                   dateText(c->validDate), session_.shownBalance().toFixed2(),
                                   c->discount.toShortText(), session_.shownSpending().toFixed2(),
                                   session_.shownPoints().toShortText()));
    }
    switch (focus) {
    case tenders::MemberSession::Focus::Card: focusField(card_); break;
    case tenders::MemberSession::Focus::Password: focusField(password_); break;
    case tenders::MemberSession::Focus::Ok: ok_->setFocus(); break;
    }
}

void MemberDialog::keyPressEvent(QKeyEvent* event)
{
    // The typed text goes into the session before enterCard runs, and the step's returned focus
    // decides the next field.
    if (isEnter(event) && focusWidget() == card_) {
        session_.cardText = card_->text();
        showSession(session_.enterCard());
        return;
    }
    if (isEnter(event) && focusWidget() == password_) {
        session_.passwordText = password_->text();
        showSession(session_.enterPassword());
        return;
    }
    if (event->key() == Qt::Key_F8) {
        showSession(session_.readIcCard());
        return;
    }
    // F4 and F5 run the same deductions as the two buttons.
    if (event->key() == Qt::Key_F4 || event->key() == Qt::Key_F5) {
        if (event->key() == Qt::Key_F4)
            session_.deductPoints();
        else
            session_.deductSpending();
        showSession(session_.focus());
        return;
    }
    // All other keys, including Esc and Enter on other widgets, go to BaseDialog.
    BaseDialog::keyPressEvent(event);
}

StoredValueDialog::StoredValueDialog(tenders::StoredValueSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("储值卡支付"));
    auto* form = new QFormLayout(this);
    // These header figures are read once here; later steps redraw only the two amount fields,
    // through showFocus.
    form->addRow(QStringLiteral("应收金额："), new QLabel(session.due().toFixed2(), this));
    form->addRow(QStringLiteral("会员卡号："), new QLabel(session.cardNo(), this));
    form->addRow(QStringLiteral("折    扣："), new QLabel(session.discountShown().toShortText(), this));
    form->addRow(QStringLiteral("卡内余额："), new QLabel(session.balanceText, this));
    form->addRow(QStringLiteral("累计消费："), new QLabel(session.spendingShown().toFixed2(), this));
    cardPart_ = new QLineEdit(session.cardPartText, this);
    // Read-only: only the session's steps change the card part, and showFocus redraws it.
    cardPart_->setReadOnly(true);
    MakeAmountField(cardPart_);
    form->addRow(QStringLiteral("卡付金额："), cardPart_);
    cash_ = new QLineEdit(session.cashText, this);
    MakeAmountField(cash_);
    form->addRow(QStringLiteral("补 现 金："), cash_);
    form->addRow(OkCancelButtons(this, &ok_));
    // Both texts reach the session before confirm; if confirm fails, the dialog stays open and
    // focus moves where the session points.
    connect(ok_, &QPushButton::clicked, this, [this] {
        session_.cardPartText = cardPart_->text();
        session_.cashText = cash_->text();
        if (session_.confirm())
            accept();
        else
            showFocus(session_.focus());
    });
    focusField(cash_);
}

void StoredValueDialog::showFocus(tenders::StoredValueSession::Focus focus)
{
    cardPart_->setText(session_.cardPartText);
    cash_->setText(session_.cashText);
    switch (focus) {
    case tenders::StoredValueSession::Focus::CardPart: focusField(cardPart_); break;
    case tenders::StoredValueSession::Focus::Cash: focusField(cash_); break;
    case tenders::StoredValueSession::Focus::Ok: ok_->setFocus(); break;
    }
}

void StoredValueDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter in either amount field copies both texts first, so the step sees the current values,
    // then runs the step for whichever field has focus.
    if (isEnter(event) && (focusWidget() == cardPart_ || focusWidget() == cash_)) {
        session_.cardPartText = cardPart_->text();
        session_.cashText = cash_->text();
        showFocus(focusWidget() == cash_ ? session_.enterCash() : session_.enterCardPart());
        return;
    }
    BaseDialog::keyPressEvent(event);
}

SpendingQueryDialog::SpendingQueryDialog(tenders::SpendingQuerySession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("会员累计消费查询"));
    auto* form = new QFormLayout(this);
    card_ = new QLineEdit(this);
    form->addRow(QStringLiteral("会员卡号："), card_);
    total_ = new QLabel(this);
    form->addRow(QStringLiteral("累计消费金额："), total_);
    focusField(card_);
}

void SpendingQueryDialog::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(event) && focusWidget() == card_) {
        session_.cardText = card_->text();
        // The result is read from the session's totalText, and focus returns to the card field so
        // another card can be queried at once.
        session_.enter();
        total_->setText(session_.totalText);
        focusField(card_);
        return;
    }
    BaseDialog::keyPressEvent(event);
}

MemberEditorDialog::MemberEditorDialog(tenders::MemberEditorSession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("会员信息编辑"));
    auto* form = new QFormLayout(this);
    card_ = new QLineEdit(this);
    form->addRow(QStringLiteral("会员卡号："), card_);
    name_ = new QLineEdit(this);
    form->addRow(QStringLiteral("姓    名："), name_);
    id_ = new QLineEdit(this);
    form->addRow(QStringLiteral("身份证："), id_);
    tel_ = new QLineEdit(this);
    form->addRow(QStringLiteral("电    话："), tel_);
    addr_ = new QLineEdit(this);
    form->addRow(QStringLiteral("地    址："), addr_);
    birthday_ = new QLineEdit(this);
    birthday_->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    form->addRow(QStringLiteral("生    日："), birthday_);
    type_ = new QComboBox(this);
    type_->addItems({QStringLiteral("普通卡"), cashier::kStoredValueCardType});
    form->addRow(QStringLiteral("卡 类 型："), type_);
    save_ = new QPushButton(QStringLiteral("保存(F4)"), this);
    issue_ = new QPushButton(QStringLiteral("发IC卡(F9)"), this);
    form->addRow(save_, issue_);
    connect(save_, &QPushButton::clicked, this, &MemberEditorDialog::saveCard);
    connect(issue_, &QPushButton::clicked, this, &MemberEditorDialog::issueCard);
    // The first redraw enables or disables the fields according to the session's state before any
    // input.
    showSession();
    focusField(card_);
}

// Copies the editable fields into the session; the card number is not copied here, because it is
// taken on Enter in the card field.
void MemberEditorDialog::take()
{
    session_.holderName = name_->text();
    session_.holderId = id_->text();
    session_.holderTel = tel_->text();
    session_.holderAddr = addr_->text();
    session_.birthdayText = birthday_->text();
    session_.cardType = type_->currentText();
}

void MemberEditorDialog::showSession()
{
    card_->setText(session_.cardText);
    name_->setText(session_.holderName);
    id_->setText(session_.holderId);
    tel_->setText(session_.holderTel);
    addr_->setText(session_.holderAddr);
    birthday_->setText(session_.birthdayText);
    // setCurrentText selects a matching item only; if the session's type matches neither entry,
    // the previous choice stays.
    type_->setCurrentText(session_.cardType);
    // The editable fields and Save follow editing(); the card field is not in this list, so it
    // always stays enabled for another card.
    const QList<QWidget*> fields{name_, id_, tel_, addr_, birthday_, type_, save_};
    for (QWidget* w : fields)
        w->setEnabled(session_.editing());
    issue_->setEnabled(session_.issueEnabled());
}

void MemberEditorDialog::saveCard()
{
    // Field texts are taken before save so that unsaved edits reach the session; the redraw then
    // shows whatever the session kept.
    take();
    session_.save();
    showSession();
}

void MemberEditorDialog::issueCard()
{
    // Issues from what the session already holds; the redraw afterwards refills every field from
    // the session.
    session_.issueCard();
    showSession();
}

void MemberEditorDialog::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(event) && focusWidget() == card_) {
        session_.cardText = card_->text();
        // Only an accepted card redraws the fields and moves focus to the name; otherwise focus
        // stays on the card field.
        if (session_.enterCard()) {
            showSession();
            focusField(name_);
        }
        return;
    }
    // F4 and F9 act only under the same conditions that enable their buttons in showSession.
    if (event->key() == Qt::Key_F4 && session_.editing()) {
        saveCard();
        return;
    }
    if (event->key() == Qt::Key_F9 && session_.issueEnabled()) {
        issueCard();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

void WidgetMemberDialogs::showSpendingQuery(tenders::SpendingQuerySession& session)
{
    // Each show method builds its dialog on the stack with the stored parent and blocks in exec
    // until the dialog closes.
    SpendingQueryDialog d(session, parent_);
    d.exec();
}

void WidgetMemberDialogs::showMemberEditor(tenders::MemberEditorSession& session)
{
    MemberEditorDialog d(session, parent_);
    d.exec();
}

bool WidgetMemberDialogs::showMember(tenders::MemberSession& session)
{
    MemberDialog d(session, parent_);
    // True only if the dialog was accepted and the session still reports acceptance; Esc or Cancel
    // gives false.
    return d.exec() == QDialog::Accepted && session.accepted();
}

void WidgetMemberDialogs::showStoredValuePay(tenders::StoredValueSession& session)
{
    StoredValueDialog d(session, parent_);
    d.exec();
}

} // namespace ui
