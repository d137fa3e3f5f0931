/*
 * Builds TillSync's window around a SyncScheduler. The read-only count follows the scheduler's
 * unsentBillsChanged signal, "立即上传" asks for an immediate delivery, and "退出" stops the scheduler
 * and quits the application. Closing and minimising only hide the window. quitting_ is the one
 * flag that lets a close through, and a double click on the tray icon brings the window back.
 */
#include "DataSyncWindow.h"

#include "SyncScheduler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

DataSyncWindow::DataSyncWindow(tillsync::SyncScheduler& scheduler, QWidget* parent)
    : QWidget(parent), scheduler_(scheduler)
{
    setWindowTitle(QStringLiteral("Data Sync"));
    auto* group = new QGroupBox(QStringLiteral("未上传数据"), this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("零售单："), group));
    unsent_ = new QLineEdit(group);
    unsent_->setReadOnly(true);
    unsent_->setObjectName(QStringLiteral("unsentBills"));
    row->addWidget(unsent_);

    upload_ = new QPushButton(QStringLiteral("立即上传(&U)"), this);
    exit_ = new QPushButton(QStringLiteral("退出(&X)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(upload_);
    buttons->addWidget(exit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(upload_, &QPushButton::clicked, this, [this] { scheduler_.deliverNow(); });
    connect(exit_, &QPushButton::clicked, this, [this] {
        scheduler_.stop();
        // The flag is set before quit is called, so any close of this window from here on is
        // accepted rather than turned into a hide.
        quitting_ = true;
        // The tray icon is hidden explicitly, so it does not remain in the tray while the
        // application shuts down.
        tray_.hide();
        QApplication::quit();
    });
    connect(&scheduler_, &tillsync::SyncScheduler::unsentBillsChanged, this, &DataSyncWindow::showUnsent);
    // The field is filled once at once, because the signal only reports later changes.
    showUnsent(scheduler_.unsentBills());

    tray_.setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    tray_.setToolTip(QStringLiteral("数据同步"));
    // Other activations, such as a single click, do nothing.
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            showFromTray();
    });
    tray_.show();
}

void DataSyncWindow::showFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void DataSyncWindow::showUnsent(int count)
{
    // A negative count leaves the field empty rather than showing a number.
    unsent_->setText(count < 0 ? QString() : QString::number(count));
}

void DataSyncWindow::closeEvent(QCloseEvent* event)
{
    if (quitting_) {
        event->accept();
        return;
    }
    // Closing only hides: the program goes on delivering in the tray.
    event->ignore();
    hide();
}

void DataSyncWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, &QWidget::hide); // hiding inside the state change confuses some window managers
}

} // namespace ui
