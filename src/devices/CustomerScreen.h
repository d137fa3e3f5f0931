#pragma once
#include "Money.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace devices {

// The amount band of the customer screen: the amount cut to the fen (toward
// zero) with two decimals, "12.34" for 12.345 and "-5.00" for -5.
QString CustomerScreenAmountText(hv::Money amount);

// The advertising of the customer screen, chosen once when the screen shows:
// the video "AD.avi" of the program folder's "AD" folder when it exists,
// otherwise its *.JPG pictures (any case) in name order, one every 3 seconds,
// from the first again after the last.
class CustomerScreenAds {
public:
    enum class Mode { Empty, Pictures, Video };
    static constexpr int kPictureIntervalMs = 3000;

    explicit CustomerScreenAds(const QString& programFolder);

    Mode mode() const { return mode_; }
    QString folder() const { return folder_; }
    QString videoPath() const { return folder_ + QStringLiteral("AD.avi"); }
    QStringList pictures() const { return pictures_; }

    // A picture turn: the file to show now, or nothing when its file is gone
    // (the previous picture stays). The next turn takes the next name either way.
    std::optional<QString> nextPicture();
    // The video cannot be played: the pictures take its place.
    void videoFailed();

private:
    QString folder_;
    QStringList pictures_;
    int index_ = 0;
    Mode mode_ = Mode::Empty;
};

} // namespace devices
