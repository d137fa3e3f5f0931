#pragma once
#include "Money.h"

#include <QMainWindow>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QGridLayout;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;

namespace ui {

// The big amount of the open bill. Every 50 ms, while it holds a number, it
// is repainted: once in the background colour, then in black as "%7.2f".
class AmountDisplay : public QWidget {
    Q_OBJECT
public:
    explicit AmountDisplay(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // One tick of the repaint timer.
    void refresh();
    QTimer& timer() { return timer_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor ink_ = Qt::black;
    QTimer timer_;
};

// TfrmMain: the screen of the cashier till. It shows state and hands out its
// fields; the sale engine decides what keys do.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // At the top left with the size of the screen: full screen without frame,
    // or, when sizeable ([Options] MainWindowMin "是"), a normal window with
    // system menu and minimise/maximise buttons, maximised. The caption and the
    // application title come from SysConfig.ini [SysConfig] MainTitle of the
    // program folder when that file exists.
    explicit MainWindow(const QString& programFolder, bool sizeable, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool isSizeable() const { return sizeable_; }

    // The input line "货品:" and the side fields.
    QLineEdit* inputLine() const { return input_; }
    QLineEdit* quantityField() const { return quantity_; }
    QLineEdit* priceField() const { return price_; }
    QLineEdit* discountField() const { return discount_; }
    QTableView* grid() const { return grid_; }
    AmountDisplay* amountDisplay() const { return amount_; }

    // The window only builds its widgets: what they show is written by the
    // till controller.

    // The open bill's lines; nullptr shows the empty grid with its columns.
    void setBillModel(QAbstractItemModel* model);
    static const QStringList& gridColumns();

    void setAmountText(const QString& text);
    void setTotalQuantity(const QString& text);
    void setLastBill(hv::Money due, hv::Money paid, hv::Money change); // "%9.2f" each

    void setBillNo(const QString& text);
    void setCashier(const QString& text);
    void setMachine(const QString& text);
    void setShift(const QString& text);
    void setSalesman(const QString& text);
    void setStore(const QString& text);
    void setTeamNo(const QString& text);
    void setMember(const QString& text); // card number, two spaces, holder name
    void setSaleMode(const QString& text);

    // The value shown beside a caption such as "单号:", "上单实收:", "总数量:".
    QString shownValue(const QString& caption) const;

    // Asked when the window is about to close; false keeps it open. Without
    // one the window closes.
    void setExitRequest(std::function<bool()> exitRequest) { exitRequest_ = std::move(exitRequest); }

signals:
    // The first time the window is shown.
    void shown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Every column within the grid's width: quantity, price, discount and
    // amount as wide as their contents, the line number and the unit too when
    // there is room, code, barcode and name sharing the rest (their texts elide).
    void fitGridColumns();
    QLabel* addValue(const QString& caption, QWidget* parent, QGridLayout* grid, int row, int col);
    void setValue(const QString& caption, const QString& text);

    bool sizeable_;
    bool shownOnce_ = false;
    QLineEdit* input_;
    QLineEdit* quantity_;
    QLineEdit* price_;
    QLineEdit* discount_;
    QTableView* grid_;
    AmountDisplay* amount_;
    QStandardItemModel* emptyModel_;
    QList<QMetaObject::Connection> modelConnections_;
    QHash<QString, QLabel*> values_;
    std::function<bool()> exitRequest_;
};

} // namespace ui
