/*
 * Declares the settings dialog over a tenders::OptionsSession, with the display, printer and
 * prompter it passes on to the session's confirm and device tests. Every field is reachable by its
 * POS.ini key through text, list and box, which return null for a key not added; the group boxes
 * and the four buttons have their own getters.
 */
#pragma once
#include "BaseDialog.h"
#include "OptionsSession.h"

#include <QHash>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ui {

// "设置" (frmOptions): the till's settings of POS.ini [Options].
class OptionsDialog : public BaseDialog {
    Q_OBJECT
public:
    OptionsDialog(tenders::OptionsSession& session, devices::DisplayPort& display, devices::RawPrinter& printer,
                  hv::Prompter& prompter, QWidget* parent = nullptr);

    // Fields by their POS.ini key ("Header1", "PaperSize", "MainWindowMin", ...).
    QLineEdit* text(const QString& key) const { return texts_.value(key); }
    QComboBox* list(const QString& key) const { return lists_.value(key); }
    QCheckBox* box(const QString& key) const { return boxes_.value(key); }
    QGroupBox* printerGroup() const { return printerGroup_; }
    QGroupBox* drawerGroup() const { return drawerGroup_; }
    QGroupBox* displayGroup() const { return displayGroup_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* displayTestButton() const { return displayTest_; }
    QPushButton* drawerTestButton() const { return drawerTest_; }

protected:
    // An empty override: this dialog does nothing when the base hands it Enter, so confirming goes
    // through the OK button.
    void finishByEnter(QWidget*) override {}

private:
    QLineEdit* addText(const QString& key, const QString& value, bool numeric = false);
    QComboBox* addList(const QString& key, const QStringList& entries, int selected, bool editable = false);
    QCheckBox* addBox(const QString& key, const QString& caption, bool ticked);
    // The screen into the session.
    void take();
    void enableGroups();

    tenders::OptionsSession& session_;
    devices::DisplayPort& display_;
    devices::RawPrinter& printer_;
    hv::Prompter& prompter_;
    // The three hashes map POS.ini keys to the widgets made by addText, addList and addBox.
    QHash<QString, QLineEdit*> texts_;
    QHash<QString, QComboBox*> lists_;
    QHash<QString, QCheckBox*> boxes_;
    QGroupBox* printerGroup_;
    QGroupBox* drawerGroup_;
    QGroupBox* displayGroup_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* displayTest_;
    QPushButton* drawerTest_;
};

} // namespace ui
