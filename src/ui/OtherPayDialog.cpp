/*
 * Lets the cashier pick 美团 or 饿了么 from a list or with F1/F2, toggle printing with F5 and confirm,
 * all through a tenders::OtherPaySession. The list and the keys both write the kind into the
 * session, and refresh copies the session back to the status line and the list. confirm maps the
 * session's Result to accepting, rejecting or staying open.
 */
#include "OtherPayDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace ui {

OtherPayDialog::OtherPayDialog(tenders::OtherPaySession& session, QWidget* parent)
    : BaseDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("其他支付(ESC退出)"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("应收款："), new QLabel(session.dueText(), this));
    kind_ = new QComboBox(this);
    kind_->addItem(QStringLiteral("美团"), int(hv::PayType::Meituan));
    kind_->addItem(QStringLiteral("饿了么"), int(hv::PayType::Eleme));
    form->addRow(QStringLiteral("支付类型："), kind_);
    status_ = new QLabel(this);
    form->addRow(status_);
    form->addRow(new QLabel(tenders::OtherPaySession::kStatusLine, this));
    form->addRow(OkCancelButtons(this, &ok_));
    connect(ok_, &QPushButton::clicked, this, &OtherPayDialog::confirm);
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Each item's data is its hv::PayType as int; an index of -1 (no item) clears the kind.
        session_.setKind(index < 0 ? std::nullopt : std::optional(hv::PayType(kind_->itemData(index).toInt())));
    });
    refresh();
    kind_->setFocus();
}

QString OtherPayDialog::statusShown() const
{
    return status_->text();
}

void OtherPayDialog::refresh()
{
    status_->setText(session_.printStatus());
    const int index = session_.kind() ? kind_->findData(int(*session_.kind())) : -1;
    // Setting the index only when it differs avoids a currentIndexChanged that would write the
    // same kind back into the session.
    if (kind_->currentIndex() != index)
        kind_->setCurrentIndex(index);
}

void OtherPayDialog::confirm()
{
    switch (session_.confirm()) {
    case tenders::OtherPaySession::Result::Settled:
        accept();
        break;
    case tenders::OtherPaySession::Result::SaveFailed:
        reject();
        break;
    case tenders::OtherPaySession::Result::StayOpen:
        break;
    }
}

void OtherPayDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F1:
        session_.setKind(hv::PayType::Meituan);
        refresh();
        return;
    case Qt::Key_F2:
        session_.setKind(hv::PayType::Eleme);
        refresh();
        return;
    case Qt::Key_F5:
        session_.togglePrint();
        refresh();
        return;
    default:
        BaseDialog::keyPressEvent(event);
    }
}

} // namespace ui
