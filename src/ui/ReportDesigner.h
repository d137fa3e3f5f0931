#pragma once
#include "ReportTemplate.h"

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace ui {

// Shows the report laid out from the template file, with the given data rows
// and variables, in Qt's print preview, from which it can be printed. A
// missing file gives an empty report; a file that cannot be read or laid out
// is told and nothing is shown.
void previewReport(const QString& templatePath, const devices::ReportRows& rows,
                   const devices::ReportVariables& variables, QWidget* parent = nullptr);

// Opens the template file in the designer with these rows and variables, and
// returns when the designer closes. A missing file opens an empty template.
void designReport(const QString& templatePath, const devices::ReportRows& rows,
                  const devices::ReportVariables& variables, QWidget* parent = nullptr);

// The template designer: the template's text on the left, the report it lays
// out with the given data on the right, laid out again as the text changes.
// Mistakes are shown with their line; 保存 writes the file whole or not at all.
class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    ReportDesigner(QString templatePath, devices::ReportRows rows, devices::ReportVariables variables,
                   QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return editor_; }
    // The mistake shown under the editor ("第3行：..."); empty when the template is good.
    QString problem() const;
    // The report as last laid out from a good text, and its picture.
    const devices::EvaluatedReport& laidOut() const { return laidOut_; }
    const QImage& preview() const { return preview_; }
    // Lays the report out from the text now, without waiting for a pause in typing.
    void refreshNow();
    // Writes the text to the template file; false (and the reason told) when it cannot.
    bool save();
    bool modified() const;

    // Closing asks whether to save changes not yet saved.
    void reject() override;

private:
    QString path_;
    devices::ReportRows rows_;
    devices::ReportVariables variables_;
    QPlainTextEdit* editor_;
    QLabel* problem_;
    QLabel* picture_;
    QTimer* pause_;
    devices::EvaluatedReport laidOut_;
    QImage preview_;
    QString readError_; // the file is there but could not be read: told until it is saved
};

} // namespace ui
