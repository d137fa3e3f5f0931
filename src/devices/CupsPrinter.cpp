/*
 * Sends print jobs and lists queues over IPP with the CUPS client library. Each public method
 * opens its own connection through connectTo, bounded by the timeout and refusing password
 * prompts, and the Http handle closes that connection when the method returns. send first creates
 * the job on the named queue, then streams the document in three steps, and cancels the job when
 * any step fails. Failures come back as a RawJobResult carrying the IPP status and its text.
 */
#include "RawPrinter.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <memory>

namespace devices {

namespace {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

// Gives up on a server that stops answering instead of retrying for ever.
int abandonOnTimeout(http_t*, void*) { return 0; }

// A server asking for a password gets none: the till never waits for one on a terminal.
const char* noPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

struct Endpoint {
    QByteArray host;
    int port = 0;
};

Endpoint endpointOf(const QString& server)
{
    // An empty setting falls back to the client's configured server; a leading slash marks a local
    // socket path, which is passed on as is.
    if (server.isEmpty())
        return {QByteArray(cupsServer()), ippPort()};
    if (server.startsWith(u'/'))
        return {server.toLocal8Bit(), ippPort()};
    const qsizetype colon = server.lastIndexOf(u':');
    // Splits host and port only when the text has exactly one colon and no ']'. So
    // "printhost:8631" gives port 8631, while "fe80::1" or "[::1]:631" go through whole with the
    // default IPP port. A port that does not parse is handled the same way.
    if (colon > 0 && !server.contains(u']') && server.indexOf(u':') == colon) {
        bool ok = false;
        const int port = server.mid(colon + 1).toInt(&ok);
        if (ok)
            return {server.left(colon).toUtf8(), port};
    }
    return {server.toUtf8(), ippPort()};
}

Http connectTo(const QString& server, int timeoutMs)
{
    const Endpoint at = endpointOf(server);
    // Set before connecting, so any authentication asked for on this connection gets no password
    // instead of a prompt.
    cupsSetPasswordCB2(noPassword, nullptr);
    Http http(httpConnect2(at.host.constData(), at.port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr));
    if (http)
        httpSetTimeout(http.get(), timeoutMs / 1000.0, abandonOnTimeout, nullptr);
    return http;
}

RawJobResult unreachable(const QString& server)
{
    RawJobResult r;
    r.errorNumber = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    r.errorText = QStringLiteral("cannot reach the print server %1").arg(server.isEmpty() ? QString::fromLocal8Bit(cupsServer()) : server);
    return r;
}

} // namespace

CupsPrinter::CupsPrinter(QString server, int timeoutMs) : server_(std::move(server)), timeoutMs_(timeoutMs) {}

RawJobResult CupsPrinter::sendRaw(const QString& printerName, const QString& documentName, const QByteArray& bytes)
{
    return send(printerName, documentName, bytes, CUPS_FORMAT_RAW);
}

RawJobResult CupsPrinter::sendPdf(const QString& printerName, const QString& documentName, const QByteArray& pdf)
{
    return send(printerName, documentName, pdf, CUPS_FORMAT_PDF);
}

RawJobResult CupsPrinter::send(const QString& printerName, const QString& documentName, const QByteArray& bytes,
                               const char* format)
{
    Http http = connectTo(server_, timeoutMs_);
    if (!http)
        return unreachable(server_);
    const QByteArray queue = printerName.toUtf8();
    const QByteArray title = documentName.toUtf8();
    // Create-Job is asked of the queue directly (cupsCreateJob would look the
    // queue up first and report a missing one as an internal error), so the
    // server's own status comes back: not found, not accepting jobs...
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    const QByteArray resource = "/printers/" + queue;
    // cupsDoRequest consumes the request, so only the response is deleted here, once the job id
    // has been read from it.
    ipp_t* response = cupsDoRequest(http.get(), request, resource.constData());
    int job = 0;
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
        job = ippGetInteger(id, 0);
    ippDelete(response);
    // A request can fail without a failing status; a missing job id then reports
    // IPP_STATUS_ERROR_INTERNAL, with whatever text CUPS last recorded.
    if (job == 0 || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        RawJobResult r;
        r.errorNumber = static_cast<int>(cupsLastError() > IPP_STATUS_OK_CONFLICTING ? cupsLastError()
                                                                                      : IPP_STATUS_ERROR_INTERNAL);
        r.errorText = QString::fromUtf8(cupsLastErrorString());
        return r;
    }
    // The queue has taken the job; a document it then refuses leaves the job
    // empty in the queue, so the job is cancelled and the refusal reported.
    bool sent = cupsStartDocument(http.get(), queue.constData(), job, title.constData(), format, 1)
                == HTTP_STATUS_CONTINUE;
    // Each step runs only if the previous one succeeded, so cupsLastError still describes the
    // first failure.
    sent = sent && cupsWriteRequestData(http.get(), bytes.constData(), static_cast<size_t>(bytes.size()))
                       == HTTP_STATUS_CONTINUE;
    sent = sent && cupsFinishDocument(http.get(), queue.constData()) <= IPP_STATUS_OK_CONFLICTING;
    RawJobResult r;
    if (sent) {
        r.submitted = true;
        return r;
    }
    const ipp_status_t status = cupsLastError();
    r.errorNumber = static_cast<int>(status > IPP_STATUS_OK_CONFLICTING ? status : IPP_STATUS_ERROR_INTERNAL);
    r.errorText = QString::fromUtf8(cupsLastErrorString());
    // Cancelled only after the error has been read, so the cancel request cannot replace the
    // reported status.
    cupsCancelJob2(http.get(), queue.constData(), job, 0);
    return r;
}

std::optional<QStringList> CupsPrinter::printerNames()
{
    Http http = connectTo(server_, timeoutMs_);
    if (!http)
        return std::nullopt;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    // A server without queues answers "not found".
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        return std::nullopt;
    QStringList names;
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance)
            names << QString::fromUtf8(dests[i].name);
    cupsFreeDests(count, dests);
    return names;
}

QString CupsPrinter::defaultPrinterName()
{
    Http http = connectTo(server_, timeoutMs_);
    if (!http)
        return {};
    const char* name = cupsGetDefault2(http.get());
    // Empty when the server is unreachable or has no default queue.
    return name ? QString::fromUtf8(name) : QString();
}

bool SendRawToPrinter(RawPrinter& printer, hv::Prompter& prompter, const QString& printerName,
                      const QString& documentName, const QByteArray& bytes)
{
    const RawJobResult r = printer.sendRaw(printerName, documentName, bytes);
    // Only the IPP status number is shown, not the error text; the caller learns only whether the
    // job was taken.
    if (!r.submitted)
        prompter.message(QStringLiteral("错误： %1").arg(r.errorNumber), hv::kTitleInfo, hv::Icon::None);
    return r.submitted;
}

} // namespace devices
