#pragma once
#include <QByteArray>
#include <QString>
#include <termios.h>

// A pseudo-terminal pair standing in for a serial device: the code under test
// opens slavePath() like a serial port, the test reads what arrives on the
// master side. The pair keeps a slave descriptor of its own so that no byte is
// lost when the code under test closes its side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }

    // Reads until `count` bytes have arrived or nothing more comes for waitMs.
    QByteArray read(int count, int waitMs = 3000);
    // Whatever has arrived, waiting up to waitMs for the first byte.
    QByteArray readAvailable(int waitMs = 200);

    // Sends bytes to the code under test, as the device would; false when they did not all go.
    bool write(const QByteArray& bytes);

    // The line settings as the code under test left them.
    termios lineSettings() const;

    // The device goes away: the pty disappears and writes to it fail.
    void unplug();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};
