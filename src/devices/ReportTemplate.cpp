/*
 * Parses a plain-text report template and lays it out against data. ParseReportTemplate walks the
 * text line by line and routes each line, by the current %section, to page settings, template
 * variables or one of three bands; bandLine breaks band lines into cells and pieces. Errors are
 * thrown as Failure from the helpers through fail() and caught only in ParseReportTemplate and
 * EvaluateReport, which then return an empty result carrying the error. Evaluator merges
 * variables, repeats the detail band per row and places each cell in millimetres;
 * LoadReportTemplate puts file, size and UTF-8 checks in front of parsing.
 */
#include "ReportTemplate.h"

#include "CapitalWords.h"
#include "Money.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace devices {

namespace {

// A line starting with this is a comment; it is tested before the single "%" that opens a section.
const QString kCommentMark = QStringLiteral("%%");
const QString kRuleLine = QStringLiteral("线");
const QString kBlankLine = QStringLiteral("空");
const QString kFieldPrefix = QStringLiteral("行.");
const QString kCapitalFunction = QStringLiteral("DToCC");

// None is the state before the first section heading; any content line met in it is refused.
enum class Section { None, Page, Variables, Header, Detail, Footer };

// Thrown only by fail, so the entry points catch this file's template errors and let other
// exceptions pass.
struct Failure {
    TemplateError error;
};

// Never returns, which lets a switch case end in a call to it without falling into the next case.
[[noreturn]] void fail(int line, const QString& message) { throw Failure{{line, message}}; }

Section sectionNamed(const QString& name)
{
    if (name == QStringLiteral("页面"))
        return Section::Page;
    if (name == QStringLiteral("变量"))
        return Section::Variables;
    if (name == QStringLiteral("页眉"))
        return Section::Header;
    if (name == QStringLiteral("明细"))
        return Section::Detail;
    if (name == QStringLiteral("页脚"))
        return Section::Footer;
    return Section::None;
}

double numberIn(int line, const QString& key, const QString& value, double lowest, double highest, const QString& unit)
{
    // The bounds pass through hv::Money, so what counts as a valid number follows
    // hv::ParseDecimal; a rejected value fails with the key, both bounds, the unit and the text as
    // written.
    const hv::CheckedNumber n = hv::ParseDecimal(value, hv::Money::fromDouble(lowest), hv::Money::fromDouble(highest));
    if (!n.ok())
        fail(line, QStringLiteral("%1须为%2到%3之间的数（%4），现为“%5”")
                       .arg(key)
                       .arg(lowest)
                       .arg(highest)
                       .arg(unit, value));
    return n.value.toDouble();
}

void pageSetting(ReportPage& page, int line, const QString& key, const QString& value)
{
    if (key == QStringLiteral("宽度"))
        page.widthMm = numberIn(line, key, value, 20, 420, QStringLiteral("毫米"));
    else if (key == QStringLiteral("高度")) {
        // The range check admits 0 to 2000, then values above 0 and below 20 are refused
        // separately, so 0 stays the continuous-roll case: 10 fails, 0 and 20 pass.
        page.heightMm = numberIn(line, key, value, 0, 2000, QStringLiteral("毫米，0为连续纸"));
        if (page.heightMm > 0 && page.heightMm < 20)
            fail(line, QStringLiteral("高度须为0（连续纸）或20到2000之间的数（毫米），现为“%1”").arg(value));
    } else if (key == QStringLiteral("边距"))
        page.marginMm = numberIn(line, key, value, 0, 30, QStringLiteral("毫米"));
    else if (key == QStringLiteral("字号"))
        page.fontPoints = numberIn(line, key, value, 4, 48, QStringLiteral("磅"));
    else if (key == QStringLiteral("字体")) {
        if (value.isEmpty())
            fail(line, QStringLiteral("字体不能为空"));
        // Any non-empty family name is accepted; whether such a font is installed is not checked
        // here.
        page.fontFamily = value;
    } else
        fail(line, QStringLiteral("%页面中没有设置项“%1”（可用：宽度、高度、边距、字体、字号）").arg(key));
}

// A reference between brackets: a variable, 行.field, or DToCC over one of them.
TemplatePiece reference(int line, const QString& inside, Section section)
{
    QString name = inside.trimmed();
    TemplatePiece piece;
    piece.kind = TemplatePiece::Kind::Variable;
    // The DToCC prefix is matched without case and must wrap the whole text, so "dtocc(应收金额)" sets
    // capitalWords with the name 应收金额.
    if (name.startsWith(kCapitalFunction + u'(', Qt::CaseInsensitive) && name.endsWith(u')')) {
        piece.capitalWords = true;
        // Drops the prefix, the "(" and the final ")": for "DToCC(x)" that is mid(6, 8 - 5 - 2),
        // which is "x".
        name = name.mid(kCapitalFunction.size() + 1, name.size() - kCapitalFunction.size() - 2).trimmed();
    }
    if (name.startsWith(kFieldPrefix)) {
        piece.kind = TemplatePiece::Kind::Field;
        name = name.mid(kFieldPrefix.size()).trimmed();
        // Only the detail band has a current row, so field references anywhere else are refused
        // while parsing.
        if (section != Section::Detail)
            fail(line, QStringLiteral("行字段“[%1]”只能用在%明细中").arg(inside));
    }
    static const QString forbidden = QStringLiteral("()'\"+-*/,;=<>[]{}|");
    // An empty name, a space inside it, or any bracket or operator character is refused, so only
    // plain names remain; a nested DToCC fails here because its parentheses are left over.
    bool bad = name.isEmpty();
    for (QChar c : name)
        bad = bad || forbidden.contains(c) || c.isSpace();
    if (bad)
        fail(line, QStringLiteral("看不懂“[%1]”：方括号中只能写变量名、行.字段名或DToCC(变量名或行.字段名)").arg(inside));
    piece.text = name;
    return piece;
}

// "左:20:粗" and the like: alignment first, then a width in millimetres, 粗 or 大 in any order.
void cellHead(int line, const QString& head, TemplateCell& cell)
{
    // split returns at least one part, so there is always an alignment to test; an empty head
    // fails that test.
    const QStringList parts = head.split(u':');
    const QString& align = parts.front();
    if (align == QStringLiteral("左"))
        cell.align = CellAlign::Left;
    else if (align == QStringLiteral("中"))
        cell.align = CellAlign::Center;
    else if (align == QStringLiteral("右"))
        cell.align = CellAlign::Right;
    else
        fail(line, QStringLiteral("每一格须以对齐方式“左”、“中”或“右”开头，这里是“%1”").arg(head));
    // Options after the alignment may come in any order; anything other than 粗 or 大 is read as a
    // width, and a later width replaces an earlier one.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& option = parts.at(i);
        if (option == QStringLiteral("粗"))
            cell.bold = true;
        else if (option == QStringLiteral("大"))
            cell.large = true;
        else
            cell.widthMm = numberIn(line, QStringLiteral("格宽"), option, 1, 420, QStringLiteral("毫米"));
    }
}

// One band line: cells separated by "|"; "||", "[[" and "]]" stand for the characters themselves.
TemplateLine bandLine(int line, const QString& text, Section section)
{
    TemplateLine result;
    result.lineNumber = line;
    QString trimmed = text.trimmed();
    // The condition runs from after the "?" up to the first space, as in "?会员卡号 左 [会员卡号]"; a "?"
    // line without any space is refused.
    if (trimmed.startsWith(u'?')) {
        const qsizetype space = trimmed.indexOf(u' ');
        if (space < 0)
            fail(line, QStringLiteral("“?”后写一个变量名或行.字段名，再空一格写这一行的内容"));
        result.condition = reference(line, trimmed.mid(1, space - 1), section);
        // A condition only tests for empty or 0, so a DToCC around it is refused.
        if (result.condition->capitalWords)
            fail(line, QStringLiteral("“?”后只能写变量名或行.字段名"));
        trimmed = trimmed.mid(space + 1).trimmed();
    }
    // The rule and blank keywords are compared after any condition is removed, so a conditional
    // rule is possible; such lines carry no cells.
    if (trimmed == kRuleLine) {
        result.kind = TemplateLine::Kind::Rule;
        return result;
    }
    if (trimmed == kBlankLine) {
        result.kind = TemplateLine::Kind::Blank;
        return result;
    }
    // Split into cells first, keeping the escapes for the piece scanner.
    QStringList cellTexts;
    QString current;
    bool inReference = false;
    // First pass: a "|" outside brackets ends a cell, while a "|" inside brackets is kept and
    // later refused by reference(); doubled escapes are copied as two characters for the second
    // pass. "左 [单号]|右:20 [开单时间]" yields two cell texts.
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (!inReference && c == u'|') {
            if (i + 1 < trimmed.size() && trimmed.at(i + 1) == u'|') {
                current += QStringLiteral("||");
                ++i;
                continue;
            }
            cellTexts << current;
            current.clear();
            continue;
        }
        if (c == u'[') {
            if (!inReference && i + 1 < trimmed.size() && trimmed.at(i + 1) == u'[') {
                current += QStringLiteral("[[");
                ++i;
                continue;
            }
            if (inReference)
                fail(line, QStringLiteral("方括号中不能再有“[”"));
            inReference = true;
        } else if (c == u']') {
            if (!inReference) {
                if (i + 1 < trimmed.size() && trimmed.at(i + 1) == u']') {
                    current += QStringLiteral("]]");
                    ++i;
                    continue;
                }
                fail(line, QStringLiteral("多余的“]”（要印出“]”请写“]]”）"));
            }
            inReference = false;
        }
        current += c;
    }
    // An unclosed bracket is reported here, so the second pass can rely on every single "[" having
    // a "]" after it.
    if (inReference)
        fail(line, QStringLiteral("“[”没有配对的“]”"));
    cellTexts << current;

    for (const QString& cellText : cellTexts) {
        // Each cell text is a head up to the first space and a body after it; an empty cell, as
        // after a trailing "|", has an empty head and fails the alignment check.
        const QString item = cellText.trimmed();
        TemplateCell cell;
        const qsizetype space = item.indexOf(u' ');
        cellHead(line, space < 0 ? item : item.left(space), cell);
        const QString body = space < 0 ? QString() : item.mid(space + 1).trimmed();
        QString literal;
        // Gathers literal characters into one Text piece, emitted before each reference and at the
        // end of the cell.
        auto flush = [&] {
            if (!literal.isEmpty())
                cell.pieces.push_back({TemplatePiece::Kind::Text, literal, false});
            literal.clear();
        };
        for (qsizetype i = 0; i < body.size(); ++i) {
            const QChar c = body.at(i);
            // Second pass: a doubled "|", "]" or "[" becomes one literal character; single "|" and
            // "]" could only have passed the first pass inside brackets.
            const bool doubled = i + 1 < body.size() && body.at(i + 1) == c;
            if ((c == u'|' || c == u']') && doubled) {
                literal += c;
                ++i;
            } else if (c == u'[' && doubled) {
                literal += c;
                ++i;
            } else if (c == u'[') {
                // The first pass guarantees a closing bracket, so close is found; i jumps to it
                // and scanning resumes after it.
                const qsizetype close = body.indexOf(u']', i + 1);
                flush();
                cell.pieces.push_back(reference(line, body.mid(i + 1, close - i - 1), section));
                i = close;
            } else {
                literal += c;
            }
        }
        flush();
        result.cells.push_back(std::move(cell));
    }
    return result;
}

} // namespace

QString TemplateError::text() const
{
    return line > 0 ? QStringLiteral("第%1行：%2").arg(line).arg(message) : message;
}

ParsedTemplate ParseReportTemplate(const QString& text)
{
    ParsedTemplate parsed;
    ReportTemplate& report = parsed.report;
    try {
        Section section = Section::None;
        QList<Section> seen;
        // Splitting on "\n" and dropping a trailing "\r" accepts both Unix and Windows line
        // endings; numbering starts at 1 and counts comment and blank lines too.
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int lineNumber = static_cast<int>(i + 1);
            QString line = lines.at(i);
            if (line.endsWith(u'\r'))
                line.chop(1);
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(kCommentMark))
                continue;
            if (trimmed.startsWith(u'%')) {
                const QString name = trimmed.mid(1).trimmed();
                section = sectionNamed(name);
                if (section == Section::None)
                    fail(lineNumber, QStringLiteral("没有“%%1”这一段（可用：%页面、%变量、%页眉、%明细、%页脚）").arg(name));
                // Each section may appear once, even when the repeats are far apart.
                if (seen.contains(section))
                    fail(lineNumber, QStringLiteral("“%%1”这一段已经写过了").arg(name));
                seen << section;
                continue;
            }
            switch (section) {
            case Section::None:
                // fail does not return, so this case never runs into the Page case.
                fail(lineNumber, QStringLiteral("这一行不在任何段中：请先写%页面、%变量、%页眉、%明细或%页脚"));
            case Section::Page:
            case Section::Variables: {
                const qsizetype equals = trimmed.indexOf(u'=');
                // An "=" at the start or none at all is refused, so every key has at least one
                // character before "="; a value may be empty.
                if (equals <= 0)
                    fail(lineNumber, QStringLiteral("这一段的每行须写成“名称=值”"));
                const QString key = trimmed.left(equals).trimmed();
                const QString value = trimmed.mid(equals + 1).trimmed();
                // Template variables keep their file order and duplicates; the Evaluator inserts
                // them in order, so the last of equal names wins.
                if (section == Section::Page)
                    pageSetting(report.page, lineNumber, key, value);
                else
                    report.variables.emplace_back(key, value);
                break;
            }
            case Section::Header:
                // The untrimmed line is passed on; bandLine trims it itself.
                report.header.push_back(bandLine(lineNumber, line, section));
                break;
            case Section::Detail:
                report.detail.push_back(bandLine(lineNumber, line, section));
                break;
            case Section::Footer:
                report.footer.push_back(bandLine(lineNumber, line, section));
                break;
            }
        }
        // Checked after all lines, so width and margin may be set in any order; with the defaults,
        // 2 × 2 = 4 is below 58 and passes.
        if (report.page.marginMm * 2 >= report.page.widthMm)
            fail(0, QStringLiteral("边距太宽：两边的边距合起来须小于页面宽度"));
    } catch (const Failure& f) {
        // On any failure the partly filled template is discarded, so callers never receive half a
        // layout.
        parsed.report = ReportTemplate{};
        parsed.error = f.error;
    }
    return parsed;
}

namespace {

class Evaluator {
public:
    Evaluator(const ReportTemplate& report, const ReportRows& rows, const ReportVariables& variables)
        : report_(report), rows_(rows)
    {
        // Template values go in first and the caller's after them; QHash::insert replaces, so a
        // caller's value overrides a template value of the same name.
        for (const auto& [name, value] : report.variables)
            values_.insert(name, value);
        for (const auto& [name, value] : variables)
            values_.insert(name, value);
    }

    std::vector<ReportLine> run()
    {
        std::vector<ReportLine> out;
        band(report_.header, nullptr, out);
        for (const QStringList& row : rows_.rows)
            band(report_.detail, &row, out);
        // With no rows the detail band is still evaluated once, producing no output, so a bad name
        // in it is reported even for an empty bill; fields then read as "0".
        if (rows_.rows.empty())
            band(report_.detail, nullptr, out, /*checkOnly=*/true);
        band(report_.footer, nullptr, out);
        return out;
    }

private:
    void band(const std::vector<TemplateLine>& lines, const QStringList* row, std::vector<ReportLine>& out,
              bool checkOnly = false)
    {
        for (const TemplateLine& line : lines) {
            if (line.condition) {
                const QString value = valueOf(line.lineNumber, *line.condition, row);
                // In check-only mode the condition is still looked up for its errors but never
                // skips the line.
                if (!checkOnly && (value.isEmpty() || value == QStringLiteral("0")))
                    continue;
            }
            ReportLine laid;
            laid.kind = line.kind;
            // For a 58 mm page with 2 mm margins usable is 54; cells of 20, auto and auto give
            // fixed 20, shared 2, share 17, and x at 0, 20 and 37.
            const double usable = report_.page.widthMm - 2 * report_.page.marginMm;
            double fixed = 0;
            int shared = 0;
            for (const TemplateCell& cell : line.cells) {
                fixed += cell.widthMm;
                shared += cell.widthMm > 0 ? 0 : 1;
            }
            // When the fixed cells already exceed the usable width, each auto cell's share is 0
            // instead of negative.
            const double share = shared > 0 ? std::max(0.0, usable - fixed) / shared : 0;
            double x = 0;
            for (const TemplateCell& cell : line.cells) {
                ReportCell c;
                c.align = cell.align;
                c.bold = cell.bold;
                c.large = cell.large;
                c.xMm = x;
                // A width is cut to what remains of the usable width from x and never goes below
                // 0, so a cell wholly past the right margin gets width 0.
                c.widthMm = std::max(0.0, std::min(cell.widthMm > 0 ? cell.widthMm : share, usable - x));
                x += cell.widthMm > 0 ? cell.widthMm : share;
                for (const TemplatePiece& piece : cell.pieces)
                    c.text += valueOf(line.lineNumber, piece, row);
                laid.cells.push_back(std::move(c));
            }
            // Rule and blank lines have no cells and pass through with only their kind.
            if (!checkOnly)
                out.push_back(std::move(laid));
        }
    }

    QString valueOf(int line, const TemplatePiece& piece, const QStringList* row) const
    {
        QString value;
        switch (piece.kind) {
        case TemplatePiece::Kind::Text:
            return piece.text;
        case TemplatePiece::Kind::Variable: {
            const auto found = values_.constFind(piece.text);
            if (found == values_.constEnd())
                fail(line, QStringLiteral("没有变量“%1”").arg(piece.text));
            value = *found;
            break;
        }
        case TemplatePiece::Kind::Field: {
            // Columns are searched from the last one back, without case, so with two columns of
            // the same name the later one is used.
            qsizetype column = rows_.columns.size() - 1;
            while (column >= 0 && rows_.columns.at(column).compare(piece.text, Qt::CaseInsensitive) != 0)
                --column;
            if (column < 0)
                fail(line, QStringLiteral("数据中没有字段“%1”（可用：%2）").arg(piece.text, rows_.columns.join(u'、')));
            // Without a row (the check-only pass), or with a row shorter than the column list, the
            // field reads as "0".
            value = row && column < row->size() ? row->at(column) : QStringLiteral("0");
            break;
        }
        }
        if (!piece.capitalWords)
            return value;
        // DToCC converts the looked-up text; a value it cannot convert fails with the line of the
        // reference and the converter's own error.
        const CapitalWords words = DToCC(value);
        if (!words.ok())
            fail(line, QStringLiteral("DToCC(%1)：%2").arg(piece.text, words.error));
        return words.words;
    }

    const ReportTemplate& report_;
    const ReportRows& rows_;
    QHash<QString, QString> values_;
};

} // namespace

EvaluatedReport EvaluateReport(const ReportTemplate& report, const ReportRows& rows, const ReportVariables& variables)
{
    EvaluatedReport result;
    // The page is copied before evaluating, so it is kept even when evaluation fails.
    result.page = report.page;
    try {
        // A Failure thrown anywhere in the evaluation is caught here, and any lines already
        // produced are dropped.
        result.lines = Evaluator(report, rows, variables).run();
    } catch (const Failure& f) {
        result.lines.clear();
        result.error = f.error;
    }
    return result;
}

LoadedTemplate LoadReportTemplate(const QString& path)
{
    LoadedTemplate loaded;
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // A missing file sets missing and leaves error empty, so ok() still returns true.
    if (!file.exists()) {
        loaded.missing = true;
        return loaded;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("无法读取打印格式文件%1：%2").arg(name, file.errorString());
        return loaded;
    }
    // A template larger than any layout needs is not read whole into memory.
    constexpr qint64 kLargestTemplate = 1 << 20;
    // The limit is 1 << 20, that is 1048576 bytes, checked before readAll so an oversized file is
    // never loaded.
    if (file.size() > kLargestTemplate) {
        loaded.error = QStringLiteral("打印格式文件%1太大（超过1MB），不是本系统的打印格式").arg(name);
        return loaded;
    }
    const QByteArray bytes = file.readAll();
    // A read error after a successful open is reported with the device's own error text.
    if (file.error() != QFileDevice::NoError) {
        loaded.error = QStringLiteral("无法读取打印格式文件%1：%2").arg(name, file.errorString());
        return loaded;
    }
    // The whole buffer is decoded in one stateless pass; any invalid UTF-8 sequence sets hasError
    // and the file is refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        loaded.error = QStringLiteral("打印格式文件%1不是UTF-8文本，无法读取").arg(name);
        return loaded;
    }
    ParsedTemplate parsed = ParseReportTemplate(text);
    if (parsed.error) {
        // Messages name the file by its name alone, taken from QFileInfo, not by its full path.
        loaded.error = QStringLiteral("打印格式文件%1有错：%2").arg(name, parsed.error->text());
        return loaded;
    }
    loaded.report = std::move(parsed.report);
    return loaded;
}

} // namespace devices
