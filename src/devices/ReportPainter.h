#pragma once
#include "ReportTemplate.h"

#include <QByteArray>
#include <QImage>
#include <QPagedPaintDevice>
#include <QSizeF>

namespace devices {

// The size of one page of the report: the template's page, or for a receipt
// roll (height 0) the whole report's length.
QSizeF ReportPageSizeMm(const EvaluatedReport& report);

// Paints the report onto a printer, a PDF writer or a preview: sets the page
// size and margins of the device and starts new pages as the lines need.
void PaintReport(const EvaluatedReport& report, QPagedPaintDevice& device);

// The report as one picture for a preview on screen, its pages one under the other.
QImage RenderReportImage(const EvaluatedReport& report, double pixelsPerMm);

// The report as a PDF document, as a print queue takes it.
QByteArray RenderReportPdf(const EvaluatedReport& report, const QString& title);

} // namespace devices
