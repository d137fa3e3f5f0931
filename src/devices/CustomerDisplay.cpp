/*
 * Drives the pole display and the cash drawer from the POS.ini [Options] settings.
 * SerialDisplayPort keeps one serial port open between calls and records its path, number and
 * rate, so writeOnce can lend the port to a drawer command and then reopen it. DisplayFrames and
 * DrawerCommand turn a model and an amount, or a command text, into bytes. InitCustomerDisplay
 * must open the port before ShowOnCustomerDisplay can show anything. All three entry points run
 * inside guarded, so a thrown std::exception becomes an error message.
 */
#include "CustomerDisplay.h"
#include "Db.h"

#include "Gbk.h"
#include "IniFile.h"
#include "Ports.h"
#include "Utils.h"

#include <QFileInfo>
#include <QSerialPort>

#include <exception>

namespace devices {

namespace {

constexpr int kWriteTimeoutMs = 2000;
const QString kOpenFailed = QStringLiteral("打开顾客显示屏端口失败！");
const QString kWriteFailed = QStringLiteral("顾客显示屏端口写入失败！");

QString detail(const QString& headline, const QString& path, const QString& reason)
{
    return QStringLiteral("%1\n%2: %3").arg(headline, path, reason);
}

// Opens a serial line at 8N1 with the rate; the reason on failure.
std::optional<QString> openSerial(QSerialPort& serial, const QString& path, int baud)
{
    serial.setPortName(path);
    // A port that opens but rejects a setting is closed again, after its error text has been read,
    // so the caller never keeps a half-configured line.
    if (!serial.open(QIODevice::WriteOnly))
        return detail(kOpenFailed, path, serial.errorString());
    if (!serial.setBaudRate(baud) || !serial.setDataBits(QSerialPort::Data8) || !serial.setParity(QSerialPort::NoParity)
        || !serial.setStopBits(QSerialPort::OneStop) || !serial.setFlowControl(QSerialPort::NoFlowControl)) {
        const QString reason = serial.errorString();
        serial.close();
        return detail(kOpenFailed, path, reason);
    }
    return std::nullopt;
}

std::optional<QString> writeAll(QSerialPort& serial, const QString& path, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // A write counts only if every byte was queued, flushed within 2000 ms, and no port error was
    // raised.
    if (serial.write(bytes) != bytes.size() || !serial.waitForBytesWritten(kWriteTimeoutMs)
        || serial.error() != QSerialPort::NoError)
        return detail(kWriteFailed, path, serial.errorString());
    return std::nullopt;
}

QString iniOf(const QString& programFolder) { return hv::WithSlash(programFolder) + QStringLiteral("POS.ini"); }

QString option(const QString& programFolder, const char* key)
{
    return hv::ReadSetting(iniOf(programFolder), QStringLiteral("Options"), QString::fromLatin1(key));
}

void warn(hv::Prompter& prompter, const QString& text) { prompter.message(text, hv::kTitleInfo, hv::Icon::Warning); }

// Device faults are told, never thrown into the sale.
template <typename F>
void guarded(hv::Prompter& prompter, F&& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        prompter.message(hv::ErrorText(e), hv::kTitleError, hv::Icon::Error);
    }
}

// Right-aligned in eight places with two decimals: 12.5 gives "   12.50", and trimmedAmount drops
// the padding to give "12.50".
QByteArray fixed8(double amount) { return hv::Format("%8.2f", amount).toLatin1(); }
QByteArray trimmedAmount(double amount) { return fixed8(amount).trimmed(); }

// The display models' own codes for each kind: the lamp digit after "ESC s"
// of the DIY models, the lamp byte of the IC-851A, the caption of the IC-851B.
struct KindCodes {
    char lampDigit;
    char ic851aLamp;
    const char* ic851bCaption;
};

KindCodes codesOf(DisplayKind kind)
{
    // Plain has no case of its own. It falls through to lamp digit '0', the same IC-851A lamp byte
    // as Total, and no caption.
    switch (kind) {
    case DisplayKind::Total: return {'2', 2, "TOTAL: "};
    case DisplayKind::Paid: return {'3', 4, "Gathering: "};
    case DisplayKind::Change: return {'4', 5, "CHANGE: "};
    case DisplayKind::Plain: break;
    }
    return {'0', 2, ""};
}

constexpr char kEsc = 27;
constexpr char kCr = 13;
constexpr char kUs = 31;

} // namespace

SerialDisplayPort::SerialDisplayPort(QString iniPath) : iniPath_(std::move(iniPath)) {}

SerialDisplayPort::~SerialDisplayPort() = default;

QString SerialDisplayPort::devicePath(int port) const
{
    return PortDevicePath(iniPath_, QStringLiteral("COM%1").arg(port));
}

void SerialDisplayPort::rest()
{
    // Destroying the QSerialPort closes the line; port 0 and an empty path mark that nothing is
    // open.
    serial_.reset();
    path_.clear();
    port_ = 0;
    baud_ = 0;
}

std::optional<QString> SerialDisplayPort::init(int port, int baud)
{
    // Closed first, so a failed init leaves no port open and isOpen false.
    rest();
    auto serial = std::make_unique<QSerialPort>();
    const QString path = devicePath(port);
    if (path.isEmpty())
        return QStringLiteral("%1\nCOM%2").arg(kOpenFailed).arg(port);
    if (auto failure = openSerial(*serial, path, baud))
        return failure;
    // The new port is kept only after it has opened and taken every setting.
    serial_ = std::move(serial);
    path_ = path;
    port_ = port;
    baud_ = baud;
    return std::nullopt;
}

bool SerialDisplayPort::isOpen() const
{
    return serial_ && serial_->isOpen();
}

std::optional<QString> SerialDisplayPort::send(const QByteArray& bytes)
{
    if (!isOpen())
        return QStringLiteral("%1\n%2").arg(kWriteFailed, QStringLiteral("顾客显示屏端口没有打开"));
    auto failure = writeAll(*serial_, path_, bytes);
    // A failed write closes the port, so later frames are refused at once with the not-open
    // message until init runs again.
    if (failure)
        rest();
    return failure;
}

std::optional<QString> SerialDisplayPort::writeOnce(int port, int baud, const QByteArray& bytes)
{
    const QString path = devicePath(port);
    // The display holds its line exclusively: lend it for the drawer command.
    const bool lent = isOpen() && path_ == path;
    // Port and rate are read before rest, which zeroes them, so the display can be reopened with
    // its own settings.
    const int displayPort = port_;
    const int displayBaud = baud_;
    if (lent)
        rest();
    std::optional<QString> failure;
    if (path.isEmpty())
        failure = QStringLiteral("%1\nCOM%2").arg(kOpenFailed).arg(port);
    else if (auto reason = WriteChunksToDevice(path, {bytes}, baud))
        failure = QStringLiteral("%1\n%2").arg(QStringLiteral("通过顾客显示屏端口打开钱箱失败！"), *reason);
    if (lent) {
        // The display is reopened even after a failed drawer write. A failure to reopen is
        // reported only when the write itself succeeded.
        if (auto again = init(displayPort, displayBaud); again && !failure)
            failure = again;
    }
    return failure;
}

int DisplayPortNumber(const QString& dispPort)
{
    static const QStringList ports = {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
                                      QStringLiteral("COM4")};
    const int i = static_cast<int>(ports.indexOf(dispPort));
    return i < 0 ? 1 : i + 1;
}

std::optional<int> DisplayBaudRate(const QString& dispType)
{
    if (dispType == u"LED11" || dispType == u"MBI-1828单行" || dispType == u"IC-851A" || dispType == u"IC-851B")
        return 9600;
    if (dispType == u"DIY-PDLED8" || dispType == u"DIY-PDVFD8CV")
        return 2400;
    return std::nullopt;
}

std::vector<QByteArray> DisplayFrames(const QString& dispType, DisplayKind kind, double amount)
{
    const KindCodes codes = codesOf(kind);
    const QByteArray quickAmount = QByteArray(1, kEsc) + "QA" + trimmedAmount(amount) + kCr;
    const QByteArray lamp = QByteArray(1, kEsc) + 's' + codes.lampDigit;
    // Trace for 12.5 as Total on a DIY-PDLED8: the frames are ESC 's' '2', then ESC "QA" "12.50"
    // CR. The LED11 takes the padded eight-place amount instead.
    if (dispType == u"LED11")
        return {QByteArray(11, ' '), QByteArray(1, kEsc) + "QA" + fixed8(amount) + kCr};
    if (dispType == u"MBI-1828单行")
        return {QByteArray("~B~"), hv::ToGbk(QStringLiteral("~S合计 ")) + fixed8(amount) + '~'};
    if (dispType == u"DIY-PDLED8")
        return {lamp, quickAmount};
    if (dispType == u"DIY-PDVFD8CV")
        return {lamp, QByteArray(1, kUs) + "_22", QByteArray(1, kUs) + "s2", QByteArray(1, kUs) + "P1", quickAmount};
    if (dispType == u"IC-851A")
        return {QByteArray("\x1b\x0c", 2), QByteArray(1, kEsc) + 's' + codes.ic851aLamp + '\x01', quickAmount};
    if (dispType == u"IC-851B") {
        const QByteArray caption(codes.ic851bCaption);
        // Sends the caption alone, then the caption followed by the amount. For Plain the first
        // frame is empty, and writeAll skips it.
        return {caption, caption + trimmedAmount(amount)};
    }
    return {};
}

QByteArray DrawerCommand(const QString& text)
{
    QByteArray out;
    for (const QString& token : text.split(u'-')) {
        const QString t = token.trimmed();
        // A token becomes a byte only if, once trimmed, it is nonempty and made only of ASCII
        // digits. Otherwise the untrimmed token is written as GBK text.
        bool decimal = !t.isEmpty();
        int value = 0;
        for (const QChar ch : t) {
            if (ch < u'0' || ch > u'9') {
                decimal = false;
                break;
            }
            // Reducing at each step keeps value below 256, so long digit runs cannot overflow:
            // "300" gives 44, and "27-112-0" gives the bytes 27, 112 and 0.
            value = (value * 10 + (ch.unicode() - u'0')) % 256;
        }
        if (decimal)
            out += static_cast<char>(value);
        else
            out += hv::ToGbk(token);
    }
    return out;
}

void InitCustomerDisplay(const QString& programFolder, DisplayPort& display, hv::Prompter& prompter)
{
    guarded(prompter, [&] {
        // Unless ClientDisplay matches hv::kPresent, nothing happens and any open port stays as it
        // is.
        if (option(programFolder, "ClientDisplay") != hv::kPresent)
            return;
        const QString dispType = option(programFolder, "DispType");
        const int port = DisplayPortNumber(option(programFolder, "DispPort"));
        // The old port is closed before the model is checked, so an unknown DispType leaves the
        // display closed.
        display.rest();
        const auto baud = DisplayBaudRate(dispType);
        if (!baud)
            return;
        if (auto failure = display.init(port, *baud))
            warn(prompter, *failure);
    });
}

void ShowOnCustomerDisplay(const QString& programFolder, DisplayPort& display, hv::Prompter& prompter,
                           DisplayKind kind, hv::Money amount)
{
    guarded(prompter, [&] {
        // A display that is not open (unknown model, or a port that failed and
        // was already reported) shows nothing until the next initialisation.
        if (!display.isOpen())
            return;
        for (const QByteArray& frame : DisplayFrames(option(programFolder, "DispType"), kind, amount.toDouble())) {
            // The first failing frame ends this amount: its message is shown once and the
            // remaining frames are not sent.
            if (auto failure = display.send(frame)) {
                warn(prompter, *failure);
                return;
            }
        }
    });
}

void OpenCashDrawer(const QString& programFolder, DisplayPort& display, RawPrinter& printer, hv::Prompter& prompter)
{
    guarded(prompter, [&] {
        const QString noCommand = QStringLiteral("没有设置打开钱箱指令！");
        const QString commandText = option(programFolder, "OpenMoneyBox");
        if (commandText.isEmpty()) {
            prompter.message(noCommand, hv::kTitleInfo, hv::Icon::Question);
            return;
        }
        const QByteArray command = DrawerCommand(commandText);
        const QString connection = option(programFolder, "MoneyBoxConn");
        // With no PrinterName, the printer route does nothing and shows no message. A MoneyBoxConn
        // other than the three names also does nothing.
        if (connection == u"接打印机") {
            const QString printerName = option(programFolder, "PrinterName");
            if (!printerName.isEmpty())
                SendRawToPrinter(printer, prompter, printerName, QStringLiteral("开钱箱"), command);
        } else if (connection == u"接客户显示屏") {
            const QString dispPort = option(programFolder, "DispPort");
            if (dispPort.isEmpty()) {
                prompter.message(QStringLiteral("没有设置顾客显示屏连接端口！"), hv::kTitleInfo, hv::Icon::Information);
                return;
            }
            // The drawer on the display's line is always driven at 2400 baud, whatever rate the
            // display model uses.
            if (auto failure = display.writeOnce(DisplayPortNumber(dispPort), 2400, command))
                warn(prompter, *failure);
        } else if (connection == u"接钱箱卡") {
            // On the drawer-card route, the OpenMoneyBox value is taken as a program file name in
            // the program folder. A missing file is passed over without a message.
            const QString program = option(programFolder, "OpenMoneyBox");
            if (program.isEmpty()) {
                prompter.message(noCommand, hv::kTitleInfo, hv::Icon::Question);
                return;
            }
            const QString path = hv::WithSlash(programFolder) + program;
            if (QFileInfo::exists(path))
                hv::RunElevated(path); // does not wait; throws when it cannot start
        }
    });
}

} // namespace devices
