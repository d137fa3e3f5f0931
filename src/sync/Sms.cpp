/*
 * Gathers this till's member bills that still need a text message from the back office, builds
 * each message from the PosOptions template, and sends it through one of three gateways: an HTTP
 * form post, an HTTP GET whose query carries the credentials, or the JL_ISP shared library. The
 * two web clients share Exchange, which waits in a local event loop bounded by a single-shot
 * timer. Each sender returns an empty string for acceptance or a reason otherwise. MarkSmsSent is
 * separate, so a bill is marked only when a send has returned empty.
 */
#include "Sms.h"

#include "Gbk.h"
#include "IniFile.h"
#include "JlIspApi.h"
#include "Money.h"
#include "ServerOptions.h"
#include "ShippedFiles.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QTimer>
#include <QXmlStreamReader>
#include <memory>

namespace tillsync {

SmsSettings LoadSmsSettings(const hv::Db& server)
{
    SmsSettings s;
    s.serverName = hv::OptionValue(server, QStringLiteral("SMS_ServerName"));
    s.account = hv::OptionValue(server, QStringLiteral("SMS_Account"));
    s.userName = hv::OptionValue(server, QStringLiteral("SMS_UserName"));
    s.password = hv::OptionValue(server, QStringLiteral("SMS_UserPass"));
    s.userSign = hv::OptionValue(server, QStringLiteral("SMS_UserSign"));
    s.content = hv::OptionValue(server, QStringLiteral("SMS_Content"));
    return s;
}

std::vector<SmsBill> QueuedSmsBills(const hv::Db& server, int machineId)
{
    // The inner join drops bills whose InsiderCode matches no card. The isnull tests treat a null
    // telephone as empty and a null IsSend as unsent. Ordering by BillNo makes the vector come
    // back in bill-number order.
    QSqlQuery q = server.exec(
        QStringLiteral("select a.BillNo,a.BillDate,a.RealAmount,a.CardAmount3,b.CardNo,b.HolderName,b.HolderTel,"
                       "b.UsedCount,b.TotalAmount,b.Amount from PosBill a    inner join B_VIPCards b on "
                       "a.InsiderCode=b.CardNo where isnull(b.HolderTel,'')<>'' and isnull(a.IsSend,0)=0 and "
                       "a.MachineId=:MachineId order by a.BillNo"),
        {{QStringLiteral("MachineId"), machineId}});
    std::vector<SmsBill> bills;
    // Both lambdas capture q by reference, so each call reads the row the latest q.next() moved
    // to.
    const auto text = [&q](const char* c) { return hv::field(q, QLatin1String(c)).toString(); };
    const auto number = [&q](const char* c) { return hv::Money::fromVariant(hv::field(q, QLatin1String(c))); };
    while (q.next()) {
        SmsBill b;
        b.billNo = text("BillNo");
        b.billDate = hv::toDateTime(hv::field(q, QStringLiteral("BillDate")));
        b.realAmount = number("RealAmount");
        b.cardAmount3 = number("CardAmount3");
        b.cardNo = text("CardNo");
        b.holderName = text("HolderName");
        b.holderTel = text("HolderTel");
        // Points are read as Money like the amounts, so SmsText can format all of them with
        // toShortText.
        b.usedCount = number("UsedCount");
        b.totalAmount = number("TotalAmount");
        b.amount = number("Amount");
        bills.push_back(std::move(b));
    }
    return bills;
}

void MarkSmsSent(const hv::Db& server, const QString& billNo)
{
    // Keyed by BillNo alone, so every PosBill row with that number is marked.
    server.exec(QStringLiteral("update PosBill set IsSend=1 where BillNo=:BillNo"), {{QStringLiteral("BillNo"), billNo}});
}

int SmsMachineId(const QString& iniPath)
{
    // A missing key falls back to "0". A negative, fractional or non-numeric value fails the
    // 0..2147483647 check and also gives 0; for example "-3" or "12a" both give 0.
    const hv::CheckedNumber id =
        hv::ParseWhole(hv::ReadSetting(iniPath, QStringLiteral("Options"), QStringLiteral("MachineId"), QStringLiteral("0")),
                       0, 2147483647);
    return id.ok() ? static_cast<int>(id.whole()) : 0;
}

QString SmsText(const SmsSettings& settings, const SmsBill& bill)
{
    QString text = settings.content;
    // Each replace changes every occurrence, and a placeholder missing from the template is simply
    // skipped. Order matters: a holder name containing the text {积分} is inserted before that
    // placeholder is replaced, so it gets replaced too.
    text.replace(QStringLiteral("{卡号}"), bill.cardNo)
        .replace(QStringLiteral("{日期}"), bill.billDate.toString(QStringLiteral("yyyy-MM-dd hh:mm")))
        .replace(QStringLiteral("{会员名}"), bill.holderName)
        .replace(QStringLiteral("{积分}"), bill.usedCount.toShortText())
        .replace(QStringLiteral("{本次消费}"), bill.realAmount.toShortText())
        .replace(QStringLiteral("{本次扣款}"), bill.cardAmount3.toShortText())
        .replace(QStringLiteral("{卡内余额}"), bill.amount.toShortText())
        .replace(QStringLiteral("{总消费金额}"), bill.totalAmount.toShortText());
    // A signature of only spaces appends nothing. " Shop " appends "[Shop]".
    const QString sign = settings.userSign.trimmed();
    if (!sign.isEmpty())
        text += u'[' + sign + u']';
    return text;
}

QString SmsNumbers(const QString& holderTel)
{
    QString numbers = holderTel;
    // Turning a full-width space into an ASCII space lets the next replace turn it into a comma.
    // Separators are not merged: "138  139" gives "138,,139".
    numbers.replace(QStringLiteral("　"), QStringLiteral(" "));
    numbers = numbers.trimmed();
    numbers.replace(u' ', u',').replace(QStringLiteral("，"), QStringLiteral(",")).replace(u'/', u',');
    return numbers.trimmed();
}

SmsGateways ReadSmsGateways(const QString& iniPath, const QString& libraryFolder)
{
    const QString section = QStringLiteral("SMS");
    SmsGateways g;
    // An empty or malformed setting yields an invalid or hostless URL. SendByFormPost and
    // SendByQuery answer that with kNoGatewayAddress.
    g.formPost = QUrl(hv::ReadSetting(iniPath, section, kFormPostGateway).trimmed(), QUrl::StrictMode);
    g.query = QUrl(hv::ReadSetting(iniPath, section, kQueryGateway).trimmed(), QUrl::StrictMode);
    g.vendorHost = hv::ReadSetting(iniPath, section, kVendorGateway).trimmed();
    g.libraryFolder = libraryFolder;
    return g;
}

namespace {

const QString kNotSent = QStringLiteral("发送不成功！");
const QString kNoGatewayAddress = QStringLiteral("短信网关地址未设置！");

// One HTTP exchange within a time bound: the answer's status and body, or why there is none.
struct HttpAnswer {
    // True only when the reply finished with a nonzero HTTP status. Only then do status and body
    // mean anything.
    bool answered = false;
    int status = 0;
    QByteArray body;
    QString failure; // never the URL: it may carry a password
};

HttpAnswer Exchange(QNetworkRequest request, const QByteArray* postBody, int timeoutMs)
{
    HttpAnswer answer;
    // QNetworkAccessManager needs an application object, so without one this fails before any
    // network traffic.
    if (!QCoreApplication::instance()) {
        answer.failure = QStringLiteral("程序尚未初始化网络");
        return answer;
    }
    QNetworkAccessManager manager;
    // There is no proxy and redirects are not followed, so a redirect comes back as its own
    // status. For example, a 302 is reported as "(HTTP 302)" and counts as not sent.
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setCookieJar(nullptr);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The transfer timeout aborts a reply that stalls for timeoutMs. The guard at twice that caps
    // the whole wait: with the form-post default of 3000 ms, this waits at most about 6000 ms.
    request.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply> reply(postBody ? manager.post(request, *postBody) : manager.get(request));
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    // Connecting and reading each get their time-out; the whole call never waits longer than both.
    guard.start(2 * timeoutMs);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // User input events are held back while the loop waits for either the reply or the guard.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Here the guard fired first. The reply is aborted and reported the same way as a transfer
    // timeout.
    if (!reply->isFinished()) {
        reply->abort();
        answer.failure = QStringLiteral("短信网关没有应答");
        return answer;
    }
    // A transfer timeout surfaces as one of these two errors, so both count as no answer.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
        answer.failure = QStringLiteral("短信网关没有应答");
        return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP response arrived, for example when the connection was refused or the
    // name did not resolve.
    if (answer.status == 0) {
        // errorString() names the URL; the number of the error says enough.
        answer.failure = QStringLiteral("无法连接短信网关(%1)").arg(int(reply->error()));
        return answer;
    }
    answer.answered = true;
    answer.body = reply->readAll();
    return answer;
}

// The gateway's path under its base URL.
QUrl UnderBase(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString p = base.path();
    while (p.endsWith(u'/'))
        p.chop(1);
    url.setPath(p + path);
    return url;
}

QByteArray FormValue(const QString& value)
{
    // Everything outside the unreserved characters is escaped: "a&b c" becomes "a%26b%20c".
    return value.toUtf8().toPercentEncoding();
}

} // namespace

QByteArray FormPostBody(const SmsMessage& m)
{
    // The body carries the uppercase hex MD5 of the GBK bytes of user and password, never the
    // password itself.
    const QByteArray digest =
        QCryptographicHash::hash(hv::ToGbk(m.user + m.password), QCryptographicHash::Md5).toHex().toUpper();
    // Each value is percent-encoded, so that "&", "=" or "+" in a message reach the member as typed.
    return "sn=" + FormValue(m.user) + "&pwd=" + digest + "&mobile=" + FormValue(m.numbers) + "&content=" + FormValue(m.text) +
           "&ext=&stime=" + FormValue(m.sendTime) + "&rrid=";
}

QUrl QueryRequestUrl(const QUrl& base, const SmsMessage& m)
{
    // Every GBK byte outside the unreserved set is escaped, so the query is pure ASCII. That makes
    // fromLatin1 lossless, and StrictMode keeps the escapes as they are.
    const auto value = [](const QString& v) { return hv::ToGbk(v).toPercentEncoding(); };
    QUrl url = UnderBase(base, QStringLiteral("/SDK/Sms_Send.asp"));
    const QByteArray query = "CorpID=" + value(m.account) + "&LoginName=" + value(m.user) + "&Passwd=" +
                             value(m.password) + "&AddNum=&send_no=" + value(m.numbers) + "&msg=" + value(m.text) +
                             "&Timer=" + value(m.sendTime) + "&LongSms=1";
    // setQuery replaces any query the base URL carried.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString SendByFormPost(const QUrl& base, const SmsMessage& m, int timeoutMs)
{
    if (!base.isValid() || base.host().isEmpty())
        return kNoGatewayAddress;
    const QByteArray body = FormPostBody(m);
    QNetworkRequest request(UnderBase(base, QStringLiteral("/webservice.asmx/mt")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded;charset=utf-8"));
    request.setRawHeader("Content-Encoding", "UTF-8");
    request.setRawHeader("Accept-Charset", "UTF-8");
    request.setRawHeader("Accept-Encoding", "UTF-8");
    const HttpAnswer answer = Exchange(request, &body, timeoutMs);
    // No answer at all is no acceptance: the bill stays unmarked and is tried again.
    if (!answer.answered)
        return kNotSent + u'(' + answer.failure + u')';
    if (answer.status != 200)
        return kNotSent + QStringLiteral("(HTTP %1)").arg(answer.status);
    return FormPostAnswerText(answer.body);
}

QString FormPostAnswerText(const QByteArray& body)
{
    // The gateway's answer is the text of the first element, including any children. The rest is
    // read through only to catch malformed XML. "<string>-4</string>" gives "发送不成功！(-4)", while
    // "<string>123</string>" gives empty, meaning accepted.
    QXmlStreamReader xml(QString::fromUtf8(body));
    if (!xml.readNextStartElement())
        return kNotSent;
    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError())
        return kNotSent;
    if (text.contains(u'-') || text.trimmed().isEmpty())
        return kNotSent + u'(' + text + u')';
    return {};
}

QString SendByQuery(const QUrl& base, const SmsMessage& m, int timeoutMs)
{
    if (!base.isValid() || base.host().isEmpty())
        return kNoGatewayAddress;
    // The vendor's interface carries the password in the query: this URL is never written anywhere.
    const HttpAnswer answer = Exchange(QNetworkRequest(QueryRequestUrl(base, m)), nullptr, timeoutMs);
    if (!answer.answered)
        return kNotSent + u'(' + answer.failure + u')';
    if (answer.status != 200)
        return kNotSent + QStringLiteral("(HTTP %1)").arg(answer.status);
    return QueryAnswerText(answer.body);
}

QString QueryAnswerText(const QByteArray& body)
{
    // If GBK decoding fails, Latin-1 is used instead, so some text can always be logged. Text
    // containing '-' is returned as it is, for example "-2". An answer of "1" counts as accepted,
    // and "OK" as not sent.
    const QString text = hv::FromGbk(body).value_or(QString::fromLatin1(body)).trimmed();
    if (text.contains(u'-'))
        return text;
    // The gateway accepts with a number; an empty or garbled answer is no acceptance.
    if (text.isEmpty() || !text.front().isDigit())
        return kNotSent + u'(' + text.left(40) + u')';
    return {};
}

QString VendorAnswerText(int code)
{
    // Entry i is the text for code -i, so 0 maps to the empty acceptance answer. -20, positive
    // codes and anything unlisted fall through to the unknown-error text, so they count as
    // failures.
    static const char* const texts[] = {
        "",
        "EPID错误",
        "无该用户",
        "注册码错",
        "用户被停用",
        "未注册成功",
        "超出使用日期",
        "费用不足",
        "源手机错误",
        "目的手机错误",
        "信息内容错误",
        "连接失败",
        "系统内部错误或者无效的客户状态",
        "客户权限不对",
        "不是从指定的IP处登录",
        "帐号已经登录(TCP)",
        "内部通讯错误",
        "无可用的MT通道",
        "不支持该功能",
        "未定义错误",
    };
    if (code <= 0 && code >= -19)
        return QString::fromUtf8(texts[-code]);
    if (code == -21)
        return QStringLiteral("请求过于频繁");
    if (code == -22)
        return QStringLiteral("信息内容有非法关键字");
    if (code == -23)
        return QStringLiteral("错误的产品ID");
    return QStringLiteral("未知错误");
}

QString SendByVendorLibrary(const QString& libraryFolder, const QString& host, const SmsMessage& m)
{
    if (host.isEmpty())
        return kNoGatewayAddress;
    // The file name is "lib" + JL_ISP + ".so", looked up through ShippedFile in libraryFolder.
    QLibrary library(hv::ShippedFile(libraryFolder, QStringLiteral("lib") + kVendorLibraryName + QStringLiteral(".so")));
    if (!library.load())
        return kVendorLoadFailed;
    const auto login = reinterpret_cast<JL_HTTPLogin_t>(library.resolve("JL_HTTPLogin"));
    const auto send = reinterpret_cast<JL_SendMsgVoice_t>(library.resolve("JL_SendMsgVoice"));
    const auto logout = reinterpret_cast<JL_Logout_t>(library.resolve("JL_Logout"));
    for (const char* name : kJlIspOtherFunctions)
        library.resolve(name); // the others are looked up as the library's interface has them; none is needed
    // Without its send or logout the library is as unusable as without its login.
    if (!login || !send || !logout) {
        library.unload();
        return kVendorLoadFailed;
    }
    long handle = 0;
    const QByteArray gbkHost = hv::ToGbk(host);
    // The library takes the account and user joined as "account:user".
    const QByteArray user = hv::ToGbk(m.account + u':' + m.user);
    const QByteArray password = hv::ToGbk(m.password);
    QString result;
    // The port is fixed at 80. handle is used only when login returned 0.
    const int loggedIn = login(gbkHost.constData(), 80, user.constData(), password.constData(), kJlIspProductId, &handle);
    if (loggedIn != 0) {
        result = VendorAnswerText(loggedIn);
    } else {
        const QByteArray numbers = hv::ToGbk(m.numbers);
        const QByteArray text = hv::ToGbk(m.text);
        const QByteArray sendTime = hv::ToGbk(m.sendTime);
        // Source and sub number are passed empty and the kind as "0". The send's code goes through
        // VendorAnswerText, so 0 becomes the empty acceptance.
        result = VendorAnswerText(send(handle, "", "", numbers.constData(), text.constData(), sendTime.constData(), "0"));
    }
    // Logout follows only a successful login. Unloading comes after it, so no resolved pointer is
    // called once the library is gone.
    if (loggedIn == 0)
        logout(handle);
    library.unload();
    return result;
}

QString SendSms(const QString& selector, const SmsGateways& gateways, const SmsMessage& message)
{
    // The selector must equal a constant exactly, including case. An unknown selector returns the
    // same empty string as an acceptance.
    if (selector == kFormPostGateway)
        return SendByFormPost(gateways.formPost, message, gateways.formPostTimeoutMs);
    if (selector == kQueryGateway)
        return SendByQuery(gateways.query, message, gateways.queryTimeoutMs);
    if (selector == kVendorGateway)
        return SendByVendorLibrary(gateways.libraryFolder, gateways.vendorHost, message);
    return {};
}

} // namespace tillsync
