#pragma once
#include "CashierEnv.h"
#include "Sessions.h"

#include <QString>
#include <functional>

namespace cashier {

// Work of other subsystems that the start-up and the exit call. An empty hook
// means the feature is not provided by this build: it is reported, never
// pretended.
struct StartupHooks {
    // Whether the update server offers a newer version.
    std::function<bool()> updateCheck;
    // The master-data download, basic (false) or full (true); throws on error.
    std::function<void(bool full)> downloadMasterData;
    // Sends the unsent bills of the local store; shows its own messages.
    std::function<void()> uploadUnsentBills;
    // Bill counter and first bill of the sale engine.
    std::function<void()> syncBillCounter;
    std::function<void()> newBill;
    // The self-service checkout starts without the updater and the store upgrade.
    bool skipUpdaterAndUpgrade = false;
};

inline const QString kUpdaterFile = QStringLiteral("AutoUpdate");
inline const QString kUpdaterNewFile = QStringLiteral("AutoUpdate.new");

// Decides, in its fixed order of steps, whether the till may run; fills the
// till context on the way. Returns false when the program must end.
class TillStartup {
public:
    TillStartup(CashierEnv& env, DialogHost& dialogs, StartupHooks hooks);
    bool run();

private:
    bool runSteps();
    void replaceAndStartUpdater(bool* startedUpdater);
    // Puts the template in place when the store is missing, checks and
    // compacts it, opens it; repairs a damaged one. False ends the start.
    bool openLocalStore();
    bool chooseFixedStore();
    // Empty when the till and its settings are sound, otherwise the refusal.
    QString readMachineAndSettings();

    CashierEnv& env_;
    DialogHost& dialogs_;
    StartupHooks hooks_;
};

// Digit, PointRate and the NotPoint switches of POS.ini into the till
// context. Empty when they are sound; otherwise the refusal, which names the
// setting (Digit outside 0 to 4, a negative PointRate).
QString ReadTillSettings(const QString& iniPath, TillContext& till);

// The longest till code that leads a bill number: a WeChat Pay trade number
// (at most 32 characters) is the 10-digit sub-merchant number, "-" and the
// bill number, which is the code, the day (8 digits) and the counter (4).
inline constexpr int kMachineCodeMaxLength = 9;
// Empty when the till code can lead its bill numbers (1 to 9 letters or
// digits), otherwise the refusal.
QString MachineCodeProblem(int machineId, const QString& machineCode);

// "-1" (and the other true texts) means yes.
bool SettingIsTrue(const QString& value);

// The exit request: true when the program may end. Offers to upload unsent bills first.
bool ExitRequest(CashierEnv& env, const StartupHooks& hooks);

} // namespace cashier
