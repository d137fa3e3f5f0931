/*
 * Declares the four member-card dialogs and WidgetMemberDialogs, the widget implementation of
 * tenders::MemberDialogs that opens them. Each dialog binds by reference to a session of its own
 * kind, which holds all the state it shows, and exposes its fields and buttons through accessors.
 */
#pragma once
#include "BaseDialog.h"
#include "CommandDialogs.h"

#include <QPointer>
#include <QTimer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// "会员卡" (frmInsider): card number (masked with VIPInput "是"), password,
// the card's figures, F4 and F5 deductions.
class MemberDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit MemberDialog(tenders::MemberSession& session, QWidget* parent = nullptr);
    QLineEdit* cardField() const { return card_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* okButton() const { return ok_; }
    QLabel* figures() const { return figures_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Redraws from the session and moves focus to the field the step returned.
    void showSession(tenders::MemberSession::Focus focus);
    // A reference: the session must outlive the dialog.
    tenders::MemberSession& session_;
    QLineEdit* card_;
    QLineEdit* password_;
    QLabel* figures_;
    QPushButton* ok_;
};

// "储值卡支付" (frmVIPCardPay).
class StoredValueDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit StoredValueDialog(tenders::StoredValueSession& session, QWidget* parent = nullptr);
    QLineEdit* cardPartField() const { return cardPart_; }
    QLineEdit* cashField() const { return cash_; }
    QPushButton* okButton() const { return ok_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Redraws both amount fields from the session, then focuses the field the step named.
    void showFocus(tenders::StoredValueSession::Focus focus);
    tenders::StoredValueSession& session_;
    QLineEdit* cardPart_;
    QLineEdit* cash_;
    QPushButton* ok_;
};

// "会员累计消费查询" (frmVIPTotalAmount).
class SpendingQueryDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit SpendingQueryDialog(tenders::SpendingQuerySession& session, QWidget* parent = nullptr);
    QLineEdit* cardField() const { return card_; }
    QLabel* totalLabel() const { return total_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    tenders::SpendingQuerySession& session_;
    QLineEdit* card_;
    QLabel* total_;
};

// "会员信息编辑" (frmVIPCardEdit).
class MemberEditorDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit MemberEditorDialog(tenders::MemberEditorSession& session, QWidget* parent = nullptr);
    QLineEdit* cardField() const { return card_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* issueButton() const { return issue_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Copies the editable fields into the session before a save.
    void take();
    void showSession();
    void saveCard();
    void issueCard();
    tenders::MemberEditorSession& session_;
    QLineEdit* card_;
    QLineEdit* name_;
    QLineEdit* id_;
    QLineEdit* tel_;
    QLineEdit* addr_;
    QLineEdit* birthday_;
    QComboBox* type_;
    QPushButton* save_;
    QPushButton* issue_;
};

// The member dialogs as widgets.
class WidgetMemberDialogs : public tenders::MemberDialogs {
public:
    // Until this is called, the dialogs open without a parent.
    void setParent(QWidget* parent) { parent_ = parent; }
    bool showMember(tenders::MemberSession& session) override;
    void showStoredValuePay(tenders::StoredValueSession& session) override;
    void showSpendingQuery(tenders::SpendingQuerySession& session) override;
    void showMemberEditor(tenders::MemberEditorSession& session) override;

private:
    // QPointer turns null if the parent widget is destroyed, so later dialogs open without a
    // parent rather than over a deleted one.
    QPointer<QWidget> parent_;
};

} // namespace ui
