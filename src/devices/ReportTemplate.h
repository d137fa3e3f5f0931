#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Report templates: a plain-text layout of a header band, one data band
// repeated over the rows and a footer band (the format is described in
// docs/report-templates.md). Parsing and evaluation are pure: no files, no
// painting, so any text can be fed to them.
namespace devices {

enum class CellAlign { Left, Center, Right };

// A piece of a cell: literal text, or a value looked up at every print.
struct TemplatePiece {
    enum class Kind { Text, Variable, Field };
    Kind kind = Kind::Text;
    QString text; // the literal text, or the variable or field name
    bool capitalWords = false; // DToCC(...) around the reference
};

struct TemplateCell {
    CellAlign align = CellAlign::Left;
    double widthMm = 0; // 0: shares what the fixed cells leave of the line
    bool bold = false;
    bool large = false;
    std::vector<TemplatePiece> pieces;
};

struct TemplateLine {
    enum class Kind { Cells, Blank, Rule };
    Kind kind = Kind::Cells;
    int lineNumber = 0; // in the template file, for messages
    // "?name" before a line: the line prints only when that value is neither empty nor 0.
    std::optional<TemplatePiece> condition;
    std::vector<TemplateCell> cells;
};

struct ReportPage {
    double widthMm = 58;
    double heightMm = 0; // 0: one continuous page as long as the report (a receipt roll)
    double marginMm = 2;
    QString fontFamily = QStringLiteral("WenQuanYi Micro Hei");
    double fontPoints = 9;
};

// Named text values, in the order they were set.
using ReportVariables = std::vector<std::pair<QString, QString>>;

struct ReportTemplate {
    ReportPage page;
    ReportVariables variables; // the template's own values; a caller's value of the same name wins
    std::vector<TemplateLine> header;
    std::vector<TemplateLine> detail;
    std::vector<TemplateLine> footer;
};

// A problem found in a template, with its line (0 when it concerns the whole file).
struct TemplateError {
    int line = 0;
    QString message;
    // "第3行：..." for the person.
    QString text() const;
};

struct ParsedTemplate {
    ReportTemplate report;
    std::optional<TemplateError> error;
};

ParsedTemplate ParseReportTemplate(const QString& text);

// The rows of the data band: named columns (matched without case) and their texts.
struct ReportRows {
    QStringList columns;
    std::vector<QStringList> rows;
};

// A laid-out cell: text placed from x over width, in millimetres inside the margins.
struct ReportCell {
    QString text;
    CellAlign align = CellAlign::Left;
    double xMm = 0;
    double widthMm = 0;
    bool bold = false;
    bool large = false;
};

struct ReportLine {
    TemplateLine::Kind kind = TemplateLine::Kind::Cells;
    std::vector<ReportCell> cells;
};

struct EvaluatedReport {
    ReportPage page;
    std::vector<ReportLine> lines;
    std::optional<TemplateError> error;
};

// The header once, the data band once per row, the footer once, with every
// reference replaced by its value. Values are only ever printed, never read
// as template text, so a value holding "[", "'" or "|" prints as it is.
EvaluatedReport EvaluateReport(const ReportTemplate& report, const ReportRows& rows, const ReportVariables& variables);

// A template file read from disk.
struct LoadedTemplate {
    bool missing = false; // no such file: an empty report, without a message
    ReportTemplate report;
    QString error; // the file exists but cannot be read or parsed: what to tell the person
    bool ok() const { return error.isEmpty(); }
};

LoadedTemplate LoadReportTemplate(const QString& path);

} // namespace devices
