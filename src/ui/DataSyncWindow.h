#pragma once
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tillsync {
class SyncScheduler;
}

namespace ui {

// TillSync's window "Data Sync": the number of unsent bills and the two
// buttons. It is hidden at start and lives in the tray ("数据同步"): a double
// click shows it, minimising or closing hides it again; only "退出(&X)" ends
// the program.
class DataSyncWindow : public QWidget {
    Q_OBJECT
public:
    explicit DataSyncWindow(tillsync::SyncScheduler& scheduler, QWidget* parent = nullptr);

    QSystemTrayIcon& trayIcon() { return tray_; }
    QPushButton* uploadButton() const { return upload_; }
    QPushButton* exitButton() const { return exit_; }
    QString unsentText() const { return unsent_->text(); }
    // What a double click on the tray icon does.
    void showFromTray();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showUnsent(int count);

    tillsync::SyncScheduler& scheduler_;
    QLineEdit* unsent_;
    QPushButton* upload_;
    QPushButton* exit_;
    QSystemTrayIcon tray_;
    bool quitting_ = false;
};

} // namespace ui
