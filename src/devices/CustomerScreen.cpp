/*
 * Formats the customer screen's amount text and picks its advertising. The constructor scans the
 * AD folder once and fixes the mode. nextPicture then cycles through the names found at that scan,
 * and videoFailed falls back to pictures or to nothing.
 */
#include "CustomerScreen.h"

#include <QDir>
#include <QFileInfo>

namespace devices {

QString CustomerScreenAmountText(hv::Money amount)
{
    const std::int64_t fen = amount.raw() / 100; // toward zero
    // Sign and magnitude are split so the remainder stays non-negative: fen -505 gives "-", 5 and
    // "05", so "-5.05".
    const std::int64_t magnitude = fen < 0 ? -fen : fen;
    return QStringLiteral("%1%2.%3")
        .arg(fen < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

CustomerScreenAds::CustomerScreenAds(const QString& programFolder)
    : folder_(QDir(programFolder).filePath(QStringLiteral("AD")) + u'/')
{
    const QDir dir(folder_);
    // The filter ignores case; directories are left out even when their names end in .jpg.
    pictures_ = dir.entryList({QStringLiteral("*.JPG")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    if (QFileInfo(videoPath()).isFile())
        mode_ = Mode::Video;
    else if (!pictures_.isEmpty())
        mode_ = Mode::Pictures;
}

std::optional<QString> CustomerScreenAds::nextPicture()
{
    if (pictures_.isEmpty())
        return std::nullopt;
    // The index wraps before use, so three names are shown as 0, 1, 2, 0, and so on.
    if (index_ >= pictures_.size())
        index_ = 0;
    const QString path = folder_ + pictures_[index_++];
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

void CustomerScreenAds::videoFailed()
{
    mode_ = pictures_.isEmpty() ? Mode::Empty : Mode::Pictures;
}

} // namespace devices
