#pragma once
#include "PaymentLink.h"
#include "PaymentResult.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace tenders {

// The service provider's WeChat Pay account. It comes from the shop's
// settings, never from the program.
struct WeChatAccount {
    QString appId;  // "wx" and 16 hexadecimal digits
    QString mchId;  // the provider's merchant id
    QString key;    // API key: signs requests and checks answers, never sent
    QUrl apiBase;   // https://host[:port] of the merchant API
};

// One bill line with a barcode, as the goods detail of a payment carries it.
struct WeChatGoodsLine {
    QString barcode;
    qint64 quantity = 0;
    qint64 priceFen = 0; // unit price in fen, truncated
};

// {"goods_detail":[{"goods_id":…,"quantity":…,"price":…},…]} as compact text.
QString WeChatGoodsDetail(const QList<WeChatGoodsLine>& lines);

// The root's child elements of a merchant API answer by name, or nothing
// when the text is not one well-formed XML document.
std::optional<QMap<QString, QString>> ReadWeChatAnswer(const QByteArray& body);

// MD5 of text (UTF-8) as 32 upper-case hexadecimal digits.
QString WeChatDigest(const QString& text);

// The signature of an answer: every field but sign with a value, by name in
// ASCII order, joined as name=value with "&", then "&key=" and the key.
QString WeChatAnswerSignature(const QMap<QString, QString>& fields, const QString& key);

// The WeChat Pay merchant API client in the service-provider model: barcode
// payment with follow-up queries, query by the till's trade number, refund.
// One object serves one operation. Blocking: run it off the window's thread
// (RunOffThread) and cancel through the control.
class WeChatPay {
public:
    // logFolder holds Pay.txt; trust gives the authorities and the client certificate.
    WeChatPay(WeChatAccount account, TlsTrust trust, const PaymentControl& control, QString logFolder);

    // Request fields the caller fills: sub_mch_id, store_appid, store_name,
    // op_user, auth_code, device_info, out_trade_no, total_fee, detail,
    // out_refund_no, refund_fee, op_user_id.
    void set(const QString& name, const QString& value) { fields_.insert(name, value); }
    // A field's value, derived ones included (attach, body, spbill_create_ip).
    QString value(const QString& name) const;

    // A success answer counts only when it names this trade (out_trade_no) and
    // exactly this amount (total_fee; a query's caller sets the amount it
    // expects); any other is logged and Pending, the trade open for a query.
    // ORDERPAID is a paid trade, asked about for its transaction id.
    PaymentOutcome pay();
    PaymentOutcome query();
    // Reverses the trade out_trade_no (closed if unpaid, given back if paid),
    // with the client certificate; Success when the platform did it.
    PaymentOutcome reverse();
    // Success with the refund id, or Failed with the last message; Pending
    // when the last attempt sent had no answer to trust (the refund may be made).
    PaymentOutcome refund();

    // The signed text of a request's fields in their signing order (empty
    // values left out), ending "&key=" and the key. The key never leaves here.
    QString signedText(const QStringList& names) const;
    // The request documents, with a fresh nonce_str each time they are built.
    QByteArray payDocument();
    QByteArray queryDocument();
    QByteArray refundDocument();
    QByteArray reverseDocument();

    static const QStringList& PaySigned();
    static const QStringList& QuerySigned();
    static const QStringList& RefundSigned();

private:
    struct Answer {
        QByteArray raw;
        std::optional<QMap<QString, QString>> fields;
        QString problem; // why the answer cannot be trusted; empty when it can
    };
    Answer exchange(const QString& path, const QByteArray& document);
    PaymentOutcome payOnce();
    PaymentOutcome queryOnce();
    PaymentOutcome paidAnswer(const Answer& a, const QString& idField) const;
    void freshNonce();
    // The four lines of a failed operation in Pay.txt.
    void log(const QByteArray& raw, const QString& problem, const QString& message) const;

    WeChatAccount account_;
    TlsTrust trust_;
    const PaymentControl& control_;
    QString logFolder_;
    QMap<QString, QString> fields_;
};

} // namespace tenders
