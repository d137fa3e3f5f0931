/*
 * Shows the amount due and plays advertising in a borderless window that never takes the focus.
 * The constructor builds a band of two labels over a FittedPicture, then starts the ads in the
 * mode CustomerScreenAds reports. That mode is nothing, pictures turned by pictureTimer_, or a
 * looping video whose frames reach the picture through a QVideoSink. A video error tears the
 * player down, tells the ads object, and calls startAds again so the mode it reports next takes
 * over. OpenCustomerScreen creates the window only when Qt reports at least two screens.
 */
#include "CustomerScreenWindow.h"

#include "Utils.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QMediaPlayer>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace ui {

void FittedPicture::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void FittedPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Black goes down first, so the bars beside a fitted picture, and the whole area when there is
    // none, are black.
    p.fillRect(rect(), Qt::black);
    if (picture_.isNull())
        return;
    // For example, a 1920×1080 picture in an 800×600 widget scales to 800×450 and is drawn at (0,
    // 75).
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, picture_);
}

CustomerScreenWindow::CustomerScreenWindow(const QString& programFolder, QWidget* owner, int pictureIntervalMs)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), folder_(programFolder), ads_(programFolder)
{
    setWindowTitle(QStringLiteral("客户屏POS显示"));
    // The cashier's keys stay with the till's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    // The program ends with the till's window, whatever this one does.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* band = new QWidget(this);
    band->setAutoFillBackground(true);
    QPalette bandColours = band->palette();
    bandColours.setColor(QPalette::Window, QColor(0, 51, 102));
    bandColours.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(bandColours);
    QFont big = font();
    big.setPointSize(36);
    big.setBold(true);
    auto* caption = new QLabel(QStringLiteral("应收金额："), band);
    // The band starts with the text for a default-constructed Money until showAmount is called.
    amount_ = new QLabel(devices::CustomerScreenAmountText(hv::Money()), band);
    for (QLabel* l : {caption, amount_}) {
        l->setFont(big);
        l->setPalette(bandColours);
    }
    amount_->setObjectName(QStringLiteral("amount"));
    // Both labels stay centred in the band whatever the window's size.
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->addStretch();
    bandLayout->addWidget(caption);
    bandLayout->addWidget(amount_);
    bandLayout->addStretch();

    area_ = new FittedPicture(this);
    area_->setObjectName(QStringLiteral("advertising"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(band);
    layout->addWidget(area_, 1);

    pictureTimer_.setInterval(pictureIntervalMs);
    connect(&pictureTimer_, &QTimer::timeout, this, &CustomerScreenWindow::pictureTurn);
    // The ads start at construction, before the window is shown.
    startAds();
}

CustomerScreenWindow::~CustomerScreenWindow()
{
    // The player is stopped first. sink_ is declared after player_ and so is destroyed before it,
    // and a stopped player should not deliver frames into a sink that is going away.
    if (player_)
        player_->stop();
}

void CustomerScreenWindow::showAmount(hv::Money amount)
{
    amount_->setText(devices::CustomerScreenAmountText(amount));
    amount_->parentWidget()->layout()->activate(); // centred again for the new width, at once
}

QString CustomerScreenWindow::amountText() const
{
    return amount_->text();
}

bool CustomerScreenWindow::videoPlaying() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

void CustomerScreenWindow::startAds()
{
    // The timer is stopped on every start, so a restart after a video failure never leaves a
    // second schedule running.
    pictureTimer_.stop();
    switch (ads_.mode()) {
    case devices::CustomerScreenAds::Mode::Empty:
        return;
    case devices::CustomerScreenAds::Mode::Pictures:
        pictureTimer_.start(); // the first picture after the first interval
        return;
    case devices::CustomerScreenAds::Mode::Video:
        break;
    }
    // A fresh player and sink are made each time video mode is entered; videoFailed gives the
    // previous ones away.
    player_ = std::make_unique<QMediaPlayer>();
    sink_ = std::make_unique<QVideoSink>();
    player_->setVideoSink(sink_.get());
    connect(sink_.get(), &QVideoSink::videoFrameChanged, this, &CustomerScreenWindow::showVideoFrame);
    connect(player_.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { videoFailed(text); });
    // A missing media backend takes the same path as a playback error: it is logged, and the ads
    // fall back.
    if (!player_->isAvailable()) {
        videoFailed(QStringLiteral("no media backend"));
        return;
    }
    player_->setLoops(QMediaPlayer::Infinite);
    player_->setSource(QUrl::fromLocalFile(ads_.videoPath()));
    player_->play();
}

void CustomerScreenWindow::pictureTurn()
{
    const std::optional<QString> path = ads_.nextPicture();
    // When the ads give no path, the area keeps what it shows and the timer keeps running.
    if (!path)
        return;
    QImageReader reader(*path);
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return; // an unreadable picture leaves the previous one; the next name follows
    area_->setPicture(picture);
    shownPicture_ = QFileInfo(*path).fileName();
}

void CustomerScreenWindow::showVideoFrame(const QVideoFrame& frame)
{
    const QImage picture = frame.toImage();
    if (picture.isNull())
        return;
    // Only frames that converted to an image are counted.
    ++videoFrames_;
    area_->setPicture(picture);
}

void CustomerScreenWindow::videoFailed(const QString& reason)
{
    // The guard covers a call after the player is already gone, for example a further error queued
    // before the teardown.
    if (!player_)
        return;
    // Deleted later: this runs inside the player's own signal.
    player_->disconnect(this);
    // Disconnecting both objects stops further errors and frames from reaching this window once
    // ownership is released.
    sink_->disconnect(this);
    // release() leaves player_ and sink_ empty, so videoPlaying reports false and the guard above
    // holds from now on.
    player_.release()->deleteLater();
    sink_.release()->deleteLater();
    hv::AppendErrorLog(folder_, QStringLiteral("客户屏视频无法播放：%1：%2").arg(ads_.videoPath(), reason));
    // Clearing the picture keeps the last video frame from staying on screen while the next mode
    // starts.
    area_->setPicture(QImage());
    ads_.videoFailed();
    // startAds reads the mode again after ads_.videoFailed(), so it starts whatever the ads now
    // report.
    startAds();
}

CustomerScreenWindow* OpenCustomerScreen(const QString& programFolder, QWidget* owner, int pictureIntervalMs)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With a single monitor, no window is created and the caller receives nullptr.
    if (screens.size() < 2)
        return nullptr;
    QScreen* customer = nullptr;
    // The first screen in Qt's list that is not the primary one becomes the customer's.
    for (QScreen* s : screens)
        if (s != QGuiApplication::primaryScreen()) {
            customer = s;
            break;
        }
    auto* window = new CustomerScreenWindow(programFolder, owner, pictureIntervalMs);
    // When no screen other than the primary is found, the window opens wherever Qt places it,
    // without a set geometry.
    if (customer) {
        window->setScreen(customer);
        window->setGeometry(customer->geometry());
    }
    window->showMaximized();
    return window;
}

} // namespace ui
