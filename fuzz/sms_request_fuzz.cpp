// The SMS requests built from back-office text: the template, the member's
// name and telephone field, the gateway account. Whatever the text, each
// request carries exactly its own parameters.
#include "FuzzSupport.h"
#include "Sms.h"

#include <QUrlQuery>

// The input is split at line feeds into the request's nine text fields. A field past the end reads
// as empty through QStringList::value, so a short input still builds a full request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    const QStringList parts =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split(u'\n');
    const auto part = [&](int i) { return parts.value(i); };
    tillsync::SmsSettings settings;
    settings.content = part(0);
    settings.userSign = part(1);
    tillsync::SmsBill bill;
    bill.billNo = part(2);
    bill.cardNo = part(3);
    bill.holderName = part(4);
    bill.holderTel = part(5);
    // The date is fixed and the amounts depend only on the input size, so only the text fields
    // vary. The amount is the negative of realAmount, so both signs reach the template: size 70
    // gives realAmount 10 and amount -10.
    bill.billDate = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
    bill.realAmount = hv::Money::fromDouble(static_cast<double>(size) / 7);
    bill.amount = -bill.realAmount;
    tillsync::SmsMessage message;
    message.account = part(6);
    message.user = part(7);
    message.password = part(8);
    // The raw telephone field goes in, and each comma-separated number that comes out must hold no
    // space, slash or full-width comma.
    message.numbers = tillsync::SmsNumbers(bill.holderTel);
    message.text = tillsync::SmsText(settings, bill);
    for (const QString& number : message.numbers.split(u','))
        fuzz::Check(!number.contains(u' ') && !number.contains(u'/') && !number.contains(u'，'), "numbers are separated");

    // Splitting at '&' gives seven pieces, each with a single '=', only if every '&' and '='
    // inside a value is encoded.
    const QList<QByteArray> fields = tillsync::FormPostBody(message).split('&');
    const char* const names[] = {"sn", "pwd", "mobile", "content", "ext", "stime", "rrid"};
    fuzz::Check(fields.size() == 7, "the form-post body has its seven fields");
    for (int i = 0; i < 7; ++i)
        fuzz::Check(fields[i].startsWith(QByteArray(names[i]) + '=') && fields[i].count('=') == 1, "a form field is name=value");

    // The base is a loopback address, so a message field that rewrote the host would fail the
    // check below.
    const QUrl url = tillsync::QueryRequestUrl(QUrl(QStringLiteral("http://127.0.0.1:1/sms/")), message);
    fuzz::Check(url.isValid() && url.host() == QStringLiteral("127.0.0.1"), "the query gateway's address stays the gateway's");
    // FullyEncoded leaves percent escapes in place, so an encoded '&' or '=' inside a value is not
    // split again; the count and the key order then show any injected parameter.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyEncoded);
    const char* const keys[] = {"CorpID", "LoginName", "Passwd", "AddNum", "send_no", "msg", "Timer", "LongSms"};
    fuzz::Check(items.size() == 8, "the query has its eight parameters");
    // The loop also stops at items.size(), so a query that failed the count check is not indexed
    // past its end.
    for (int i = 0; i < 8 && i < items.size(); ++i)
        fuzz::Check(items[i].first == QLatin1String(keys[i]), "the query's parameters stay in place");
    return 0;
}
