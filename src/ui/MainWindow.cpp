/*
 * Builds the till's main window: a panel of caption/value pairs, the bill grid with an amount side
 * panel, the entry fields and a key legend, all sized by a factor taken from the screen height.
 * Value labels are found by their caption text in values_, so each setter writes through the same
 * caption that addValue registered. The grid shows the given bill model, or an empty model with
 * the same columns, and its column widths are recomputed on every model change and viewport
 * resize. AmountDisplay polls its own text and reformats it as a number. Esc and Alt+F4 are
 * swallowed, and closing depends on exitRequest_.
 */
#include "MainWindow.h"
#include "BillModel.h"
#include "IniFile.h"
#include "Money.h"
#include "Utils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace ui {

namespace {

// These captions are both the shown labels and the keys into values_, so setters must pass exactly
// these strings.
const QString kLastDue = QStringLiteral("上单应收:");
const QString kLastPaid = QStringLiteral("上单实收:");
const QString kLastChange = QStringLiteral("上单找零:");
const QString kTotalQuantity = QStringLiteral("总数量:");

// Returns the widget's font with an absolute point size; callers pass the size already multiplied
// by the screen scale.
QFont scaledFont(const QWidget* w, double points, bool bold = false)
{
    QFont f = w->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

// --- AmountDisplay ----------------------------------------------------------

AmountDisplay::AmountDisplay(QWidget* parent) : QWidget(parent)
{
    // Auto-fill lets the pale window colour paint behind the text, which refresh also uses to
    // erase it.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xf4, 0xf8, 0xe8));
    setPalette(p);
    // Every 50 ms refresh reparses whatever text was last set; the timer runs for the widget's
    // whole life.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &AmountDisplay::refresh);
    timer_.start();
}

void AmountDisplay::setText(const QString& text)
{
    // The raw text is shown as given until the next tick reformats it.
    text_ = text;
    update();
}

void AmountDisplay::refresh()
{
    const hv::CheckedNumber value = hv::ParseDecimal(text_);
    // Text that does not parse as a decimal (empty, letters) stays as it was set and is not
    // reformatted.
    if (!value.ok())
        return;
    // Paints once in the background colour to wipe the old digits, then in black with the
    // formatted value. For example "12.5" becomes "  12.50", since %7.2f pads to seven characters.
    ink_ = palette().color(QPalette::Window);
    repaint();
    ink_ = Qt::black;
    text_ = hv::Format("%7.2f", value.value.toDouble());
    repaint();
}

void AmountDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(ink_);
    painter.setFont(font());
    // The text sits right-aligned, 8 px in from the left edge and 12 px in from the right.
    painter.drawText(rect().adjusted(8, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, text_);
}

// --- MainWindow -------------------------------------------------------------

const QStringList& MainWindow::gridColumns()
{
    return cashier::BillLinesModel::columnCaptions();
}

MainWindow::MainWindow(const QString& programFolder, bool sizeable, QWidget* parent)
    : QMainWindow(parent), sizeable_(sizeable), input_(new QLineEdit), quantity_(new QLineEdit),
      price_(new QLineEdit), discount_(new QLineEdit), grid_(new QTableView),
      amount_(new AmountDisplay), emptyModel_(new QStandardItemModel(0, int(gridColumns().size()), this))
{
    setObjectName(QStringLiteral("TfrmMain"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the layout assumes 1024x768.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // The scale follows screen height: 1080 px gives about 1.41, 600 px would give 0.78 and is
    // raised to 0.8, and 2160 px is capped at 2.0.
    const double scale = std::clamp(area.height() / 768.0, 0.8, 2.0);
    setFont(scaledFont(this, 11 * scale));

    // A sizeable window is a normal maximised window with system buttons; otherwise it is
    // frameless and fixed to the whole screen.
    if (sizeable_) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
        setGeometry(area);
        setWindowState(Qt::WindowMaximized);
    } else {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setGeometry(area);
        setFixedSize(area.size());
    }
    // programFolder is joined without a separator, so it must already end with one. Without the
    // ini file the window keeps no title.
    const QString sysConfig = programFolder + QStringLiteral("SysConfig.ini");
    if (QFileInfo::exists(sysConfig)) {
        const QString title = hv::ReadSetting(sysConfig, QStringLiteral("SysConfig"), QStringLiteral("MainTitle"));
        setWindowTitle(title);
        QGuiApplication::setApplicationDisplayName(title);
    }

    emptyModel_->setHorizontalHeaderLabels(gridColumns());
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(8, 8, 8, 6);
    outer->setSpacing(6);

    // Who sells, where and how.
    auto* info = new QFrame(central);
    info->setFrameShape(QFrame::StyledPanel);
    auto* infoGrid = new QGridLayout(info);
    infoGrid->setContentsMargins(10, 6, 10, 6);
    infoGrid->setHorizontalSpacing(8);
    const QStringList firstRow{QStringLiteral("单号:"), QStringLiteral("收银员:"), QStringLiteral("机号:"),
                               QStringLiteral("班次:"), QStringLiteral("工作模式:")};
    const QStringList secondRow{QStringLiteral("业务员:"), QStringLiteral("仓库:"), QStringLiteral("团号:"),
                                QStringLiteral("会员:")};
    // Each caption goes in an even column and its value in the next odd column, so the stretch
    // loop below widens only the value columns.
    for (int i = 0; i < firstRow.size(); ++i)
        addValue(firstRow[i], info, infoGrid, 0, i * 2);
    for (int i = 0; i < secondRow.size(); ++i)
        addValue(secondRow[i], info, infoGrid, 1, i * 2);
    for (int c = 1; c < 10; c += 2)
        infoGrid->setColumnStretch(c, 1);
    outer->addWidget(info);

    // The bill and, beside it, the amounts.
    auto* middle = new QHBoxLayout;
    middle->setSpacing(8);
    // Installs the empty model so the headers show and get fitted before any bill exists.
    setBillModel(nullptr);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setAlternatingRowColors(true);
    grid_->verticalHeader()->hide();
    // With click focus only, Tab never moves into the grid and keyboard entry stays with the
    // fields below.
    grid_->setFocusPolicy(Qt::ClickFocus);
    grid_->setFont(scaledFont(this, 12 * scale));
    grid_->horizontalHeader()->setFont(scaledFont(this, 11 * scale, true));
    // A minimum of 1 lets fitGridColumns shrink columns below Qt's default minimum section size.
    grid_->horizontalHeader()->setMinimumSectionSize(1); // the fit below decides every width
    grid_->verticalHeader()->setDefaultSectionSize(int(30 * scale));
    // Viewport resizes reach eventFilter, which refits the columns.
    grid_->viewport()->installEventFilter(this);
    middle->addWidget(grid_, 1);

    auto* side = new QFrame(central);
    side->setFrameShape(QFrame::StyledPanel);
    side->setFixedWidth(int(300 * scale));
    auto* sideLayout = new QVBoxLayout(side);
    auto* amountCaption = new QLabel(QStringLiteral("应收金额"), side);
    amountCaption->setFont(scaledFont(this, 13 * scale, true));
    sideLayout->addWidget(amountCaption);
    // amount_ and the line edits are created without a parent in the initialiser list; reparenting
    // here puts them under the layout's widgets.
    amount_->setParent(side);
    amount_->setFont(scaledFont(this, 40 * scale, true));
    amount_->setMinimumHeight(int(90 * scale));
    sideLayout->addWidget(amount_);
    auto* totals = new QGridLayout;
    totals->setVerticalSpacing(int(10 * scale));
    addValue(kTotalQuantity, side, totals, 0, 0);
    addValue(kLastDue, side, totals, 1, 0);
    addValue(kLastPaid, side, totals, 2, 0);
    addValue(kLastChange, side, totals, 3, 0);
    // This lookup only works because addValue above registered each of these captions.
    for (const QString& c : {kTotalQuantity, kLastDue, kLastPaid, kLastChange}) {
        values_[c]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        values_[c]->setFont(scaledFont(this, 15 * scale, true));
    }
    totals->setColumnStretch(1, 1);
    sideLayout->addLayout(totals);
    sideLayout->addStretch(1);
    middle->addWidget(side);
    outer->addLayout(middle, 1);

    // The input line and the side fields.
    auto* entry = new QHBoxLayout;
    entry->setSpacing(6);
    const QFont entryFont = scaledFont(this, 16 * scale, true);
    auto addEntry = [&](const QString& caption, QLineEdit* edit, int stretch, int minWidth) {
        auto* label = new QLabel(caption, central);
        label->setFont(entryFont);
        edit->setFont(entryFont);
        edit->setParent(central);
        edit->setMinimumWidth(minWidth);
        // Turning off the input method keeps keystrokes as raw codes and digits.
        edit->setAttribute(Qt::WA_InputMethodEnabled, false); // codes and numbers only: no input method
        entry->addWidget(label);
        entry->addWidget(edit, stretch);
    };
    addEntry(QStringLiteral("货品:"), input_, 4, int(260 * scale));
    addEntry(QStringLiteral("数量:"), quantity_, 1, int(80 * scale));
    addEntry(QStringLiteral("单价:"), price_, 1, int(80 * scale));
    addEntry(QStringLiteral("折扣:"), discount_, 1, int(70 * scale));
    outer->addLayout(entry);

    // The legend of the main keys.
    auto* legend = new QHBoxLayout;
    legend->setSpacing(int(16 * scale));
    for (const char* text : {"说明：", "＋[收款]", "9/[改数量]", "4/[挂单]", "5/[取单]", "·[删除行]", "/[改折扣]",
                             "6/[会员卡]", "14/[开钱箱]", "19/[帮助]"})
        legend->addWidget(new QLabel(QString::fromUtf8(text), central));
    legend->addStretch(1);
    outer->addLayout(legend);
}

MainWindow::~MainWindow() = default;

QLabel* MainWindow::addValue(const QString& caption, QWidget* parent, QGridLayout* grid, int row, int col)
{
    auto* label = new QLabel(caption, parent);
    auto* value = new QLabel(parent);
    value->setTextInteractionFlags(Qt::NoTextInteraction);
    value->setStyleSheet(QStringLiteral("color: #0b3d91;"));
    grid->addWidget(label, row, col);
    grid->addWidget(value, row, col + 1);
    // A caption added twice maps to the later label only.
    values_.insert(caption, value);
    return value;
}

void MainWindow::setValue(const QString& caption, const QString& text)
{
    // The caption must be one registered by addValue.
    values_.value(caption)->setText(text);
}

QString MainWindow::shownValue(const QString& caption) const
{
    const QLabel* label = values_.value(caption);
    // An unknown caption reads as an empty string.
    return label ? label->text() : QString();
}

void MainWindow::setBillModel(QAbstractItemModel* model)
{
    // Drops the connections to the previous model so its changes no longer trigger refits.
    for (const QMetaObject::Connection& c : modelConnections_)
        disconnect(c);
    modelConnections_.clear();
    grid_->setModel(model ? model : emptyModel_);
    QHeaderView* header = grid_->horizontalHeader();
    header->setStretchLastSection(false);
    // Fixed mode leaves every width to fitGridColumns; the last section is not stretched by the
    // header.
    header->setSectionResizeMode(QHeaderView::Fixed);
    const QAbstractItemModel* shown = grid_->model();
    const auto refit = [this] { fitGridColumns(); };
    // Any reset, insert, removal, data or layout change can change content widths, so each one
    // refits.
    modelConnections_ << connect(shown, &QAbstractItemModel::modelReset, this, refit)
                      << connect(shown, &QAbstractItemModel::rowsInserted, this, refit)
                      << connect(shown, &QAbstractItemModel::rowsRemoved, this, refit)
                      << connect(shown, &QAbstractItemModel::dataChanged, this, refit)
                      << connect(shown, &QAbstractItemModel::layoutChanged, this, refit);
    fitGridColumns();
}

// Number columns take their content width first, and the other non-text columns (line number,
// unit) follow. If those do not fit, they are scaled down in proportion: room 100 with widths 80
// and 60 gives 57 and 42. The text columns Code, BarCode and Name then split what is left in
// shares 2:3:5.
void MainWindow::fitGridColumns()
{
    using Column = cashier::BillLinesModel::Column;
    static const QList<int> numberColumns{Column::Quantity, Column::Price, Column::Discount, Column::Amount};
    static const QHash<int, int> textShares{{Column::Code, 2}, {Column::BarCode, 3}, {Column::Name, 5}};
    const QAbstractItemModel* model = grid_->model();
    QHeaderView* header = grid_->horizontalHeader();
    // Numbers first, at the width of their header and values; the line number
    // and the unit next, narrower when they must; the texts share the rest.
    std::vector<int> small;
    std::vector<std::pair<int, int>> texts; // column, share
    int parts = 0;
    int room = grid_->viewport()->width();
    int smallWidth = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (const int share = textShares.value(c); share > 0) {
            texts.emplace_back(c, share);
            parts += share;
            continue;
        }
        grid_->resizeColumnToContents(c);
        if (numberColumns.contains(c)) {
            room -= header->sectionSize(c);
        } else {
            small.push_back(c);
            smallWidth += header->sectionSize(c);
        }
    }
    // The number columns alone can be wider than the viewport; the room is then treated as zero.
    room = std::max(0, room);
    if (smallWidth > room) {
        for (int c : small)
            header->resizeSection(c, header->sectionSize(c) * room / smallWidth);
        smallWidth = 0;
        for (int c : small)
            smallWidth += header->sectionSize(c);
    }
    // Each text column keeps its caption when there is room for all of them.
    const int rest = std::max(0, room - smallWidth);
    int captions = 0;
    for (const auto& t : texts)
        captions += header->sectionSizeHint(t.first);
    // For example, with rest 500 and caption hints 60+70+80=210, the captions are kept and the
    // remaining 290 is shared: Code gets 60+58=118, BarCode 70+87=157, and Name the rest, 225.
    const bool keepCaptions = captions <= rest;
    const int shared = keepCaptions ? rest - captions : rest;
    int left = rest;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int base = keepCaptions ? header->sectionSizeHint(texts[i].first) : 0;
        // The last text column takes what is left, so the widths add up to rest exactly despite
        // the integer division.
        const int width = i + 1 == texts.size() ? left : base + shared * texts[i].second / parts;
        header->resizeSection(texts[i].first, width);
        left -= width;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on and not consumed, so the viewport still handles its own resize.
    if (watched == grid_->viewport() && event->type() == QEvent::Resize)
        fitGridColumns();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setAmountText(const QString& text)
{
    amount_->setText(text);
}

void MainWindow::setTotalQuantity(const QString& text)
{
    setValue(kTotalQuantity, text);
}

void MainWindow::setLastBill(hv::Money due, hv::Money paid, hv::Money change)
{
    // %9.2f right-pads each amount to nine characters with two decimals.
    setValue(kLastDue, hv::Format("%9.2f", due.toDouble()));
    setValue(kLastPaid, hv::Format("%9.2f", paid.toDouble()));
    setValue(kLastChange, hv::Format("%9.2f", change.toDouble()));
}

void MainWindow::setBillNo(const QString& text) { setValue(QStringLiteral("单号:"), text); }
void MainWindow::setCashier(const QString& text) { setValue(QStringLiteral("收银员:"), text); }
void MainWindow::setMachine(const QString& text) { setValue(QStringLiteral("机号:"), text); }
void MainWindow::setShift(const QString& text) { setValue(QStringLiteral("班次:"), text); }
void MainWindow::setSalesman(const QString& text) { setValue(QStringLiteral("业务员:"), text); }
void MainWindow::setStore(const QString& text) { setValue(QStringLiteral("仓库:"), text); }
void MainWindow::setTeamNo(const QString& text) { setValue(QStringLiteral("团号:"), text); }
void MainWindow::setMember(const QString& text) { setValue(QStringLiteral("会员:"), text); }
void MainWindow::setSaleMode(const QString& text) { setValue(QStringLiteral("工作模式:"), text); }

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // shown is emitted only on the first show, not after the window is restored or reshown.
    if (!shownOnce_) {
        shownOnce_ = true;
        emit shown();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Without exitRequest_ the close is accepted; when it returns false the window stays open.
    if (exitRequest_ && !exitRequest_()) {
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const bool altF4 = event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier);
    // Esc and Alt+F4 never reach the base handler, so neither closes the window by key.
    if (altF4 || event->key() == Qt::Key_Escape) {
        event->accept(); // neither closes the till
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace ui
