#pragma once
#include "BaseDialog.h"
#include "RefundOnlineSession.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// "电子支付退货（ESC退出）" (frmRefundOnline): the refund of a return bill
// through the platform of its original payment; F1 支付宝, F2 微信; Enter in
// the original bill field looks it up and refunds, "确定" refunds at once.
class OnlineRefundDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit OnlineRefundDialog(tenders::RefundOnlineSession& session, QWidget* parent = nullptr);
    QLineEdit* originalField() const { return original_; }
    QPushButton* okButton() const { return ok_; }
    QString hintShown() const;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void finishByEnter(QWidget* field) override;

private:
    void finish(tenders::RefundOnlineSession::Result result);
    void refresh();
    tenders::RefundOnlineSession& session_;
    QLineEdit* original_;
    QLabel* choice_;
    QLabel* hint_;
    QPushButton* ok_;
};

} // namespace ui
