#pragma once
#include "BaseDialog.h"
#include "OnlinePaySession.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// "电子支付（ESC退出）" (frmPayOnline): the payment code (or, without shop
// settings, the kind: F1 支付宝, F2 微信), F8 the cash part, F4 the query of an
// open payment. While the platform is asked the window stays painted and
// shows which follow-up query runs; Esc then stops the waiting instead of
// closing.
class OnlinePayDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit OnlinePayDialog(tenders::OnlinePaySession& session, QWidget* parent = nullptr);
    ~OnlinePayDialog() override;
    QLineEdit* codeField() const { return code_; }
    QLineEdit* cashField() const { return cash_; }
    QPushButton* payButton() const { return pay_; }
    QString hintShown() const;
    QString choiceShown() const;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void finishByEnter(QWidget* field) override;

private:
    void pay();
    void refresh();
    tenders::OnlinePaySession& session_;
    QLineEdit* code_;
    QLabel* choice_;
    QLineEdit* cash_;
    QLabel* hint_;
    QPushButton* pay_;
};

} // namespace ui
