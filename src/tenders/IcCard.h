#pragma once
#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

// IC stored-value cards on a card reader: read the card number and balance,
// debit and issue. The reader's library is loaded by name from the program
// folder for each operation ("明华RF系列": libmwrf32.so for contactless M1
// cards, "明华RD系列": libmwic_32.so for 4442 contact cards). Every operation
// returns an error text, empty on success; nothing here throws or crashes on a
// missing library, function or card.
namespace tenders {

inline const QString kRfDevice = QStringLiteral("明华RF系列");
inline const QString kRdDevice = QStringLiteral("明华RD系列");
inline const QString kM1Card = QStringLiteral("M1");
inline const QString k4442Card = QStringLiteral("4442");

// The settings of POS.ini [Options], read before every use.
struct IcSettings {
    QString deviceType; // ICDeviceType
    QString cardType;   // ICCardType
    QString password;   // ICPassword, unscrambled
    int port = 1;       // ICPort; 1 when missing or no number in 1..256
    static IcSettings read(const QString& iniPath);
};

// The card key of an M1 card: 12 hex characters, the password preceded by as
// many leading digits of the till's fixed constant as make 12 (a password of
// 12 characters or more is used alone).
QString M1Key(const QString& password);
// The security code of a 4442 card: the first six digits of the password as a
// number, exclusive-or the till's fixed constant, written in decimal, padded
// with zeros to six digits, cut to six; each pair of digits one byte. nullopt
// when the password holds no digit.
std::optional<std::array<std::uint8_t, 3>> Code4442(const QString& password);

class IcCard {
public:
    IcCard(QString programFolder, IcSettings settings);
    ~IcCard();
    IcCard(const IcCard&) = delete;
    IcCard& operator=(const IcCard&) = delete;

    // The card's number and balance in fen.
    QString readCard(QString* cardNo, qint64* fen);
    // Takes fen from the balance (negative fen raise it).
    QString debit(qint64 fen);
    // Prepares a factory-fresh card with the card key, the number and a balance of 0.
    QString issueCard(const QString& cardNo);

    // The library file of a device type; empty for any other.
    static QString libraryFile(const QString& deviceType);

private:
    struct Rf;
    struct Ic;
    enum class Kind { None, M1, C4442 };
    Kind kind() const;
    QString check() const;
    QString open();
    // The checks and the opening every card operation starts with; a value
    // is the operation's whole result (a reader without a card type does nothing).
    std::optional<QString> startOperation();
    void close();
    QString m1Read(QString* cardNo, qint64* fen);
    QString m1Debit(qint64 fen);
    QString m1Issue(const QString& cardNo);
    QString m1Sector(int sector, const QString& key);
    QString m1Balance(qint64* fen);
    QString m1WriteBalance(qint64 fen);
    void m1Beep(bool failed);
    QString c4442Checks();
    QString c4442Balance(qint64* fen);
    QString c4442Write(int offset, int length, const QByteArray& text);

    QString folder_;
    IcSettings settings_;
    QLibrary library_;
    std::unique_ptr<Rf> rf_;
    std::unique_ptr<Ic> ic_;
    int handle_ = -1;
    bool open_ = false;
};

} // namespace tenders
