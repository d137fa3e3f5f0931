/*
 * Holds the rules of the self-service payment screen around an OnlinePaySession. Scanner
 * characters collect in a KeystrokeBuffer, and Enter charges the code. A failed charge offers
 * queries, and when the queries run out the trade is renumbered. Each charge or query runs under
 * busy_, which blocks further input and closing. accepting_, queryShown_ and instructionShown_
 * tell the view what to show, and countdown_ drives tick. saveCharged sets paid_, plays the sound
 * and may print. closed() spends the bill number of an unpaid attempt.
 */
#include "KioskPayment.h"

#include "IniFile.h"

namespace kiosk {

KioskPayment::KioskPayment(cashier::SaleEngine& engine, tenders::TillDevices& devices,
                           tenders::PaymentChannels& channels, std::function<void(const QString&)> play)
    : engine_(engine),
      devices_(devices),
      session_(std::make_unique<tenders::OnlinePaySession>(engine, devices, channels)),
      play_(std::move(play))
{
    session_->setAlipayFlaggedGoodsOnly(true);
}

QString KioskPayment::amountText() const
{
    // %-7.2f left-aligns in seven columns, so 12.5 gives "应付金额：￥12.50  ".
    return QString::asprintf("应付金额：￥%-7.2f", engine_.bill().header().realAmount.toDouble());
}

void KioskPayment::type(QChar c)
{
    // Characters that arrive while busy or not accepting are discarded, but they still restart the
    // countdown below.
    if (!busy_ && accepting_) {
        if (const std::optional<QString> code = buffer_.type(c))
            run(true, *code);
    }
    // The timer restarts at 60 s while unpaid, and at 5 s once paid.
    countdown_ = paid_ ? kPaidSeconds : kPaySeconds;
}

void KioskPayment::enter()
{
    type(u'\r');
}

void KioskPayment::query()
{
    // A query runs only while its button is shown.
    if (!queryShown_)
        return;
    status_.clear();
    countdown_ = kPaySeconds;
    run(false, {});
}

void KioskPayment::run(bool charge, const QString& code)
{
    if (busy_ || (charge && !accepting_))
        return;
    queryShown_ = false;
    busy_ = true;
    accepting_ = false;
    // Done's destructor runs on every return below. It clears busy_ and restarts the countdown, so
    // no early return leaves the screen locked.
    struct Done {
        KioskPayment& p;
        ~Done()
        {
            p.busy_ = false;
            p.countdown_ = p.paid_ ? kPaidSeconds : kPaySeconds;
        }
    } done{*this};
    status_ = kPayBusy;
    if (charge)
        kind_ = tenders::PaymentCodeKind(code);
    if (!kind_) {
        status_ = kPayUnknownCode;
        accepting_ = true;
        instructionShown_ = true;
        return;
    }
    tenders::PaymentOutcome out;
    if (charge) {
        out = session_->chargeCode(*kind_, code);
    } else {
        // Trace: a failed charge leaves 3 queries. Each failed query then decrements the count (2,
        // 1, 0), and only the third one reaches the renumbering below.
        --queriesLeft_;
        out = session_->queryTrade();
    }
    error_ = out.message;
    if (out.succeeded()) {
        status_ = kPaySaving;
        if (saveCharged(out))
            return;
        status_ = kPaySaveFailed;
        // The platform charged the customer, so the query button is offered to retry the save
        // rather than asking for a new code.
        queryShown_ = true;
        instructionShown_ = false;
        return;
    }
    if (queriesLeft_ > 0) {
        status_ = kPayFailedQuery;
        queryShown_ = true;
        instructionShown_ = false;
        return;
    }
    // The trade is given up only when its platform reversed it or never saw it paid.
    const tenders::PaymentOutcome last = session_->renumberTrade();
    if (last.succeeded()) {
        error_.clear();
        status_ = kPaySaving;
        if (saveCharged(last))
            return;
        status_ = kPaySaveFailed;
        queryShown_ = true;
        instructionShown_ = false;
        return;
    }
    if (last.result != tenders::PayResult::Renumber) {
        error_ = last.message;
        status_ = kPayFailedQuery;
        // Neither charged nor renumbered: one more query is granted before renumbering is tried
        // again.
        queriesLeft_ = 1;
        queryShown_ = true;
        instructionShown_ = false;
        return;
    }
    // Renumbered: a fresh code is accepted and the full set of queries returns.
    status_ = kPayFailedAgain;
    queryShown_ = false;
    accepting_ = true;
    instructionShown_ = true;
    queriesLeft_ = kQueries;
}

bool KioskPayment::saveCharged(const tenders::PaymentOutcome& out)
{
    const hv::Money due = engine_.bill().header().realAmount;
    // The save is attempted a second time with the same trade before the charge is reported
    // unsaved.
    if (!session_->saveCharged(out.tradeId, due, hv::Money()) && !session_->saveCharged(out.tradeId, due, hv::Money()))
        return false;
    paid_ = true;
    if (play_)
        play_(kPayOkSound);
    if (print_)
        PrintOpenBill(engine_, devices_.printer);
    return true;
}

bool KioskPayment::tick()
{
    if (busy_)
        return false;
    // While busy, tick returns false whatever the count, so the screen stays open during a charge
    // or query.
    if (countdown_ < 1)
        return true;
    --countdown_;
    return false;
}

void KioskPayment::closed()
{
    // closed_ ensures a repeated close spends the bill number only once.
    if (closed_)
        return;
    closed_ = true;
    if (!paid_)
        engine_.nextBillNo(true); // the next attempt takes a fresh number
}

} // namespace kiosk
