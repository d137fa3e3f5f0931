#pragma once
#include "CustomerScreen.h"
#include "Money.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

namespace ui {

// A picture or video frame scaled to fit, keeping its proportions, centred.
class FittedPicture : public QWidget {
    Q_OBJECT
public:
    explicit FittedPicture(QWidget* parent = nullptr) : QWidget(parent) {}
    void setPicture(const QImage& picture);
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
};

// frmClientScreen: the borderless window "客户屏POS显示" on the monitor facing
// the customer. A band at the top shows "应收金额：" and the amount due; below
// it the advertising plays: the pictures in turn, or the video in a loop. A
// video that cannot be played is written to the error log and the pictures
// take its place; nothing is shown to the cashier.
class CustomerScreenWindow : public QWidget {
    Q_OBJECT
public:
    CustomerScreenWindow(const QString& programFolder, QWidget* owner, int pictureIntervalMs = devices::CustomerScreenAds::kPictureIntervalMs);
    ~CustomerScreenWindow() override;

    void showAmount(hv::Money amount);
    QString amountText() const;
    const devices::CustomerScreenAds& ads() const { return ads_; }
    // The picture shown now, the file name; empty before the first turn.
    QString shownPicture() const { return shownPicture_; }
    bool videoPlaying() const;
    // Video frames shown so far.
    int videoFrames() const { return videoFrames_; }
    QTimer& pictureTimer() { return pictureTimer_; }

private:
    void startAds();
    void pictureTurn();
    void showVideoFrame(const QVideoFrame& frame);
    void videoFailed(const QString& reason);

    QString folder_;
    devices::CustomerScreenAds ads_;
    QLabel* amount_ = nullptr;
    FittedPicture* area_ = nullptr;
    QTimer pictureTimer_;
    QString shownPicture_;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QVideoSink> sink_;
    int videoFrames_ = 0;
};

// With more than one monitor: the customer screen, maximised on the first
// monitor that is not the primary one and owned by the main window. With one
// monitor: nothing.
CustomerScreenWindow* OpenCustomerScreen(const QString& programFolder, QWidget* owner,
                                   int pictureIntervalMs = devices::CustomerScreenAds::kPictureIntervalMs);

} // namespace ui
