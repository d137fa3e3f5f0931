#pragma once
#include "ChargeDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace guitest {

// Runs act on the next modal window that opens above `below` (checked every
// few milliseconds from whatever event loop runs). act may close it.
inline void whenModalAbove(QWidget* below, std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, below, act, tries] {
        QWidget* top = QApplication::activeModalWidget();
        if (top && top != below) {
            timer->stop();
            timer->deleteLater();
            act(top);
        } else if (++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window opened";
        }
    });
    timer->start(5);
}

// The settlement dialog that opens next: the customer's money is typed in
// its paid field and confirmed with Enter, `check` looks at the dialog, and
// `closingKey` closes it (a key after saving closes the dialog).
inline void payInNextChargeDialog(const QString& paid, std::function<void(ui::ChargeDialog&)> check,
                                  int closingKey = Qt::Key_Escape)
{
    whenModalAbove(nullptr, [paid, check, closingKey](QWidget* w) {
        auto* d = qobject_cast<ui::ChargeDialog*>(w);
        ASSERT_NE(nullptr, d) << "the settlement dialog opens";
        QTest::keyClicks(d->paidField(), paid);
        QTest::keyClick(d->paidField(), Qt::Key_Return);
        if (check)
            check(*d);
        QTest::keyClick(d->paidField(), Qt::Key(closingKey));
    });
}

} // namespace guitest
