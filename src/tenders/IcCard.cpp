/*
 * Drives a card reader through a library loaded at run time, to keep a stored-value balance and a
 * card number on two kinds of card. Each public operation first passes through startOperation,
 * which checks the settings and opens the port once. After that, the M1 path selects the card,
 * authenticates a sector and reads or writes its blocks, while the 4442 path checks the card's
 * status and reads or writes fixed offsets. Both keep the balance as decimal fen text padded with
 * zero bytes, which fenOf parses back. The port stays open between operations and closes only on a
 * 4442 status fault or on destruction.
 */
#include "IcCard.h"

#include "IniFile.h"
#include "Money.h"
#include "ShippedFiles.h"
#include "Utils.h"

#include <QDir>

namespace tenders {

namespace {

// The fixed constants of the key derivation: the same in every program of the suite.
const QString kM1KeyDigits = QStringLiteral("936218547302");
constexpr int k4442Mask = 583921;
const QString kFactoryKey = QStringLiteral("ffffffffffff");
constexpr long kBaud = 9600;
constexpr int kKeyA = 0;
constexpr int kKeyB = 4;

// The card's balance text up to its first zero byte, as a whole number of fen.
std::optional<qint64> fenOf(const QByteArray& bytes)
{
    // Stops at the first zero byte because every write pads with zeros: "1250" followed by twelve
    // zero bytes gives 1250 fen.
    const int end = bytes.indexOf('\0');
    const QString text = QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
    const hv::CheckedNumber n = hv::ParseWhole(text, -9999999999LL, 9999999999LL);
    // Text with leading or trailing spaces is refused even when its number would parse.
    if (!n.ok() || text.trimmed() != text)
        return std::nullopt;
    return n.whole();
}

QByteArray padded(const QByteArray& text, int length)
{
    // Cuts to the length first, so an over-long text is truncated, then fills the rest with zero
    // bytes: "1250" at length 16 gives 4 digits and 12 zeros.
    QByteArray out = text.left(length);
    out.append(QByteArray(length - out.size(), '\0'));
    return out;
}

} // namespace

IcSettings IcSettings::read(const QString& iniPath)
{
    const auto option = [&](const char* key) {
        return hv::ReadSetting(iniPath, QStringLiteral("Options"), QString::fromLatin1(key));
    };
    IcSettings s;
    s.deviceType = option("ICDeviceType");
    s.cardType = option("ICCardType");
    const QString scrambled = option("ICPassword");
    // An empty setting stays empty, which check() then refuses.
    s.password = scrambled.isEmpty() ? QString() : QString::fromUtf8(hv::UnscramblePassword(scrambled));
    const hv::CheckedNumber port = hv::ParseWhole(option("ICPort"), 1, 256);
    s.port = port.ok() ? static_cast<int>(port.whole()) : 1;
    return s;
}

QString M1Key(const QString& password)
{
    // A short password is preceded by leading characters of kM1KeyDigits: "1234" takes its first
    // 8, giving 12 in all.
    if (password.size() >= 12)
        return password;
    return kM1KeyDigits.left(12 - password.size()) + password;
}

std::optional<std::array<std::uint8_t, 3>> Code4442(const QString& password)
{
    QString digits;
    // Collects at most six digits and skips every other character: "12a34567" gives "123456".
    for (QChar c : password)
        if (c >= u'0' && c <= u'9' && digits.size() < 6)
            digits += c;
    if (digits.isEmpty())
        return std::nullopt;
    QString mixed = QString::number(digits.toInt() ^ k4442Mask);
    // Pads on the right and cuts to six: a four-digit result "1234" becomes "123400", the bytes
    // 12, 34 and 0.
    mixed = mixed.leftJustified(6, u'0', true);
    std::array<std::uint8_t, 3> code{};
    for (int i = 0; i < 3; ++i)
        code[i] = static_cast<std::uint8_t>(mixed.mid(i * 2, 2).toInt());
    return code;
}

// The functions of the contactless reader's library.
struct IcCard::Rf {
    int (*init)(int, long);
    int (*exit)(int);
    int (*halt)(int);
    int (*beep)(int, int);
    // m1Sector and m1Issue call this before working on a sector, since each earlier step ends with
    // a halt.
    int (*card)(int, int, unsigned long*);
    int (*loadKey)(int, int, int, const unsigned char*);
    int (*loadKeyHex)(int, int, int, const char*);
    int (*authentication)(int, int, int);
    int (*read)(int, int, unsigned char*);
    int (*readHex)(int, int, char*);
    int (*write)(int, int, const unsigned char*);
    int (*writeHex)(int, int, const char*);
};

// The functions of the contact reader's library.
struct IcCard::Ic {
    int (*init)(int, long);
    int (*exit)(int);
    int (*getStatus)(int, short*);
    // rsct reads the error counter that c4442Checks refuses at zero; csc presents a security code
    // and wsc writes a new one.
    int (*rsct)(int, unsigned char*);
    int (*csc)(int, int, const unsigned char*);
    int (*srd)(int, int, int, unsigned char*);
    int (*swr)(int, int, int, const unsigned char*);
    int (*wsc)(int, int, const unsigned char*);
};

IcCard::IcCard(QString programFolder, IcSettings settings)
    : folder_(std::move(programFolder)), settings_(std::move(settings))
{
}

IcCard::~IcCard()
{
    // The reader's library stays loaded until the program ends: another reader
    // of the same library may still be open, and unloading under it would
    // leave that reader calling into unmapped code.
    close();
}

QString IcCard::libraryFile(const QString& deviceType)
{
    if (deviceType == kRfDevice)
        return QStringLiteral("libmwrf32.so");
    if (deviceType == kRdDevice)
        return QStringLiteral("libmwic_32.so");
    return {};
}

IcCard::Kind IcCard::kind() const
{
    // A card type paired with the other reader gives None, which startOperation treats as nothing
    // to do.
    if (settings_.cardType == kM1Card && settings_.deviceType == kRfDevice)
        return Kind::M1;
    if (settings_.cardType == k4442Card && settings_.deviceType == kRdDevice)
        return Kind::C4442;
    return Kind::None;
}

std::optional<QString> IcCard::startOperation()
{
    if (QString error = check(); !error.isEmpty())
        return error;
    // Example: ICCardType M1 with the RD device gives kind None and a known library, so the
    // operation returns empty text without touching the reader. An unknown device type goes on to
    // open() and fails there.
    if (kind() == Kind::None && !libraryFile(settings_.deviceType).isEmpty())
        return QString();
    if (QString error = open(); !error.isEmpty())
        return error;
    return std::nullopt;
}

QString IcCard::check() const
{
    if (settings_.cardType.isEmpty())
        return QStringLiteral("没有设置IC卡类型");
    if (settings_.deviceType.isEmpty())
        return QStringLiteral("没有设置读写设备类型");
    if (settings_.password.isEmpty())
        return QStringLiteral("没有设置加密密码");
    // A 4442 key needs a digit in the password.
    if (settings_.cardType == k4442Card && !Code4442(settings_.password))
        return QStringLiteral("没有设置加密密码");
    return {};
}

QString IcCard::open()
{
    // The port opens once and stays open across operations; close() clears open_ so that the next
    // operation reopens it.
    if (open_)
        return {};
    const QString file = libraryFile(settings_.deviceType);
    if (file.isEmpty())
        return QStringLiteral("打开端口失败！");
    const QString failed = QStringLiteral("加载") + file + QStringLiteral("失败！");
    // The library loads once per object; a reopen after close() only resolves the functions again
    // and calls init.
    if (!library_.isLoaded()) {
        library_.setFileName(hv::ShippedFile(folder_, file));
        if (!library_.load())
            return failed;
    }
    bool all = true;
    // Every function is resolved before any is called, so a library lacking any one of them fails
    // here with the load text.
    const auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library_.resolve(name));
        all = all && fn;
    };
    int handle = -1;
    if (settings_.deviceType == kRfDevice) {
        rf_ = std::make_unique<Rf>();
        resolve(rf_->init, "rf_init");
        resolve(rf_->exit, "rf_exit");
        resolve(rf_->halt, "rf_halt");
        resolve(rf_->beep, "rf_beep");
        resolve(rf_->card, "rf_card");
        resolve(rf_->loadKey, "rf_load_key");
        resolve(rf_->loadKeyHex, "rf_load_key_hex");
        resolve(rf_->authentication, "rf_authentication");
        resolve(rf_->read, "rf_read");
        resolve(rf_->readHex, "rf_read_hex");
        resolve(rf_->write, "rf_write");
        resolve(rf_->writeHex, "rf_write_hex");
        if (!all)
            return rf_.reset(), failed;
        // Settings number ports from 1 and the reader from 0, so ICPort 3 opens port 2. A negative
        // handle means the port did not open.
        handle = rf_->init(settings_.port - 1, kBaud);
    } else {
        ic_ = std::make_unique<Ic>();
        resolve(ic_->init, "ic_init");
        resolve(ic_->exit, "ic_exit");
        resolve(ic_->getStatus, "get_status");
        resolve(ic_->rsct, "rsct_4442");
        resolve(ic_->csc, "csc_4442");
        resolve(ic_->srd, "srd_4442");
        resolve(ic_->swr, "swr_4442");
        resolve(ic_->wsc, "wsc_4442");
        if (!all)
            return ic_.reset(), failed;
        handle = ic_->init(settings_.port - 1, kBaud);
    }
    if (handle < 0)
        return QStringLiteral("打开端口失败！");
    handle_ = handle;
    open_ = true;
    return {};
}

void IcCard::close()
{
    if (!open_)
        return;
    if (rf_)
        rf_->exit(handle_);
    else if (ic_)
        ic_->exit(handle_);
    open_ = false;
}

QString IcCard::readCard(QString* cardNo, qint64* fen)
{
    // Outputs are cleared first, so any error leaves an empty number and a zero balance.
    cardNo->clear();
    *fen = 0;
    if (std::optional<QString> done = startOperation())
        return *done;
    QString error;
    if (kind() == Kind::M1) {
        error = m1Read(cardNo, fen);
        // One beep on success and two on failure; the 4442 path does not beep.
        m1Beep(!error.isEmpty());
        return error;
    }
    // Reading needs no security code: status and counter first, then the balance at offset 96,
    // then the number at offset 48.
    if (!(error = c4442Checks()).isEmpty())
        return error;
    if (!(error = c4442Balance(fen)).isEmpty())
        return error;
    QByteArray number(32, '\0');
    if (ic_->srd(handle_, 48, 32, reinterpret_cast<unsigned char*>(number.data())) != 0)
        return QStringLiteral("读数据失败！");
    *cardNo = QString::fromLatin1(number.left(number.indexOf('\0') < 0 ? 32 : number.indexOf('\0')));
    return {};
}

QString IcCard::debit(qint64 fen)
{
    if (std::optional<QString> done = startOperation())
        return *done;
    QString error;
    if (kind() == Kind::M1) {
        error = m1Debit(fen);
        m1Beep(!error.isEmpty());
        return error;
    }
    if (!(error = c4442Checks()).isEmpty())
        return error;
    // check() in startOperation refused a 4442 password without a digit, so the code has a value
    // here.
    const auto code = Code4442(settings_.password);
    // The derived code must be accepted before the balance field can be rewritten; when it is
    // refused, nothing is written.
    if (ic_->csc(handle_, 3, code->data()) != 0)
        return QStringLiteral("加密密码不正确！");
    qint64 balance = 0;
    if (!(error = c4442Balance(&balance)).isEmpty())
        return error;
    // A negative fen passes this check and raises the balance, which is how the sale debit gives
    // an amount back.
    if (balance < fen)
        return QStringLiteral("余额不足！");
    // Example: a balance of 5000 and fen of 1250 write "3750" padded to 16 bytes.
    return c4442Write(96, 16, QByteArray::number(balance - fen));
}

QString IcCard::issueCard(const QString& cardNo)
{
    if (std::optional<QString> done = startOperation())
        return *done;
    QString error;
    if (kind() == Kind::M1) {
        error = m1Issue(cardNo);
        m1Beep(!error.isEmpty());
        return error;
    }
    if (!(error = c4442Checks()).isEmpty())
        return error;
    const unsigned char factory[3] = {0xFF, 0xFF, 0xFF};
    // A fresh card opens with the code FF FF FF. The balance and number are written before wsc
    // replaces that code, so an issue that stops early leaves the factory code in place.
    if (ic_->csc(handle_, 3, factory) != 0)
        return QStringLiteral("加密密码不正确！");
    if (!(error = c4442Write(96, 16, QByteArrayLiteral("0"))).isEmpty())
        return error;
    if (!(error = c4442Write(48, 32, cardNo.toLatin1())).isEmpty())
        return error;
    const auto code = Code4442(settings_.password);
    if (ic_->wsc(handle_, 3, code->data()) != 0)
        return QStringLiteral("改写密码失败！");
    return {};
}

// --- M1 -------------------------------------------------------------------

void IcCard::m1Beep(bool failed)
{
    rf_->beep(handle_, 10);
    if (failed)
        rf_->beep(handle_, 10);
}

QString IcCard::m1Sector(int sector, const QString& key)
{
    unsigned long serial = 0;
    // Selects the card anew each time, since callers halt it after finishing with each sector.
    if (rf_->card(handle_, 1, &serial) != 0)
        return QStringLiteral("没有找到卡！");
    if (rf_->loadKeyHex(handle_, kKeyA, sector, key.toLatin1().constData()) != 0)
        return QStringLiteral("装载密码失败！");
    if (rf_->authentication(handle_, kKeyA, sector) != 0)
        return QStringLiteral("密码验证失败！");
    return {};
}

QString IcCard::m1Balance(qint64* fen)
{
    unsigned char block[16] = {};
    // Block 24 is the first block of sector 6, so m1Sector(6) must succeed first; its 16 bytes
    // hold the balance text.
    if (rf_->read(handle_, 24, block) != 0)
        return QStringLiteral("读IC卡数据失败！");
    const auto value = fenOf(QByteArray(reinterpret_cast<const char*>(block), 16));
    if (!value)
        return QStringLiteral("IC卡数据不是数值型！");
    *fen = *value;
    return {};
}

QString IcCard::m1WriteBalance(qint64 fen)
{
    // Example: 3750 writes "3750" and twelve zero bytes; m1Debit limits the amount text to 10
    // characters.
    const QByteArray block = padded(QByteArray::number(fen), 16);
    if (rf_->write(handle_, 24, reinterpret_cast<const unsigned char*>(block.constData())) != 0)
        return QStringLiteral("写IC卡数据失败！");
    return {};
}

QString IcCard::m1Read(QString* cardNo, qint64* fen)
{
    const QString key = M1Key(settings_.password);
    QString error = m1Sector(5, key);
    if (!error.isEmpty())
        return error;
    QByteArray number;
    // The number spans blocks 20 to 22 of sector 5, each read as 32 hex characters, for up to 48
    // bytes.
    for (int block = 20; block <= 22; ++block) {
        char hex[33] = {};
        if (rf_->readHex(handle_, block, hex) != 0)
            return rf_->halt(handle_), QStringLiteral("读数据失败！");
        number += QByteArray::fromHex(QByteArray(hex, 32));
    }
    rf_->halt(handle_);
    const int end = number.indexOf('\0');
    *cardNo = QString::fromLatin1(end < 0 ? number : number.left(end));
    // Sector 6 needs its own selection and authentication after the halt above.
    if (!(error = m1Sector(6, key)).isEmpty())
        return error;
    error = m1Balance(fen);
    rf_->halt(handle_);
    return error;
}

QString IcCard::m1Debit(qint64 fen)
{
    // Refuses an amount whose decimal text is longer than 10 characters, such as 12345678901 or
    // -1234567890, before touching the card.
    if (QByteArray::number(fen).size() > 10)
        return QStringLiteral("数字大太！");
    QString error = m1Sector(6, M1Key(settings_.password));
    if (!error.isEmpty())
        return error;
    qint64 balance = 0;
    error = m1Balance(&balance);
    // Each step runs only when the previous one succeeded, so the card is halted once at the end
    // whatever failed.
    if (error.isEmpty() && balance < fen)
        error = QStringLiteral("卡内余额不足！");
    if (error.isEmpty())
        error = m1WriteBalance(balance - fen);
    rf_->halt(handle_);
    return error;
}

QString IcCard::m1Issue(const QString& cardNo)
{
    const QString key = M1Key(settings_.password);
    unsigned long serial = 0;
    if (rf_->card(handle_, 1, &serial) != 0)
        return QStringLiteral("没有找到卡！");
    for (int sector : {5, 6}) {
        const QByteArray factory = kFactoryKey.toLatin1();
        // A fresh card answers to kFactoryKey, which is loaded into both key slots of each of
        // sectors 5 and 6.
        if (rf_->loadKeyHex(handle_, kKeyB, sector, factory.constData()) != 0
            || rf_->loadKeyHex(handle_, kKeyA, sector, factory.constData()) != 0)
            return rf_->halt(handle_), QStringLiteral("装载密码失败！");
        rf_->authentication(handle_, kKeyB, sector); // the result does not matter
        if (rf_->authentication(handle_, kKeyA, sector) != 0)
            return rf_->halt(handle_), QStringLiteral("密码验证失败！");
        // Each sector's trailer block, sector*4+3 (block 23 and then block 27), gets the derived
        // key, the fixed middle text and the key again.
        const QByteArray trailer = (key + QStringLiteral("ff078069") + key).toLatin1();
        if (rf_->writeHex(handle_, sector * 4 + 3, trailer.constData()) != 0)
            return rf_->halt(handle_), QStringLiteral("写入密码失败！");
    }
    rf_->halt(handle_);
    // From here the sectors answer to the derived key, so sector 5 is authenticated afresh with
    // it.
    QString error = m1Sector(5, key);
    if (!error.isEmpty())
        return error;
    // The number is kept as upper-case hex, at most 96 characters (48 bytes), and each block is
    // padded with '0' characters, which become zero bytes on the card. Example: "A1" writes "4131"
    // and 28 zeros into block 20, and all zeros into blocks 21 and 22.
    const QByteArray hex = cardNo.toLatin1().toHex().toUpper().left(96);
    for (int i = 0; i < 3; ++i) {
        const QByteArray block = hex.mid(i * 32, 32).leftJustified(32, '0');
        if (rf_->writeHex(handle_, 20 + i, block.constData()) != 0)
            return rf_->halt(handle_), QStringLiteral("写入数据失败！");
    }
    rf_->halt(handle_);
    if (!(error = m1Sector(6, key)).isEmpty())
        return error;
    // A newly issued card starts with a balance of 0 fen.
    error = m1WriteBalance(0);
    rf_->halt(handle_);
    return error;
}

// --- 4442 -----------------------------------------------------------------

QString IcCard::c4442Checks()
{
    // Status and presence faults close the port so that the next operation reopens it; counter
    // faults leave the port open.
    short present = 0;
    if (ic_->getStatus(handle_, &present) != 0) {
        close();
        return QStringLiteral("读卡器状态错误,请检查读卡器是否安装正确！");
    }
    if (present == 0) {
        close();
        return QStringLiteral("未能检测到卡,请确认读卡器中是否插卡！");
    }
    unsigned char counter = 0;
    if (ic_->rsct(handle_, &counter) != 0)
        return QStringLiteral("读取卡错误计数器失败！");
    // A zero error counter is refused before any code is presented.
    if (counter == 0)
        return QStringLiteral("错误计数器为0,卡失效！");
    return {};
}

QString IcCard::c4442Balance(qint64* fen)
{
    QByteArray text(16, '\0');
    // The balance is the 16-byte field at offset 96, the same field that c4442Write fills on debit
    // and issue.
    if (ic_->srd(handle_, 96, 16, reinterpret_cast<unsigned char*>(text.data())) != 0)
        return QStringLiteral("读数据失败！");
    const auto value = fenOf(text);
    if (!value)
        return QStringLiteral("读出的余额不是数值！");
    *fen = *value;
    return {};
}

QString IcCard::c4442Write(int offset, int length, const QByteArray& text)
{
    // Padding to the full field length overwrites old digits with zeros, so writing "375" over
    // "3750" leaves no stray 0.
    const QByteArray data = padded(text, length);
    if (ic_->swr(handle_, offset, length, reinterpret_cast<const unsigned char*>(data.constData())) != 0)
        return QStringLiteral("写数据失败！");
    return {};
}

} // namespace tenders
