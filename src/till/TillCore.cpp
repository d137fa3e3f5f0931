/*
 * Builds the shared core of both counters, with each member constructed from the ones before it:
 * the clock, the link, the till context, the cashier environment, the IC debit, the engine, the
 * devices and the payment channels. Start-up and exit go through cashier::TillStartup and
 * cashier::ExitRequest, with hooks bound to this core. startBackground starts the keep-alive
 * timer, which restarts itself after each round. recoverAtStart deals with what an interrupted
 * sale left before the first bill is used. handleError is where top-level exceptions land, and
 * both it and the keep-alive report a sale-mode change through saleModeChanged only when that is
 * set.
 */
#include "TillCore.h"

#include "ChargedPayments.h"
#include "Download.h"
#include "Launch.h"
#include "OpenTrades.h"
#include "UpdateCheck.h"
#include "Upload.h"
#include "Utils.h"

#include <QCoreApplication>

namespace till {

// link_ takes clock_, and env_ takes link_ and till_, so the declaration order of the members in
// the header is what makes these references point at constructed objects.
TillCore::TillCore(const QString& programFolder, hv::Prompter& prompter, Counter counter, QObject* parent)
    : QObject(parent),
      counter_(counter),
      folder_(programFolder),
      prompter_(prompter),
      link_(programFolder, prompter, clock_),
      env_{link_, prompter, till_},
      icDebit_(env_),
      engine_(env_, icDebit_),
      display_(link_.iniPath()),
      devices_{display_, printer_, {}},
      channels_{tenders::LoadPaymentAccounts(programFolder), programFolder, control_}
{
    // The interval is set here, but the timer only runs once startBackground starts it.
    keepAlive_.setInterval(hv::kKeepAliveIntervalMs);
    connect(&keepAlive_, &QTimer::timeout, this, &TillCore::keepAliveTick);
}

TillCore::~TillCore()
{
    keepAlive_.stop();
}

cashier::StartupHooks TillCore::startupHooks()
{
    cashier::StartupHooks hooks;
    // till_.storeId is read when the hook runs, not when it is built, so the download uses the
    // store that start-up has filled in by then.
    hooks.downloadMasterData = [this](bool full) { exchange::DownloadMasterData(link_, prompter_, till_.storeId, full); };
    hooks.syncBillCounter = [this] { engine_.syncBillCounter(); };
    hooks.newBill = [this] {
        engine_.newBill();
        engine_.clearLines();
    };
    hooks.uploadUnsentBills = [this] { uploadUnsentBills(); };
    // Only the cashier till checks for updates; the kiosk is told to skip both the updater and the
    // upgrade.
    if (counter_ == Counter::Cashier)
        hooks.updateCheck = [this] { return exchange::UpdateCheck(link_, prompter_); };
    else
        hooks.skipUpdaterAndUpgrade = true;
    return hooks;
}

bool TillCore::start(cashier::DialogHost& dialogs)
{
    cashier::TillStartup startup(env_, dialogs, startupHooks());
    return startup.run();
}

bool TillCore::exitRequest()
{
    return cashier::ExitRequest(env_, startupHooks());
}

void TillCore::uploadUnsentBills()
{
    exchange::UploadUnsentBills(env_);
}

void TillCore::startBackground()
{
    tillsync::StartBeside(QCoreApplication::applicationDirPath(), folder_);
    keepAlive_.start();
}

QStringList TillCore::recoverAtStart()
{
    // The IC journal tells the person itself what it gave back or cannot settle.
    tenders::FinishIcDebits(env_);
    QStringList told;
    // Only a DbError from reading the trades is caught here: it becomes one message, and the link
    // may go offline. Any other exception leaves recoverAtStart.
    try {
        const tenders::OpenTrades trades(link_.store(), link_.clock());
        if (!trades.openTrades().isEmpty() || !trades.unsavedCharges().isEmpty())
            told = tenders::SettleAndCompletePayments(engine_, devices_, channels_);
    } catch (const hv::DbError& e) {
        told << kTradesUnreadablePrefix + e.text();
        link_.goOfflineIfLost(e);
    }
    for (const QString& text : told)
        hv::ShowMessageBox(prompter_, text, hv::MessageKind::Warning);
    // The open bill shows the number it will be saved under, past the numbers the trades used.
    if (!told.isEmpty() && engine_.bill().lineCount() == 0) {
        // A failure to open the new bill goes to the one top-level handler and does not cancel the
        // recovery's result.
        try {
            engine_.newBill();
        } catch (const std::exception& e) {
            handleError(e);
        }
    }
    return told;
}

void TillCore::keepAliveTick()
{
    // Stopping during the round and starting again at its end makes the next interval count from
    // when this round finished.
    keepAlive_.stop();
    // The kiosk uses keepAliveAlways and the cashier till uses keepAliveTick; the screen is told
    // only when the call reports a change.
    const bool changed = counter_ == Counter::Kiosk ? link_.keepAliveAlways() : link_.keepAliveTick();
    if (changed && saleModeChanged)
        saleModeChanged();
    keepAlive_.start();
}

void TillCore::handleError(const std::exception& error)
{
    const QString text = hv::ErrorText(error);
    // The result is null for any error that is not a DbError, so only database errors can reach
    // the link's own handling.
    const auto* db = dynamic_cast<const hv::DbError*>(&error);
    if (counter_ == Counter::Cashier) {
        // When the link takes the DbError as its own, only the screen is refreshed and nothing is
        // logged.
        if (db && link_.handleTopLevelError(*db)) {
            if (saleModeChanged)
                saleModeChanged();
            return;
        }
        // Not shown to the cashier, but never lost.
        hv::AppendErrorLog(folder_, text);
        return;
    }
    // A shopper cannot act on an error: it is logged, and a lost back office
    // is reopened or left to the keep-alive, with one line to scan again.
    hv::AppendErrorLog(folder_, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MMdd hh:mm:ss ")) + text);
    // Only a DbError flagged as a lost connection, or an error whose text contains "connect" in
    // any letter case, goes on to the reconnect; everything else stops at the log.
    if (!(db && db->connectionLost()) && !text.toLower().contains(QStringLiteral("connect")))
        return;
    link_.reconnectServer();
    // If the till is still marked online but the server did not open, it is switched to offline
    // selling and the screen is told.
    if (link_.isOnline() && !link_.server().isOpen()) {
        link_.setOnline(false);
        if (saleModeChanged)
            saleModeChanged();
    }
    // The shopper sees this message after every connection-type error, even when the reconnect
    // succeeded.
    hv::ShowMessageBox(prompter_, kLinkLostText, hv::MessageKind::Error);
}

} // namespace till
