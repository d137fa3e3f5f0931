/*
 * Lays out report templates with given rows and variables, both for Qt's print preview and for an
 * editing dialog. previewReport loads the file, evaluates it, and paints the evaluated report
 * whenever the preview asks for pages. ReportDesigner keeps the template text in an editor. Each
 * change restarts a single-shot timer, and when the timer fires refreshNow parses and evaluates
 * the text and redraws the picture. save writes the file through QSaveFile. reject asks about
 * unsaved changes before closing.
 */
#include "ReportDesigner.h"

#include "ReportPainter.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {

// Scale of the on-screen picture: a page 210 mm wide renders 1050 pixels across.
constexpr double kPreviewPixelsPerMm = 5;
// Every keystroke restarts the timer, so the layout is redone only after 300 ms with no typing.
constexpr int kTypingPauseMs = 300;

void tellProblem(QWidget* parent, const QString& text)
{
    // A warning box whose single OK button gets a Chinese caption.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), text, QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

} // namespace

void previewReport(const QString& templatePath, const devices::ReportRows& rows,
                   const devices::ReportVariables& variables, QWidget* parent)
{
    const devices::LoadedTemplate loaded = devices::LoadReportTemplate(templatePath);
    // A template that cannot be loaded stops here, before any printer is set up.
    if (!loaded.ok()) {
        tellProblem(parent, loaded.error);
        return;
    }
    const devices::EvaluatedReport report = devices::EvaluateReport(loaded.report, rows, variables);
    if (report.error) {
        tellProblem(parent, QStringLiteral("打印格式文件%1有错：%2")
                                .arg(QFileInfo(templatePath).fileName(), report.error->text()));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印预览 - %1").arg(QFileInfo(templatePath).fileName()));
    // The lambda holds report by reference; this is sound because exec blocks until the dialog
    // closes, while report is still in scope. The preview can ask for pages more than once, and
    // each time they are painted again from the same report.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                     [&report](QPrinter* target) { devices::PaintReport(report, *target); });
    dialog.exec();
}

void designReport(const QString& templatePath, const devices::ReportRows& rows,
                  const devices::ReportVariables& variables, QWidget* parent)
{
    ReportDesigner designer(templatePath, rows, variables, parent);
    designer.exec();
}

ReportDesigner::ReportDesigner(QString templatePath, devices::ReportRows rows, devices::ReportVariables variables,
                               QWidget* parent)
    : QDialog(parent), path_(std::move(templatePath)), rows_(std::move(rows)), variables_(std::move(variables)),
      editor_(new QPlainTextEdit(this)), problem_(new QLabel(this)), picture_(new QLabel), pause_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("设计打印格式 - %1").arg(QFileInfo(path_).fileName()));
    resize(1000, 700);

    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
    problem_->setWordWrap(true);
    picture_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The scroll area takes ownership of picture_, which is created without a parent.
    auto* scroll = new QScrollArea;
    scroll->setWidget(picture_);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Dark);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(editor_);
    leftLayout->addWidget(problem_);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(scroll);
    splitter->setSizes({560, 440});

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* saveButton = buttons->addButton(QStringLiteral("保存(&S)"), QDialogButtonBox::ActionRole);
    QPushButton* closeButton = buttons->addButton(QStringLiteral("关闭(&C)"), QDialogButtonBox::RejectRole);
    saveButton->setShortcut(QKeySequence::Save);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, &ReportDesigner::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);

    // A missing file leaves the editor empty and sets no error. A file that exists but cannot be
    // opened leaves the editor empty and keeps the loader's message in readError_.
    QFile file(path_);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly))
            editor_->setPlainText(QString::fromUtf8(file.readAll()));
        else
            readError_ = devices::LoadReportTemplate(path_).error;
    }
    // Marks the loaded text as unchanged, so closing without edits does not ask to save.
    editor_->document()->setModified(false);

    pause_->setSingleShot(true);
    pause_->setInterval(kTypingPauseMs);
    connect(pause_, &QTimer::timeout, this, &ReportDesigner::refreshNow);
    // Connected after the text is loaded, so loading does not start the timer; qOverload picks the
    // start() that takes no arguments.
    connect(editor_, &QPlainTextEdit::textChanged, pause_, qOverload<>(&QTimer::start));
    // Builds the first picture at once, without waiting for typing.
    refreshNow();
    editor_->setFocus();
}

QString ReportDesigner::problem() const { return problem_->text(); }

bool ReportDesigner::modified() const { return editor_->document()->isModified(); }

void ReportDesigner::refreshNow()
{
    // Stops any pending timeout, so a direct call is not followed by a second, redundant refresh.
    pause_->stop();
    const devices::ParsedTemplate parsed = devices::ParseReportTemplate(editor_->toPlainText());
    // A parse error wins; evaluation runs only on parsed text, and its error is checked next.
    std::optional<devices::TemplateError> error = parsed.error;
    if (!error) {
        devices::EvaluatedReport report = devices::EvaluateReport(parsed.report, rows_, variables_);
        error = report.error;
        if (!error) {
            // laidOut_ and preview_ change only on success, so they always hold the last good
            // layout.
            laidOut_ = std::move(report);
            preview_ = devices::RenderReportImage(laidOut_, kPreviewPixelsPerMm);
            picture_->setPixmap(QPixmap::fromImage(preview_));
        }
    }
    // With no error, the read error shows instead; it is empty when the file was read.
    problem_->setText(error ? error->text() : readError_);
    picture_->setEnabled(!error); // the last good layout stays, greyed, until the text is good again
}

bool ReportDesigner::save()
{
    QSaveFile out(path_);
    const QByteArray bytes = editor_->toPlainText().toUtf8();
    // If any step fails, commit is never reached and QSaveFile discards its temporary file, so the
    // template on disk is left as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        tellProblem(this, QStringLiteral("无法保存打印格式文件%1：%2").arg(QFileInfo(path_).fileName(), out.errorString()));
        return false;
    }
    editor_->document()->setModified(false);
    // Clears the label only when it shows the read error, not a template mistake.
    if (!readError_.isEmpty() && problem_->text() == readError_)
        problem_->clear();
    readError_.clear();
    return true;
}

void ReportDesigner::reject()
{
    if (modified()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("打印格式已修改，是否保存？"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("保存"));
        box.button(QMessageBox::No)->setText(QStringLiteral("不保存"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        const int answer = box.exec();
        // Cancel, or Yes followed by a failed save, keeps the designer open; No closes it and
        // drops the edits. Escape also reaches this override.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save()))
            return;
    }
    QDialog::reject();
}

} // namespace ui
