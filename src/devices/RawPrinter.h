#pragma once
#include "Prompter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace devices {

// The outcome of handing one raw job to a printer queue.
struct RawJobResult {
    bool submitted = false;
    int errorNumber = 0; // the print system's status number when not submitted
    QString errorText;
};

// A printer queue that takes bytes unchanged (receipts, drawer kicks).
class RawPrinter {
public:
    virtual ~RawPrinter() = default;
    // One job holding exactly these bytes. Never blocks beyond a short time-out.
    virtual RawJobResult sendRaw(const QString& printerName, const QString& documentName, const QByteArray& bytes) = 0;
    // Names of the installed queues; nullopt when the print system cannot be reached.
    virtual std::optional<QStringList> printerNames() = 0;
    // One job holding a PDF document, for the queue's driver to print (report receipts).
    virtual RawJobResult sendPdf(const QString& printerName, const QString& documentName, const QByteArray& pdf)
    {
        return {false, 0, QStringLiteral("this printer takes raw text only")};
    }
    // The print system's default queue; empty when it names none.
    virtual QString defaultPrinterName() { return {}; }
};

// Raw jobs through CUPS. The server is the given one ("/path/to/socket",
// "host" or "host:port"), else the one CUPS_SERVER or client.conf names.
class CupsPrinter : public RawPrinter {
public:
    explicit CupsPrinter(QString server = {}, int timeoutMs = 5000);
    RawJobResult sendRaw(const QString& printerName, const QString& documentName, const QByteArray& bytes) override;
    std::optional<QStringList> printerNames() override;
    RawJobResult sendPdf(const QString& printerName, const QString& documentName, const QByteArray& pdf) override;
    QString defaultPrinterName() override;

private:
    RawJobResult send(const QString& printerName, const QString& documentName, const QByteArray& bytes,
                      const char* format);
    QString server_;
    int timeoutMs_;
};

// Sends one raw job; when the queue cannot take it, shows "错误： " + the
// status number. True when the job was submitted.
bool SendRawToPrinter(RawPrinter& printer, hv::Prompter& prompter, const QString& printerName,
                      const QString& documentName, const QByteArray& bytes);

} // namespace devices
