/*
 * Implements the general prompts: InputBox for one typed value, MessageWindow for a large modal
 * message, ChooserDialog for picking a row of a read-only table, and WaitWindow, a frameless
 * always-on-top note that does not take focus. The validators in InputBox only limit what can be
 * typed; the value is checked again by isValid when OK is pressed, and an invalid value keeps the
 * box open.
 */
#include "PromptDialogs.h"

#include "Money.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

InputBox::InputBox(const QString& title, const QString& label, hv::InputKind kind, const QString& initial, bool readOnly,
                   QWidget* parent)
    : BaseDialog(parent), kind_(kind), field_(new QLineEdit(initial, this))
{
    setObjectName(QStringLiteral("通用输入框"));
    setWindowTitle(title);
    // Integers allow an optional sign and up to 15 digits; numbers add an optional point and up to
    // 8 decimals. Text gets no validator.
    if (kind == hv::InputKind::Integer)
        field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?\\d{0,15}")), field_));
    else if (kind == hv::InputKind::Number)
        field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?\\d{0,15}\\.?\\d{0,8}")), field_));
    field_->setReadOnly(readOnly);
    field_->selectAll();
    field_->setMinimumWidth(240);

    auto* form = new QFormLayout;
    form->addRow(label, field_);
    QPushButton* ok = nullptr;
    QDialogButtonBox* buttons = OkCancelButtons(this, &ok);
    // OK is the default button; its accepted signal goes through confirm rather than straight to
    // accept.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &InputBox::confirm);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    field_->setFocus();
}

bool InputBox::isValid(hv::InputKind kind, const QString& text)
{
    // Empty or blank text passes for every kind, and the text kind passes whatever it holds.
    if (text.trimmed().isEmpty() || kind == hv::InputKind::Text)
        return true;
    // The caller checks its own range; the box takes what any field may hold.
    const qint64 limit = hv::kNumberLimit.raw() / 10000;
    // Integers must lie within plus or minus limit, the raw number limit divided by 10000; numbers
    // only have to parse.
    return kind == hv::InputKind::Integer ? hv::ParseWhole(text, -limit, limit).ok() : hv::ParseDecimal(text).ok();
}

QString InputBox::value() const
{
    return field_->text();
}

void InputBox::confirm()
{
    if (!isValid(kind_, field_->text())) {
        focusField(field_);
        return;
    }
    accept();
}

MessageWindow::MessageWindow(const QString& text, QWidget* parent) : BaseDialog(parent)
{
    setObjectName(QStringLiteral("frmShowMessage"));
    setWindowTitle(kTitle);
    setModal(true);
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(320, 80);
    QFont f = label->font();
    // The message is drawn 1.4 times the default size, e.g. 9 pt becomes 12.6 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    label->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

ChooserDialog::ChooserDialog(const QString& title, const QStringList& columns, const std::vector<QStringList>& rows,
                             QWidget* parent)
    : BaseDialog(parent), table_(new QTableWidget(int(rows.size()), int(columns.size()), this))
{
    setObjectName(QStringLiteral("frmGoodsList"));
    setWindowTitle(title);
    table_->setHorizontalHeaderLabels(columns);
    for (int r = 0; r < int(rows.size()); ++r)
        for (int c = 0; c < int(columns.size()) && c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            table_->setItem(r, c, item);
        }
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->resizeColumnsToContents();
    if (!rows.empty())
        table_->setCurrentCell(0, 0);
    // A double click accepts; highlightedRow then tells which row.
    connect(table_, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    resize(720, 400);
    table_->setFocus();
}

int ChooserDialog::highlightedRow() const
{
    // -1 only when the table is empty; with rows but no current row it answers 0, the first row.
    return table_->rowCount() == 0 ? -1 : std::max(0, table_->currentRow());
}

WaitWindow::WaitWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), label_(new QLabel(this))
{
    setObjectName(QStringLiteral("WaitMessage"));
    // Showing the window does not activate it, so the widget being typed into keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("WaitWindow { border: 2px solid palette(dark); background: palette(window); }"));
    // Needed for the style sheet's border and background to be painted on this plain QWidget
    // subclass.
    setAttribute(Qt::WA_StyledBackground);
    auto* busy = new QProgressBar(this);
    busy->setRange(0, 0); // a running animation, no percentage
    busy->setTextVisible(false);
    busy->setMaximumHeight(12);
    label_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(label_);
    layout->addWidget(busy);
    setMinimumWidth(320);
}

void WaitWindow::setText(const QString& text)
{
    label_->setText(text);
}

QString WaitWindow::text() const
{
    return label_->text();
}

} // namespace ui
