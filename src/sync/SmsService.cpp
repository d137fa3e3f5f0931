/*
 * Sends one queued member text message per tick. nextBill walks a cached list of bills read from
 * the back office over a kept connection, and rereads it on a new connection once the cursor
 * passes its end. tick loads the message settings when needed, builds and sends the message, and
 * marks the bill sent over a short-lived connection only when the gateway's answer is empty. The
 * queue, cursor, settings and server connection persist in the object between ticks.
 */
#include "SmsService.h"

#include "Delivery.h"
#include "Utils.h"

#include <QCoreApplication>

namespace tillsync {

namespace {

// One clock, built on first use, shared by every connection this service opens.
const hv::Clock& LocalClock()
{
    static const hv::Clock clock;
    return clock;
}

} // namespace

SmsService::SmsService(QString programFolder, QString libraryFolder)
    : folder_(hv::WithSlash(std::move(programFolder))),
      libraryFolder_(libraryFolder.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(libraryFolder))
{
}

SmsService::~SmsService()
{
    server_.close();
}

void SmsService::setTimeouts(int formPostMs, int queryMs)
{
    timeouts_ = std::make_pair(formPostMs, queryMs);
}

hv::Db SmsService::connect(const char* role) const
{
    // Each role gets its own unique connection name, so the kept server connection can coexist
    // with the short-lived options and marking connections.
    return OpenBackOffice(folder_, LocalClock(), UniqueConnectionName(role));
}

std::optional<SmsBill> SmsService::nextBill(Result& result)
{
    if (cursor_ >= queue_.size()) {
        // The last queue is walked: read it again on a fresh connection.
        queue_.clear();
        cursor_ = 0;
        // The old connection is closed and replaced by an empty one before reopening, so a
        // throwing connect leaves no stale handle in server_.
        server_.close();
        server_ = hv::Db();
        try {
            server_ = connect("connServer");
            queue_ = QueuedSmsBills(server_, SmsMachineId(folder_ + QStringLiteral("POS.ini")));
        } catch (const hv::DbError& e) {
            result.answer = e.text();
            return std::nullopt;
        }
    }
    // A fresh read can itself be empty; the tick then ends as NoBill with an empty answer.
    if (cursor_ >= queue_.size())
        return std::nullopt;
    return queue_[cursor_++];
}

SmsService::Result SmsService::tick()
{
    Result result;
    const std::optional<SmsBill> bill = nextBill(result);
    if (!bill)
        return result;
    result.billNo = bill->billNo;
    try {
        // Settings are read only when none are held or the held template is empty, so a filled
        // template is kept for all later ticks.
        if (!settings_ || settings_->content.isEmpty()) {
            hv::Db options = connect("connOptions");
            settings_ = LoadSmsSettings(options);
            options.close();
        }
    } catch (const hv::DbError& e) {
        // Dropping the settings makes the next tick with a bill try to read them again.
        settings_.reset();
        result.outcome = Outcome::Refused;
        result.answer = e.text();
        return result;
    }
    if (settings_->content.isEmpty()) {
        result.outcome = Outcome::NoTemplate;
        return result;
    }
    SmsGateways gateways = ReadSmsGateways(folder_ + QStringLiteral("POS.ini"), libraryFolder_);
    if (timeouts_) {
        gateways.formPostTimeoutMs = timeouts_->first;
        gateways.queryTimeoutMs = timeouts_->second;
    }
    result.text = SmsText(*settings_, *bill);
    const SmsMessage message{settings_->account, settings_->userName, settings_->password,
                             SmsNumbers(bill->holderTel), result.text, QString()};
    result.answer = SendSms(settings_->serverName, gateways, message);
    // Refused is preset so that both a gateway refusal (non-empty answer) and a failed mark report
    // it; only a completed mark turns it into Sent.
    result.outcome = Outcome::Refused;
    if (!result.answer.isEmpty())
        return result;
    try {
        hv::Db marking = connect("connMark");
        MarkSmsSent(marking, bill->billNo);
        marking.close();
        result.outcome = Outcome::Sent;
    } catch (const hv::DbError& e) {
        // Sent but not marked: the member may get this message once more.
        result.answer = e.text();
    }
    return result;
}

} // namespace tillsync
