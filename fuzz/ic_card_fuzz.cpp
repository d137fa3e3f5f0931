// Bytes read from an IC card: the number and the balance blocks of an M1 card
// or a 4442 card in the simulated readers, read and debited by the till's own
// card access. The rest of the card is a sound one issued with the till's
// password, so that the reader gets as far as those bytes.
#include "FuzzSupport.h"
#include "IcCard.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kPassword = QStringLiteral("246810");

struct Reader {
    QTemporaryDir folder;
    QString image;
    QByteArray m1Card;   // an issued M1 card image
    QByteArray c4442Card; // an issued 4442 card image

    Reader()
    {
        image = folder.filePath(QStringLiteral("iccard.img"));
        qputenv("TAVMO_IC_CARD", QFile::encodeName(image));
        for (const QString& device : {tenders::kRfDevice, tenders::kRdDevice}) {
            const QString library = tenders::IcCard::libraryFile(device);
            if (!QFile::copy(QStringLiteral(TAVMO_BIN_DIR "/") + library, folder.filePath(library)))
                fuzz::Broken("the simulated reader libraries are not built");
        }
        QByteArray fresh(64 * 16, '\0');
        for (int sector = 0; sector < 16; ++sector)
            fresh.replace((sector * 4 + 3) * 16, 16, QByteArray::fromHex("ffffffffffffff078069ffffffffffff"));
        m1Card = issued(fresh, tenders::kRfDevice, tenders::kM1Card);
        // A factory-fresh 4442 card: security code FF FF FF, three tries left.
        QByteArray blank(256 + 4, '\0');
        blank.replace(256, 4, QByteArray::fromHex("ffffff03"));
        c4442Card = issued(blank, tenders::kRdDevice, tenders::k4442Card);
    }

    tenders::IcSettings settings(const QString& device, const QString& card) const
    {
        tenders::IcSettings s;
        s.deviceType = device;
        s.cardType = card;
        s.password = kPassword;
        s.port = 1;
        return s;
    }

    void put(const QByteArray& card) const
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(card) != card.size())
            fuzz::Broken("cannot write the card image");
    }

    QByteArray issued(const QByteArray& blank, const QString& device, const QString& card) const
    {
        put(blank);
        tenders::IcCard reader(folder.path(), settings(device, card));
        const QString error = reader.issueCard(QStringLiteral("80000041"));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(device), qPrintable(error));
            fuzz::Broken("the simulated card cannot be issued");
        }
        QFile f(image);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    static const Reader reader;
    if (size < 1)
        return 0;
    const bool m1 = (data[0] & 1) == 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QByteArray card = m1 ? reader.m1Card : reader.c4442Card;
    // The number (48 bytes: M1 blocks 20 to 22; 4442 from 48) and the balance (16 bytes: M1 block 24; 4442 from 96).
    const int numberAt = m1 ? 20 * 16 : 48;
    const int balanceAt = m1 ? 24 * 16 : 96;
    const int numberLength = m1 ? 48 : 32;
    card.replace(numberAt, qMin<qsizetype>(numberLength, bytes.size()), bytes.left(numberLength));
    if (bytes.size() > numberLength)
        card.replace(balanceAt, qMin<qsizetype>(16, bytes.size() - numberLength), bytes.mid(numberLength, 16));
    reader.put(card);

    tenders::IcCard ic(reader.folder.path(), m1 ? reader.settings(tenders::kRfDevice, tenders::kM1Card)
                                                : reader.settings(tenders::kRdDevice, tenders::k4442Card));
    QString number;
    qint64 fen = 0;
    if (!ic.readCard(&number, &fen).isEmpty())
        return 0;
    fuzz::Check(fen >= -9999999999LL && fen <= 9999999999LL, "a balance read is within ten digits of fen");
    fuzz::Check(number.size() <= numberLength, "a card number is no longer than its blocks");
    if (!ic.debit(1).isEmpty())
        return 0;
    qint64 after = 0;
    if (ic.readCard(&number, &after).isEmpty())
        fuzz::Check(after == fen - 1, "a debit takes exactly its amount");
    return 0;
}
