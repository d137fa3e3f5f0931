#pragma once
#include "RawPrinter.h"

#include <QByteArray>
#include <utility>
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
    // The CJK fonts draw some characters with the glyph of a radical, and the
    // PDF's text layer then names the radical: read those as the characters.
    QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    const std::pair<char16_t, char16_t> radicals[] = {{u'\u2EE8', u'麦'}, {u'\u2EC6', u'角'}, {u'\u2ED3', u'长'},
                                                      {u'\u2ED4', u'门'}, {u'\u2EE2', u'马'}, {u'\u2EE5', u'鱼'},
                                                      {u'\u2EDA', u'页'}, {u'\u2ECB', u'车'}, {u'\u2EC5', u'见'},
                                                      {u'\u2EC9', u'贝'}, {u'\u2EDB', u'风'}, {u'\u2EE9', u'黄'}};
    for (const auto& [radical, character] : radicals)
        text.replace(QChar(radical), QChar(character));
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
