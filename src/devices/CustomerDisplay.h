#pragma once
#include "Money.h"
#include "Prompter.h"
#include "RawPrinter.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QSerialPort;

namespace devices {

// The pole display's serial line: the display driver's three operations, plus
// the one-shot write of the drawer plugged into the display. Failures come
// back as the message to show; nothing throws.
class DisplayPort {
public:
    virtual ~DisplayPort() = default;
    // Closes whatever port is open; harmless when none is.
    virtual void rest() = 0;
    // Opens port 1..4 (COM1..COM4) at the baud rate, 8 data bits, no parity,
    // one stop bit, and keeps it open.
    virtual std::optional<QString> init(int port, int baud) = 0;
    virtual bool isOpen() const = 0;
    // Writes the bytes as given to the open port. A port that fails is closed
    // until the next init.
    virtual std::optional<QString> send(const QByteArray& bytes) = 0;
    // Opens the port at the rate, clears its output, writes and closes it. The
    // display's own connection, when on the same port, is lent and given back.
    virtual std::optional<QString> writeOnce(int port, int baud, const QByteArray& bytes) = 0;
};

// The display port over Qt Serial Port; port n is POS.ini [Ports] COMn, else
// /dev/ttyS(n-1).
class SerialDisplayPort : public DisplayPort {
public:
    explicit SerialDisplayPort(QString iniPath);
    ~SerialDisplayPort() override;
    void rest() override;
    std::optional<QString> init(int port, int baud) override;
    bool isOpen() const override;
    std::optional<QString> send(const QByteArray& bytes) override;
    std::optional<QString> writeOnce(int port, int baud, const QByteArray& bytes) override;

private:
    QString devicePath(int port) const;

    QString iniPath_;
    std::unique_ptr<QSerialPort> serial_;
    QString path_;
    int port_ = 0;
    int baud_ = 0;
};

// What an amount on the pole display is: the total due, what the customer
// paid, the change, or a plain amount without caption or lamp.
enum class DisplayKind { Plain = 0, Total = 1, Paid = 2, Change = 3 };

// Port number of DispPort: "COM1".."COM4" give 1..4, anything else 1.
int DisplayPortNumber(const QString& dispPort);
// Baud rate of a display model; nullopt for a model the till does not know.
std::optional<int> DisplayBaudRate(const QString& dispType);
// The frames of one amount for a display model, each one write; none for an
// unknown model.
std::vector<QByteArray> DisplayFrames(const QString& dispType, DisplayKind kind, double amount);
// The bytes of an OpenMoneyBox command: "-"-separated tokens, a decimal token
// is the byte of its value modulo 256, any other token its own text.
QByteArray DrawerCommand(const QString& text);

// Opens the display configured in POS.ini [Options] when ClientDisplay is "有".
void InitCustomerDisplay(const QString& programFolder, DisplayPort& display, hv::Prompter& prompter);
// Shows one amount on the display (the callers check ClientDisplay).
void ShowOnCustomerDisplay(const QString& programFolder, DisplayPort& display, hv::Prompter& prompter,
                           DisplayKind kind, hv::Money amount);
// Opens the cash drawer by MoneyBoxConn: through the receipt printer, the
// display's port or the drawer-card program.
void OpenCashDrawer(const QString& programFolder, DisplayPort& display, RawPrinter& printer,
                    hv::Prompter& prompter);

} // namespace devices
