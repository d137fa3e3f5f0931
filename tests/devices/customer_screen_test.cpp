// The customer screen's rules without a screen: the amount band's text and
// the choice and turns of the advertising.
#include "CustomerScreen.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using devices::CustomerScreenAds;

namespace {

// ASSERT_TRUE returns only from this helper, so a failed open marks the test failed but the caller
// keeps running.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(CustomerScreenAmount, CutToTheFenWithTwoDecimals)
{
    // The amount is cut toward zero, not rounded: 12.345 gives 12.34 and -12.3456 gives -12.34,
    // and -0.005 cuts to zero, shown as 0.00 with no minus sign.
    const std::pair<const char*, const char*> cases[] = {
        {"12.345", "12.34"}, {"-5", "-5.00"}, {"0", "0.00"},          {"-0.005", "0.00"},
        {"0.999", "0.99"},   {"-12.3456", "-12.34"}, {"1234567.8", "1234567.80"},
    };
    // The dereference assumes every amount in the table parses.
    for (const auto& [amount, text] : cases)
        EXPECT_EQ(QString::fromLatin1(text),
                  devices::CustomerScreenAmountText(*hv::Money::parse(QString::fromLatin1(amount))))
            << amount;
}

TEST(CustomerScreenAds, PicturesOfAnyCaseInNameOrderInTurns)
{
    testenv::ProgramFolder folder;
    const QString ad = folder.file(QStringLiteral("AD/"));
    // A directory named sub.jpg must not be listed as a picture.
    ASSERT_TRUE(QDir().mkpath(ad + QStringLiteral("sub.jpg")));
    // Only the .jpg extension, in any letter case, counts: .txt, .jpeg and .jpg.bak are left out.
    for (const char* name : {"b.JPG", "a.jpg", "C.Jpg", "notes.txt", "x.jpeg", "d.jpg.bak"})
        touch(ad + QString::fromLatin1(name));
    CustomerScreenAds ads(folder.path());
    EXPECT_EQ(CustomerScreenAds::Mode::Pictures, ads.mode());
    // Name order ignores case, so C.Jpg comes after b.JPG.
    EXPECT_EQ((QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("C.Jpg")}), ads.pictures());

    QStringList turns;
    // Four turns over three pictures wrap back to the first.
    for (int i = 0; i < 4; ++i)
        turns << QFileInfo(ads.nextPicture().value_or(QString())).fileName();
    EXPECT_EQ((QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("C.Jpg"),
                           QStringLiteral("a.jpg")}),
              turns);
    // A picture gone since the list was made: its turn shows nothing new, the next follows.
    ASSERT_TRUE(QFile::remove(ad + QStringLiteral("b.JPG")));
    EXPECT_FALSE(ads.nextPicture().has_value());
    // nextPicture returns the full path under AD/, not only the file name.
    EXPECT_EQ(ad + QStringLiteral("C.Jpg"), ads.nextPicture().value_or(QString()));
}

TEST(CustomerScreenAds, TheVideoWinsAndPicturesStandInWhenItFails)
{
    testenv::ProgramFolder folder;
    const QString ad = folder.file(QStringLiteral("AD/"));
    ASSERT_TRUE(QDir().mkpath(ad));
    touch(ad + QStringLiteral("a.jpg"));
    // With both a picture and AD.avi present the video is chosen; videoFailed then falls back to
    // the pictures.
    touch(ad + QStringLiteral("AD.avi"));
    CustomerScreenAds ads(folder.path());
    EXPECT_EQ(CustomerScreenAds::Mode::Video, ads.mode());
    EXPECT_EQ(ad + QStringLiteral("AD.avi"), ads.videoPath());
    ads.videoFailed();
    EXPECT_EQ(CustomerScreenAds::Mode::Pictures, ads.mode());
}

TEST(CustomerScreenAds, NoFolderOrNothingToShowLeavesTheAreaEmpty)
{
    testenv::ProgramFolder folder;
    // With no AD folder the mode is Empty and there is never a picture.
    CustomerScreenAds none(folder.path());
    EXPECT_EQ(CustomerScreenAds::Mode::Empty, none.mode());
    EXPECT_FALSE(none.nextPicture().has_value());

    // A directory named ad.avi.d and a text file give nothing to show, and videoFailed on an empty
    // area keeps it Empty.
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("AD/ad.avi.d"))));
    touch(folder.file(QStringLiteral("AD/readme.txt")));
    CustomerScreenAds empty(folder.path());
    EXPECT_EQ(CustomerScreenAds::Mode::Empty, empty.mode());
    empty.videoFailed();
    EXPECT_EQ(CustomerScreenAds::Mode::Empty, empty.mode());
}

} // namespace
