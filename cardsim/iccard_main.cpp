// tavmo-iccard: puts a stored-value member's IC card into a simulated reader
// for a program folder, through the till's own card access.
//   tavmo-iccard --folder DIR --card NUMBER --balance FEN [--password TEXT]
// Writes the IC settings of DIR/POS.ini (contactless M1 reader), copies the
// simulated reader's library beside them and issues a factory-fresh card
// image DIR/iccard.img holding the number and the balance.
#include "IcCard.h"
#include "IniFile.h"
#include "Money.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    const auto option = [&](const char* name, const QString& fallback = {}) {
        const int i = args.indexOf(QString::fromLatin1(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString folder = option("--folder");
    const QString card = option("--card");
    const hv::CheckedNumber balance = hv::ParseWhole(option("--balance"), 0, 9999999999LL);
    const QString password = option("--password", QStringLiteral("246810"));
    if (folder.isEmpty() || card.isEmpty() || !balance.ok()) {
        err << "usage: tavmo-iccard --folder DIR --card NUMBER --balance FEN [--password TEXT]\n";
        return 2;
    }
    const QDir dir(folder);
    const QString library = tenders::IcCard::libraryFile(tenders::kRfDevice);
    QFile::remove(dir.filePath(library));
    if (!QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(library), dir.filePath(library))) {
        err << "cannot copy " << library << "\n";
        return 1;
    }
    const QString ini = dir.filePath(QStringLiteral("POS.ini"));
    const auto set = [&](const char* key, const QString& value) {
        return hv::WriteSetting(ini, QStringLiteral("Options"), QString::fromLatin1(key), value);
    };
    if (!set("ICDeviceType", tenders::kRfDevice) || !set("ICCardType", tenders::kM1Card)
        || !set("ICPassword", hv::ScramblePassword(password.toUtf8())) || !set("ICPort", QStringLiteral("1"))) {
        err << "cannot write " << ini << "\n";
        return 1;
    }
    // A factory-fresh M1 card: every sector trailer holds the transport keys.
    QByteArray image(64 * 16, '\0');
    for (int sector = 0; sector < 16; ++sector)
        image.replace((sector * 4 + 3) * 16, 16, QByteArray::fromHex("ffffffffffffff078069ffffffffffff"));
    const QString imagePath = dir.filePath(QStringLiteral("iccard.img"));
    QFile f(imagePath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image) != image.size()) {
        err << "cannot write " << imagePath << "\n";
        return 1;
    }
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tenders::IcCard reader(folder, tenders::IcSettings::read(ini));
    QString error = reader.issueCard(card);
    if (error.isEmpty())
        error = reader.debit(-balance.whole());
    if (!error.isEmpty()) {
        err << error << "\n";
        return 1;
    }
    return 0;
}
