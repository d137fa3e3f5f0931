#pragma once
#include "RawPrinter.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryFile>
#include <vector>

// The text of a PDF document as pdftotext reads it; empty when it cannot.
inline QString PdfText(const QByteArray& pdf)
{
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size())
        return {};
    file.flush();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    // Full-width colons and the like read as their plain forms.
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    return text;
}

// Queues that keep the PDF documents they are given.
class KeptDocuments : public devices::RawPrinter {
public:
    struct Job {
        QString printer;
        QString document;
        QByteArray pdf;
    };
    std::vector<Job> jobs;
    QStringList queues{QStringLiteral("Receipts"), QStringLiteral("office")};
    QString defaultQueue = QStringLiteral("office");

    devices::RawJobResult sendRaw(const QString&, const QString&, const QByteArray&) override
    {
        return {false, 1, QStringLiteral("raw text is not expected here")};
    }
    devices::RawJobResult sendPdf(const QString& printer, const QString& document, const QByteArray& pdf) override
    {
        jobs.push_back({printer, document, pdf});
        return {true, 0, {}};
    }
    std::optional<QStringList> printerNames() override { return queues; }
    QString defaultPrinterName() override { return defaultQueue; }
};
