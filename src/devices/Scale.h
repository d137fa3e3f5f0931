#pragma once
#include "Money.h"
#include "Prompter.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QSerialPort;
class QTimer;

namespace devices {

// The scale sends text lines, each frame between a line-feed carriage-return
// pair and the next; the text before the frame's first space is the reading
// in thousandths of the quantity unit ("1250 kg" weighs 1.25).
struct ScaleFrame {
    enum class Kind {
        Waiting,  // fewer than kScaleMinimumBytes, or the first frame is not complete yet
        NoWeight, // the first frame carries no weight: empty, no space, begins with a space, or 0
        Weight,   // a reading: its quantity, or why it cannot be taken (not a number, out of range)
    };
    Kind kind = Kind::Waiting;
    hv::CheckedNumber weight;
};

// A reading is judged only once this many bytes have arrived since the port opened.
inline constexpr int kScaleMinimumBytes = 55;
// A first frame longer than this is no scale's output.
inline constexpr int kScaleBufferLimit = 4096;

// The first complete frame of what the scale sent since the port was opened.
// What comes before the first pair may be the tail of a frame sent earlier and
// is skipped; a frame whose closing pair has not arrived is not read yet.
ScaleFrame ReadScaleFrame(const QByteArray& received);

// The scale on POS.ini [Options] ScalePort ("1".."4" for COM1..COM4 through
// [Ports], "-1" for none): opened for one weighing, closed by the first
// reading, by opening it again, after ScaleWaitSeconds (5 by default) without
// a reading, and when the reader goes. The line is 9600 baud, 8 data bits, no
// parity, 1 stop bit, DTR and RTS raised, output held by CTS.
class ScaleReader {
public:
    // A reading of the scale, the port already closed.
    using WeightHandler = std::function<void(const hv::CheckedNumber& weight)>;

    ScaleReader(QString programFolder, hv::Prompter& prompter);
    ~ScaleReader();
    ScaleReader(const ScaleReader&) = delete;
    ScaleReader& operator=(const ScaleReader&) = delete;

    // Starts a weighing, afresh when one is under way. Tells the cashier and
    // returns false when the port is not set or cannot be opened.
    bool open(WeightHandler onWeight);
    bool isOpen() const;
    void close();

    static inline const QString kNoPort = QStringLiteral("没有设置电子秤连接端口！");
    static inline const QString kOpenFailed = QStringLiteral("打开串口失败！");
    static inline const QString kReadFailed = QStringLiteral("电子秤端口读取失败，请检查电子秤连接！");
    static inline const QString kNoWeight = QStringLiteral("电子秤没有送来重量，请重新称重！");

private:
    void take(const QByteArray& chunk);

    QString programFolder_;
    hv::Prompter& prompter_;
    std::unique_ptr<QSerialPort> serial_;
    std::unique_ptr<QTimer> silence_;
    QByteArray received_;
    bool settled_ = false; // the first frame gave no weight: later bytes change nothing
    WeightHandler onWeight_;
};

} // namespace devices
