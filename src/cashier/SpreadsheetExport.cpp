/*
 * Writes sales detail rows to an .xlsx file with libxlsxwriter. WriteSalesDetailXlsx creates a
 * hidden temporary file beside the target. writeSheet then fills one worksheet with a bold title
 * row, one row per SalesDetailRow and a bold total row. Only after the workbook closes without
 * error is the temporary file renamed onto the target, so a failed export leaves any existing file
 * there as it was. Every failure returns a message built by failed; nullopt means success.
 */
#include "SpreadsheetExport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace cashier {

namespace {

QString failed(const QString& path, const QString& reason)
{
    return QStringLiteral("导出文件失败：%1\n原因：%2").arg(QDir::toNativeSeparators(path), reason);
}

// Writes the cells; the first error of the library, or LXW_NO_ERROR.
lxw_error writeSheet(lxw_worksheet* sheet, lxw_format* titleFormat, const std::vector<SalesDetailRow>& rows)
{
    // The grid's columns and order.
    static const char* const titles[] = {"代码", "条码", "货品名称", "型号规格", "单位", "数量", "折扣", "单价", "金额"};
    enum Column : lxw_col_t { Code, Barcode, Name, Model, Unit, Quantity, Discount, Price, Amount };
    lxw_error err = LXW_NO_ERROR;
    // keep records only the first error; later writes still run, but they cannot replace the
    // reason for the first failure.
    auto keep = [&err](lxw_error e) {
        if (err == LXW_NO_ERROR)
            err = e;
    };
    for (lxw_col_t c = 0; c < 9; ++c)
        keep(worksheet_write_string(sheet, 0, c, titles[c], titleFormat));
    auto text = [&](lxw_row_t r, lxw_col_t c, const QString& value) {
        // Empty texts leave their cells blank instead of writing empty strings.
        if (!value.isEmpty())
            keep(worksheet_write_string(sheet, r, c, value.toUtf8().constData(), nullptr));
    };
    lxw_row_t r = 1;
    for (const SalesDetailRow& row : rows) {
        text(r, Code, row.goodsCode);
        text(r, Barcode, row.barcode);
        text(r, Name, row.goodsName);
        text(r, Model, row.model);
        text(r, Unit, row.unit1);
        keep(worksheet_write_number(sheet, r, Quantity, row.quantity, nullptr));
        keep(worksheet_write_number(sheet, r, Discount, row.discount.toDouble(), nullptr));
        keep(worksheet_write_number(sheet, r, Price, row.price.toDouble(), nullptr));
        keep(worksheet_write_number(sheet, r, Amount, row.amount.toDouble(), nullptr));
        ++r;
    }
    const SalesDetailTotals totals = TotalOf(rows);
    // The total row follows the last data row; with no rows, it lands on row 1, right under the
    // titles.
    keep(worksheet_write_string(sheet, r, Code, "合计", titleFormat));
    keep(worksheet_write_number(sheet, r, Quantity, totals.quantity, titleFormat));
    keep(worksheet_write_number(sheet, r, Amount, totals.amount.toDouble(), titleFormat));
    // Sets Code and Barcode to width 16 and Name to width 28.
    keep(worksheet_set_column(sheet, Code, Barcode, 16, nullptr));
    keep(worksheet_set_column(sheet, Name, Name, 28, nullptr));
    return err;
}

} // namespace

QString WithXlsxSuffix(const QString& fileName)
{
    // The match ignores case: "A.XLSX" stays as it is, while "a" becomes "a.xlsx".
    return fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? fileName
                                                                            : fileName + QStringLiteral(".xlsx");
}

std::optional<QString> WriteSalesDetailXlsx(const QString& path, const std::vector<SalesDetailRow>& rows)
{
    const QFileInfo target(path);
    // QTemporaryFile replaces XXXXXX with a unique suffix, and using the same folder keeps the
    // later rename inside one directory.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        return failed(path, QStringLiteral("不能在该文件夹中写入文件（%1）").arg(temp.errorString()));
    temp.close(); // the library writes the file by its name
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook* book = workbook_new(tempName.constData());
    if (!book)
        return failed(path, QStringLiteral("不能创建工作簿"));
    lxw_worksheet* sheet = workbook_add_worksheet(book, "班次销售明细表");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    // A null sheet is treated as an allocation failure, and workbook_close still runs, so the
    // workbook is freed either way.
    const lxw_error cellError = sheet ? writeSheet(sheet, bold, rows) : LXW_ERROR_MEMORY_MALLOC_FAILED;
    const lxw_error closeError = workbook_close(book); // writes the file and frees the workbook
    // An error from the cells takes precedence over one from closing.
    const lxw_error err = cellError != LXW_NO_ERROR ? cellError : closeError;
    if (err != LXW_NO_ERROR)
        return failed(path, QString::fromUtf8(lxw_strerror(err)));
    // If the rename fails, errno gives the reason, and auto-remove still deletes the temporary
    // file.
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return failed(path, QString::fromLocal8Bit(std::strerror(errno)));
    temp.setAutoRemove(false); // renamed into place
    return std::nullopt;
}

} // namespace cashier
