#pragma once
#include "Db.h"
#include "Money.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <vector>

// Text messages to members about their purchases: the back office's queue of
// this till's member bills not yet messaged, the message text from the
// template, and the three gateways that carry it. A gateway answers with an
// empty text when it accepted the message, otherwise with why not; a bill is
// marked messaged only after an acceptance.
namespace tillsync {

// PosOptions of the back office that choose the gateway and the text.
struct SmsSettings {
    QString serverName; // SMS_ServerName: "Server_MD", "Server_SY" or "Server_SS"
    QString account;    // SMS_Account
    QString userName;   // SMS_UserName
    QString password;   // SMS_UserPass
    QString userSign;   // SMS_UserSign, appended as "[sign]" when not empty
    QString content;    // SMS_Content, the template; empty: no message is ever sent
};
// Reads the six options; absent ones are empty. Throws DbError.
SmsSettings LoadSmsSettings(const hv::Db& server);

// One queued bill with its member's card.
struct SmsBill {
    QString billNo;
    QDateTime billDate;
    hv::Money realAmount;
    hv::Money cardAmount3;
    QString cardNo;
    QString holderName;
    QString holderTel;
    hv::Money usedCount;   // points
    hv::Money totalAmount; // accumulated spending
    hv::Money amount;      // balance
};

// The member bills of one till whose member has a telephone number and whose
// message has not gone (IsSend 0 or null), by bill number. Throws DbError.
std::vector<SmsBill> QueuedSmsBills(const hv::Db& server, int machineId);
// Marks the bill messaged (IsSend=1) on the back office. Throws DbError.
void MarkSmsSent(const hv::Db& server, const QString& billNo);

// The till's number from POS.ini [Options] MachineId: 0 when absent or not a whole number.
int SmsMachineId(const QString& iniPath);

// The template with every placeholder replaced ({卡号} {日期} {会员名} {积分}
// {本次消费} {本次扣款} {卡内余额} {总消费金额}), then "[" + sign + "]" when
// the signature is not empty. Numbers have at most four decimals and no
// trailing zeros (100, 12.5, 0.35).
QString SmsText(const SmsSettings& settings, const SmsBill& bill);
// The telephone numbers of one field, comma-separated: spaces (also
// full-width), full-width commas and "/" separate them ("138/139，137" gives
// "138,139,137").
QString SmsNumbers(const QString& holderTel);

// --- gateways -------------------------------------------------------------

struct SmsMessage {
    QString account;
    QString user;
    QString password;
    QString numbers;
    QString text;
    QString sendTime; // empty: send now
};

// Where the gateways are, from POS.ini [SMS] of the program folder: the base
// URLs of the form-post and the GET gateway (Server_MD, Server_SY), the host
// of the vendor library's gateway (Server_SS) and the folder the vendor
// library is loaded from.
struct SmsGateways {
    QUrl formPost;
    QUrl query;
    QString vendorHost;
    QString libraryFolder;
    int formPostTimeoutMs = 3000;
    int queryTimeoutMs = 10000;
};
SmsGateways ReadSmsGateways(const QString& iniPath, const QString& libraryFolder);

inline const QString kFormPostGateway = QStringLiteral("Server_MD");
inline const QString kQueryGateway = QStringLiteral("Server_SY");
inline const QString kVendorGateway = QStringLiteral("Server_SS");

// Sends through the gateway the selector names: empty when accepted, else why
// not. A selector that names none of the three sends nothing and answers
// empty. Every call ends within its gateway's time bound; no answer at all is
// a failure. Neither the request's address nor any password is ever part of
// the answer.
QString SendSms(const QString& selector, const SmsGateways& gateways, const SmsMessage& message);

// The requests of the two web gateways, every value percent-encoded: the
// form-post gateway's body (UTF-8) and the query gateway's address (GBK).
QByteArray FormPostBody(const SmsMessage& message);
QUrl QueryRequestUrl(const QUrl& base, const SmsMessage& message);

// The three clients, callable on their own.
QString SendByFormPost(const QUrl& base, const SmsMessage& message, int timeoutMs);
QString SendByQuery(const QUrl& base, const SmsMessage& message, int timeoutMs);
// What a gateway's answer body says: empty when it accepted the message, else
// the text to log (the form-post gateway answers XML, the query gateway text).
QString FormPostAnswerText(const QByteArray& body);
QString QueryAnswerText(const QByteArray& body);
QString SendByVendorLibrary(const QString& libraryFolder, const QString& host, const SmsMessage& message);

// The vendor library's file name and the text of one of its answer codes ("" for 0).
inline const QString kVendorLibraryName = QStringLiteral("JL_ISP");
QString VendorAnswerText(int code);
inline const QString kVendorLoadFailed = QStringLiteral("加载DLL失败！");

} // namespace tillsync
