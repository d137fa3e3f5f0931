/*
 * Reads one weight from a serial scale. ReadScaleFrame looks at all the bytes gathered since the
 * port opened and returns Waiting, NoWeight or Weight. ScaleReader owns the port, that buffer and
 * a single-shot silence timer. open() reads the port and the wait time from POS.ini, opens the
 * line and starts the timer; take() appends each readyRead chunk and judges the whole buffer
 * again. The first Weight closes the port and passes the reading to the handler, while a timeout
 * or a lost line closes it and tells the cashier; close() ends every path and may run inside the
 * port's own signals.
 */
#include "Scale.h"

#include "IniFile.h"
#include "Ports.h"
#include "Utils.h"

#include <QSerialPort>
#include <QTimer>

#include <limits>

namespace devices {

namespace {

// Line feed first, then carriage return; each frame lies between two of these pairs.
const QByteArray kFramePair("\n\r");
const QString kOptions = QStringLiteral("Options");
constexpr int kDefaultWaitMs = 5000;

// Thousandths to the quantity, rounded half away from zero at the fourth decimal.
std::int64_t fromThousandths(std::int64_t raw)
{
    // Money keeps four decimals, so "1250.0005" parses to raw 12500005: whole 12500, rest 5,
    // giving raw 12500, that is 1.25. "1250.05" has rest 500 and rounds up to 1.2501. C++ division
    // truncates toward zero, so negative readings mirror this.
    const std::int64_t whole = raw / 1000;
    const std::int64_t rest = raw % 1000;
    if (rest >= 500)
        return whole + 1;
    if (rest <= -500)
        return whole - 1;
    return whole;
}

void tellError(hv::Prompter& prompter, const QString& text)
{
    hv::ShowMessageBox(prompter, text, hv::MessageKind::Error);
}

} // namespace

ScaleFrame ReadScaleFrame(const QByteArray& received)
{
    ScaleFrame out;
    if (received.size() < kScaleMinimumBytes)
        return out;
    // Bytes before the first pair are skipped, since they may be the tail of an earlier frame.
    const qsizetype first = received.indexOf(kFramePair);
    if (first < 0)
        return out;
    const qsizetype start = first + kFramePair.size();
    const qsizetype end = received.indexOf(kFramePair, start);
    if (end < 0)
        return out; // still arriving: "12" of "1250 kg" is no weight yet
    const QByteArray frame = received.mid(start, end - start);
    const qsizetype space = frame.indexOf(' ');
    // From here on the first frame is complete, so the answer is never Waiting.
    out.kind = ScaleFrame::Kind::NoWeight;
    // A space at index 0 means the frame starts with one, and -1 means it has none; both give
    // NoWeight.
    if (space <= 0)
        return out;
    // The bounds cover the whole raw range, so only text that is not a number fails here; the
    // kNumberLimit check comes after rounding.
    const hv::CheckedNumber thousandths =
        hv::ParseDecimal(QString::fromLatin1(frame.left(space)), hv::Money::fromRaw(std::numeric_limits<std::int64_t>::min()),
                         hv::Money::fromRaw(std::numeric_limits<std::int64_t>::max()));
    out.kind = ScaleFrame::Kind::Weight;
    // A parse failure still reports Weight, with the error carried in weight.
    if (!thousandths.ok()) {
        out.weight = thousandths;
        return out;
    }
    const hv::Money weight = hv::Money::fromRaw(fromThousandths(thousandths.value.raw()));
    if (weight.isZero()) {
        out.kind = ScaleFrame::Kind::NoWeight; // an empty scale
        return out;
    }
    out.weight.value = weight;
    // An out-of-range reading keeps its value next to the error.
    if (weight < -hv::kNumberLimit || weight > hv::kNumberLimit)
        out.weight.error = hv::NumberError::OutOfRange;
    return out;
}

ScaleReader::ScaleReader(QString programFolder, hv::Prompter& prompter)
    : programFolder_(std::move(programFolder)), prompter_(prompter)
{
}

ScaleReader::~ScaleReader()
{
    close();
}

bool ScaleReader::isOpen() const
{
    return serial_ && serial_->isOpen();
}

void ScaleReader::close()
{
    // A stopped timer cannot show kNoWeight after the weighing has ended.
    if (silence_)
        silence_->stop();
    // Deleted later: close() may run inside the port's own readyRead.
    if (serial_) {
        // Dropping the connections first stops the lambdas, which capture this, from running again
        // while the port waits for deletion.
        serial_->disconnect();
        serial_->close();
        serial_.release()->deleteLater();
    }
    // The handler goes with the port, so a closed reader never reports a reading.
    onWeight_ = nullptr;
}

bool ScaleReader::open(WeightHandler onWeight)
{
    // Any weighing under way is dropped, and its handler is cleared without being called.
    close();
    received_.clear();
    // If settled_ stayed true from the last weighing, take() would ignore every byte.
    settled_ = false;
    const QString ini = hv::WithSlash(programFolder_) + QStringLiteral("POS.ini");
    const QString portText = hv::ReadSetting(ini, kOptions, QStringLiteral("ScalePort"), QStringLiteral("-1")).trimmed();
    // An empty value and the default -1 both mean no scale is set.
    if (portText.isEmpty() || portText == u"-1") {
        tellError(prompter_, kNoPort);
        return false;
    }
    const hv::CheckedNumber port = hv::ParseWhole(portText, 1, 4);
    if (!port.ok()) {
        tellError(prompter_, QStringLiteral("电子秤连接端口设置不正确：ScalePort=%1（应为1-4或-1）").arg(portText));
        return false;
    }
    int waitMs = kDefaultWaitMs;
    const QString waitText = hv::ReadSetting(ini, kOptions, QStringLiteral("ScaleWaitSeconds")).trimmed();
    if (!waitText.isEmpty()) {
        const hv::CheckedNumber seconds =
            hv::ParseDecimal(waitText, hv::Money::fromRaw(1000), hv::Money::fromRaw(600 * 10000));
        if (!seconds.ok()) {
            tellError(prompter_, QStringLiteral("电子秤等待时间设置不正确：ScaleWaitSeconds=%1（应为0.1-600秒）").arg(waitText));
            return false;
        }
        // Raw seconds are in ten-thousandths, so dividing by 10 gives milliseconds: 2.5 seconds is
        // raw 25000, which is 2500 ms.
        waitMs = int(seconds.value.raw() / 10);
    }

    const QString portName = QStringLiteral("COM%1").arg(port.whole());
    const QString path = PortDevicePath(ini, portName);
    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(path);
    // The && chain stops at the first step that fails, and the message below then carries the
    // port's error text.
    const bool opened = !path.isEmpty() && serial->open(QIODevice::ReadWrite) && serial->setBaudRate(9600)
        && serial->setDataBits(QSerialPort::Data8) && serial->setParity(QSerialPort::NoParity)
        && serial->setStopBits(QSerialPort::OneStop) && serial->setFlowControl(QSerialPort::HardwareControl);
    if (!opened) {
        tellError(prompter_, QStringLiteral("%1\n%2 %3: %4").arg(kOpenFailed, portName, path, serial->errorString()));
        return false;
    }
    // Raising the modem lines is what the scale may wait for; a line without
    // them (a pseudo-terminal) still carries the readings.
    serial->setDataTerminalReady(true);
    // Only what the scale sends from now on: bytes the line kept while no
    // weighing was under way belong to none.
    serial->clear(QSerialPort::Input);
    // Errors left by the setup calls are cleared before errorOccurred is connected.
    serial->clearError();
    serial_ = std::move(serial);
    onWeight_ = std::move(onWeight);
    QObject::connect(serial_.get(), &QSerialPort::readyRead, serial_.get(),
                     [this, port = serial_.get()] { take(port->readAll()); });
    QObject::connect(serial_.get(), &QSerialPort::errorOccurred, serial_.get(),
                     [this, port = serial_.get(), portName, path](QSerialPort::SerialPortError error) {
                         // Only errors meaning the line is lost end the weighing; every other
                         // error is ignored.
                         if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
                             return;
                         // The reason is read before close(), which closes the port.
                         const QString reason = port->errorString();
                         close();
                         tellError(prompter_, QStringLiteral("%1\n%2 %3: %4").arg(kReadFailed, portName, path, reason));
                     });
    // The timer is made once and reused by later weighings; start() below restarts it.
    if (!silence_) {
        silence_ = std::make_unique<QTimer>();
        silence_->setSingleShot(true);
        QObject::connect(silence_.get(), &QTimer::timeout, silence_.get(), [this] {
            close();
            hv::ShowMessageBox(prompter_, kNoWeight, hv::MessageKind::Warning);
        });
    }
    silence_->start(waitMs);
    return true;
}

void ScaleReader::take(const QByteArray& chunk)
{
    // Bytes are dropped once a NoWeight has settled, or while the port is closed.
    if (settled_ || !isOpen())
        return;
    received_ += chunk;
    const ScaleFrame frame = ReadScaleFrame(received_);
    switch (frame.kind) {
    case ScaleFrame::Kind::Waiting:
        // Without a complete frame, the buffer may grow up to kScaleBufferLimit bytes.
        if (received_.size() > kScaleBufferLimit) {
            if (received_.contains(kFramePair))
                settled_ = true; // a frame longer than any scale sends
            else
                received_ = received_.right(1); // a pair may be split at the end
        }
        return;
    case ScaleFrame::Kind::NoWeight:
        // NoWeight does not close the port: the timer runs on and ends the weighing with
        // kNoWeight.
        settled_ = true;
        return;
    case ScaleFrame::Kind::Weight: {
        // The handler is taken before close(), which clears onWeight_. Because the port is already
        // closed when the handler runs, it may call open() again.
        WeightHandler handler = std::move(onWeight_);
        close();
        if (handler)
            handler(frame.weight);
        return;
    }
    }
}

} // namespace devices
