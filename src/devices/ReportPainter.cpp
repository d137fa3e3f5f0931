/*
 * Lays out an evaluated report in millimetres and paints it to a paged device, an image or a PDF.
 * ReportPageSizeMm gives a fixed page when the template sets a height; otherwise it gives a roll
 * as tall as the lines. paintLines is the one layout pass that all outputs share. It calls back at
 * each page break, which PaintReport maps to newPage and RenderReportImage maps to counting and
 * then to a downward shift.
 */
#include "ReportPainter.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

#include <QImage>
#include <QtMath>

#include <algorithm>
#include <functional>

namespace devices {

namespace {

constexpr double kMmPerPoint = 25.4 / 72;
constexpr double kLineSpacing = 1.45; // line height as a multiple of the font size
constexpr double kLargeScale = 1.5;
constexpr double kRuleHeightMm = 2.0;
constexpr double kSmallestRollMm = 30.0;

double lineHeightMm(const ReportPage& page, const ReportLine& line)
{
    if (line.kind == TemplateLine::Kind::Rule)
        return kRuleHeightMm;
    const bool large = std::any_of(line.cells.begin(), line.cells.end(), [](const ReportCell& c) { return c.large; });
    // Example: 9 pt text gives 9 × 0.3528 × 1.45 ≈ 4.60 mm, or about 6.91 mm when any cell is
    // large; one large cell raises the whole line.
    return page.fontPoints * (large ? kLargeScale : 1.0) * kMmPerPoint * kLineSpacing;
}

} // namespace

QSizeF ReportPageSizeMm(const EvaluatedReport& report)
{
    const ReportPage& page = report.page;
    if (page.heightMm > 0)
        return {page.widthMm, page.heightMm};
    double height = 2 * page.marginMm;
    for (const ReportLine& line : report.lines)
        height += lineHeightMm(page, line);
    // A roll has no page breaks: its height is both margins plus every line, and never less than
    // 30 mm.
    return {page.widthMm, std::max(height, kSmallestRollMm)};
}

namespace {

// Paints the lines page by page; newPage is called between pages.
void paintLines(const EvaluatedReport& report, QPainter& painter, double pxPerMmX, double pxPerMmY,
                const std::function<void()>& newPage)
{
    const ReportPage& page = report.page;
    const QSizeF size = ReportPageSizeMm(report);
    const double bottom = size.height() - page.marginMm;
    double y = page.marginMm;
    for (const ReportLine& line : report.lines) {
        const double height = lineHeightMm(page, line);
        // Only fixed-height pages break, and never at a page's top, so a line taller than the page
        // is painted alone instead of forcing endless new pages.
        if (page.heightMm > 0 && y + height > bottom && y > page.marginMm) {
            newPage();
            y = page.marginMm;
        }
        if (line.kind == TemplateLine::Kind::Rule) {
            QPen pen(Qt::black);
            pen.setWidthF(0.25 * pxPerMmY);
            painter.setPen(pen);
            const double middle = (y + height / 2) * pxPerMmY;
            painter.drawLine(QPointF(page.marginMm * pxPerMmX, middle),
                             QPointF((page.widthMm - page.marginMm) * pxPerMmX, middle));
        } else {
            painter.setPen(Qt::black);
            for (const ReportCell& cell : line.cells) {
                QFont font(page.fontFamily);
                font.setPointSizeF(page.fontPoints * (cell.large ? kLargeScale : 1.0));
                font.setBold(cell.bold);
                painter.setFont(font);
                const Qt::Alignment align = cell.align == CellAlign::Left    ? Qt::AlignLeft
                                            : cell.align == CellAlign::Right ? Qt::AlignRight
                                                                              : Qt::AlignHCenter;
                // Cell x positions count from the left margin; the box spans the line height so
                // AlignVCenter centres the text in it.
                const QRectF box((page.marginMm + cell.xMm) * pxPerMmX, y * pxPerMmY, cell.widthMm * pxPerMmX,
                                 height * pxPerMmY);
                painter.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, cell.text);
            }
        }
        y += height;
    }
}

} // namespace

void PaintReport(const EvaluatedReport& report, QPagedPaintDevice& device)
{
    const QSizeF size = ReportPageSizeMm(report);
    device.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&device);
    if (!painter.isActive())
        return;
    // Logical DPI / 25.4 converts millimetres to device pixels; 300 dpi gives about 11.81 px per
    // mm.
    paintLines(report, painter, device.logicalDpiX() / 25.4, device.logicalDpiY() / 25.4, [&] { device.newPage(); });
}

QImage RenderReportImage(const EvaluatedReport& report, double pixelsPerMm)
{
    constexpr double kGapMm = 4;
    const QSizeF page = ReportPageSizeMm(report);
    // Count the pages first, then paint them one under the other.
    int pages = 1;
    {
        QImage probe(1, 1, QImage::Format_RGB32);
        QPainter counting(&probe);
        // At zero scale everything lands on the 1×1 probe; only the newPage calls matter, so pages
        // ends as the page count.
        paintLines(report, counting, 0, 0, [&] { ++pages; });
    }
    const double pageStep = (page.height() + kGapMm) * pixelsPerMm;
    // Example: an 80 × 50 mm page at 8 px/mm over 2 pages gives a step of 432 px and a height of
    // 832 px, without a gap after the last page.
    QImage image(qCeil(page.width() * pixelsPerMm), qCeil(pageStep * pages - kGapMm * pixelsPerMm),
                 QImage::Format_RGB32);
    image.fill(Qt::gray);
    const int dotsPerMetre = qRound(pixelsPerMm * 1000);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < pages; ++i)
        painter.fillRect(QRectF(0, i * pageStep, page.width() * pixelsPerMm, page.height() * pixelsPerMm), Qt::white);
    // paintLines restarts y at the margin on each page, so shifting by one step puts the next page
    // on its white sheet.
    paintLines(report, painter, pixelsPerMm, pixelsPerMm, [&] { painter.translate(0, pageStep); });
    return image;
}

QByteArray RenderReportPdf(const EvaluatedReport& report, const QString& title)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("TavmoPOS"));
        PaintReport(report, writer);
    }
    return pdf;
}

} // namespace devices
