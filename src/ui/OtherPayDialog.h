/*
 * Declares the dialog for the other payment kinds over a tenders::OtherPaySession; F1, F2 and F5
 * are handled in keyPressEvent, and Enter runs the same confirm as the OK button, so both share
 * one outcome.
 */
#pragma once
#include "BaseDialog.h"
#include "TenderSessions.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ui {

// "其他支付(ESC退出)" (frmOtherPay): F1 美团, F2 饿了么, F5 the print flag.
class OtherPayDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit OtherPayDialog(tenders::OtherPaySession& session, QWidget* parent = nullptr);
    QComboBox* kindBox() const { return kind_; }
    QPushButton* okButton() const { return ok_; }
    QString statusShown() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void finishByEnter(QWidget*) override { confirm(); }

private:
    void confirm();
    void refresh();
    tenders::OtherPaySession& session_;
    QComboBox* kind_;
    QLabel* status_;
    QPushButton* ok_;
};

} // namespace ui
