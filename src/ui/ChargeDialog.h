#pragma once
#include "BaseDialog.h"
#include "ChargeSession.h"

#include <QKeyEvent>
#include <memory>

class QLabel;
class QLineEdit;

namespace ui {

// "收银" (frmCharge): shows the settlement session and forwards its keys.
// The paid field keeps the focus throughout. Once the bill is saved the next
// key closes the dialog; a typed character is kept for the cashier's input line.
class ChargeDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit ChargeDialog(tenders::ChargeSession& session, QWidget* parent = nullptr);

    QLineEdit* paidField() const { return paid_; }
    QString dueShown() const;
    QString changeShown() const;
    QString statusShown() const;
    // The key that closed the saved dialog, to be typed on the input line.
    const std::unique_ptr<QKeyEvent>& forwardedKey() const { return forwarded_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // True when the key was the dialog's own.
    bool handleKey(QKeyEvent* event);
    void refresh();
    void afterTender(bool saved);

    tenders::ChargeSession& session_;
    QLabel* due_;
    QLineEdit* paid_;
    QLabel* change_;
    QLabel* status_;
    std::unique_ptr<QKeyEvent> forwarded_;
};

} // namespace ui
