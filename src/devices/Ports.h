#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace devices {

// The device path of a port name: a path is taken as it stands; a name is
// looked up in POS.ini [Ports] (COM1=/dev/ttyUSB0), else COMn is /dev/ttyS(n-1)
// and LPTn /dev/lp(n-1). Empty when the name means no device.
QString PortDevicePath(const QString& iniPath, const QString& portName);

// Writes each chunk with a write of its own to a device. A serial line is
// switched to raw output first; with a baud rate it is also set to that rate,
// 8 data bits, no parity, one stop bit, and its pending output is cleared; the
// line keeps these settings afterwards. Gives up when the device takes nothing
// for timeoutMs. Returns the reason on failure.
std::optional<QString> WriteChunksToDevice(const QString& devicePath, const QList<QByteArray>& chunks,
                                           std::optional<int> baud = std::nullopt, int timeoutMs = 3000);

} // namespace devices
