#pragma once
#include "SalesDetail.h"

#include <QString>
#include <optional>
#include <vector>

namespace cashier {

// The name with ".xlsx" appended unless it already ends with it (any case).
QString WithXlsxSuffix(const QString& fileName);

// Writes the sales detail as an .xlsx workbook: the column titles, one row
// per goods (texts as text, quantities and amounts as numbers) and the "合计"
// row. The workbook is written beside the target and renamed over it, so a
// failed write leaves an existing file whole. Nothing on success, otherwise
// the message for the cashier.
std::optional<QString> WriteSalesDetailXlsx(const QString& path, const std::vector<SalesDetailRow>& rows);

} // namespace cashier
