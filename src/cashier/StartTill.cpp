/*
 * Decides at launch whether the till may run, through one fixed sequence of steps that fills the
 * shared till context in CashierEnv. The sequence is: swap in and possibly launch the updater,
 * upgrade and open the local store, connect to the server and its account set, register the
 * machine, get consent for offline sales, log in, choose the store, exchange data with the server,
 * and finally read the machine row and the POS.ini settings. Each step that refuses shows its own
 * message and makes run() return false. The fixed store and the offline mode are passed on through
 * the values written to POS.ini. ExitRequest is the matching check when the program closes.
 */
#include "StartTill.h"

#include "IniFile.h"
#include "LocalStore.h"
#include "ServerOptions.h"
#include "ShippedFiles.h"
#include "Utils.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <exception>
#include <limits>

namespace cashier {

using hv::Icon;
using hv::kTitleError;
using hv::kTitleInfo;

namespace {

// Section names in POS.ini shared by the reads and writes below.
const QString kOptions = QStringLiteral("Options");
const QString kConnection = QStringLiteral("Connection");

void errorBox(hv::Prompter& p, const QString& text)
{
    hv::ShowMessageBox(p, text, hv::MessageKind::Error);
}

} // namespace

// A number counts as true when it is not zero, so "-1" and " 2 " are true and "0" is false. Any
// other text is true only if it is "true" in some letter case, so "yes" and an empty text are
// false.
bool SettingIsTrue(const QString& value)
{
    const QString v = value.trimmed();
    bool numeric = false;
    const int n = v.toInt(&numeric);
    if (numeric)
        return n != 0;
    return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The till fields are written as each setting is read, so a PointRate refusal still leaves the new
// digit in the till context. For example, Digit "3" gives 3, "abc" gives 2 and "5" is refused.
QString ReadTillSettings(const QString& iniPath, TillContext& till)
{
    constexpr int kIntMax = std::numeric_limits<int>::max();
    // Missing or no whole number: the defaults 2 and 1; out of range: refused.
    const QString digitText = hv::ReadSetting(iniPath, kOptions, QStringLiteral("Digit"));
    const hv::CheckedNumber digit = hv::ParseWhole(digitText, 0, 4);
    if (digit.error == hv::NumberError::OutOfRange)
        return QStringLiteral("设置 Digit（金额小数位数）为“%1”，必须在0到4之间！请改正后重新进入系统。").arg(digitText.trimmed());
    till.digit = digit.ok() ? static_cast<int>(digit.whole()) : 2;
    const QString rateText = hv::ReadSetting(iniPath, kOptions, QStringLiteral("PointRate"));
    const hv::CheckedNumber rate = hv::ParseWhole(rateText, 0, kIntMax);
    if (rate.error == hv::NumberError::OutOfRange)
        return QStringLiteral("设置 PointRate（积分单位金额）为“%1”，必须在0到%2之间！请改正后重新进入系统。")
            .arg(rateText.trimmed())
            .arg(kIntMax);
    till.pointRate = rate.ok() ? static_cast<int>(rate.whole()) : 1;
    // Each switch is on only when the raw setting equals hv::kYes exactly; it is not trimmed and
    // there is no default other than off.
    till.notPointSP = hv::ReadSetting(iniPath, kOptions, QStringLiteral("NotPointSP")) == hv::kYes;
    till.notPointLP = hv::ReadSetting(iniPath, kOptions, QStringLiteral("NotPointLP")) == hv::kYes;
    till.notPointIP = hv::ReadSetting(iniPath, kOptions, QStringLiteral("NotPointIP")) == hv::kYes;
    return {};
}

QString MachineCodeProblem(int machineId, const QString& machineCode)
{
    // The pattern is built once and is anchored, and it allows only ASCII letters and digits. For
    // example, "A01" fits, while "POS-1", an empty code or a 10-character code is refused.
    static const QRegularExpression fits(QStringLiteral("^[0-9A-Za-z]{1,%1}$").arg(kMachineCodeMaxLength));
    if (fits.match(machineCode).hasMatch())
        return {};
    return QStringLiteral("POS机（MachineId %1）的代码 MachineCode“%2”不能作为单号的开头，必须是1到%3位字母或数字！"
                          "请在后台改正后重新进入系统。")
        .arg(machineId)
        .arg(machineCode)
        .arg(kMachineCodeMaxLength);
}

TillStartup::TillStartup(CashierEnv& env, DialogHost& dialogs, StartupHooks hooks)
    : env_(env), dialogs_(dialogs), hooks_(std::move(hooks))
{
}

// Any std::exception thrown by the steps and not caught inside them is shown as a start failure
// and ends the start.
bool TillStartup::run()
{
    try {
        return runSteps();
    } catch (const std::exception& e) {
        errorBox(env_.prompter, QStringLiteral("启动失败！原因：") + hv::ErrorText(e));
    }
    return false;
}

// A waiting "AutoUpdate.new" replaces the old updater by delete-then-rename and gets the owner's
// execute bit. The updater is launched only if it exists and the updateCheck hook is set and
// reports a newer version. File failures throw, and runSteps catches them.
void TillStartup::replaceAndStartUpdater(bool* startedUpdater)
{
    const QString folder = env_.folder();
    const QString updater = folder + kUpdaterFile;
    if (QFile::exists(folder + kUpdaterNewFile)) {
        if (QFile::exists(updater) && !QFile::remove(updater))
            throw std::runtime_error(QStringLiteral("无法删除旧的升级程序").toStdString());
        if (!QFile::rename(folder + kUpdaterNewFile, updater))
            throw std::runtime_error(QStringLiteral("无法更名新的升级程序").toStdString());
        QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    }
    if (QFile::exists(updater) && hooks_.updateCheck && hooks_.updateCheck()) {
        const QString ini = folder + QStringLiteral("AutoUpdate.ini");
        // The updater is told to run once with an empty Action; if either value cannot be written,
        // the updater is not started.
        if (!hv::WriteSetting(ini, QStringLiteral("AutoUpdate"), QStringLiteral("UpdateType"), QStringLiteral("once"))
            || !hv::WriteSetting(ini, QStringLiteral("AutoUpdate"), QStringLiteral("Action"), QString()))
            throw std::runtime_error(QStringLiteral("无法写入 AutoUpdate.ini").toStdString());
        hv::RunElevated(updater);
        *startedUpdater = true;
    }
}

bool TillStartup::runSteps()
{
    hv::ServerLink& link = env_.link;
    hv::Prompter& prompter = env_.prompter;
    const QString folder = env_.folder();
    const QString ini = env_.iniPath();

    // Updater: replace, then start it instead of the till when a newer version exists.
    if (!hooks_.skipUpdaterAndUpgrade) {
        try {
            bool startedUpdater = false;
            replaceAndStartUpdater(&startedUpdater);
            // While the updater runs, the till itself must not start.
            if (startedUpdater)
                return false;
        } catch (const std::exception& e) {
            // A failed updater swap is only reported, and the start goes on with the store
            // upgrade.
            errorBox(prompter, QStringLiteral("升级软件出错！原因：") + hv::ErrorText(e));
        }

        // An empty result means the upgrade succeeded; a message is shown but the start continues.
        const QString upgrade = hv::store::UpgradeLocalStore(folder);
        if (!upgrade.isEmpty())
            errorBox(prompter, upgrade);
    }

    // The link stays offline until the server connection and the database switch both succeed;
    // every later branch tests isOnline().
    link.setOnline(false);
    hv::ConnectionSettings settings = link.readSettings();
    // Without a server name or login the connect dialog is shown, and cancelling it ends the
    // start. The settings are then read again so that what the dialog entered is used.
    if (settings.serverName.isEmpty() || settings.login.isEmpty()) {
        hv::ConnectDialogSession connect(link);
        if (!dialogs_.showConnect(connect))
            return false;
        settings = link.readSettings();
    }

    // The local store is opened before any server work, so offline sales have it even when the
    // connection fails.
    if (!openLocalStore())
        return false;

    TillContext& till = env_.till;
    // A failed connection is not a refusal, and the start carries on offline. The link first
    // connects to "msdb" and then switches to the account set's database.
    if (link.connectServer(settings.serverName, settings.login, QStringLiteral("msdb"), settings.password)) {
        const auto account = link.selectAccountSet();
        if (!account) {
            errorBox(prompter, QStringLiteral("无法取得帐套信息！"));
            return false;
        }
        const QString accountNotSaved = QStringLiteral("无法保存帐套信息到 POS.ini！");
        if (!hv::WriteSetting(ini, kConnection, QStringLiteral("DBName"), account->dbName)) {
            errorBox(prompter, accountNotSaved);
            return false;
        }
        link.setOnline(link.useDatabase(account->dbName));
        // The store of any earlier context is cleared. SeleStore is written as "-1" or "0" so that
        // a later offline start, which reads it at the store-choice step, knows the choice.
        till.storeId = 0;
        till.storeCode.clear();
        till.storeName.clear();
        if (!hv::WriteSetting(ini, kOptions, QStringLiteral("SeleStore"), account->seleStore ? QStringLiteral("-1") : QStringLiteral("0"))) {
            errorBox(prompter, accountNotSaved);
            return false;
        }
        // When the account set does not allow a store choice, the first POS store is taken at
        // once.
        if (!account->seleStore && !chooseFixedStore())
            return false;
    }

    const QString machineId = hv::ReadSetting(ini, kOptions, QStringLiteral("MachineId")).trimmed();
    // Offline, a stored MachineId alone counts as registered; online, the server must also have
    // the machine.
    bool registered = !machineId.isEmpty();
    if (registered && link.isOnline())
        registered = link.server()
                         .scalar(QStringLiteral("select count(*) from PosMachine where MachineId=:MachineId"),
                                 {{QStringLiteral("MachineId"), machineId.toInt()}})
                         .toInt() > 0;
    if (!registered) {
        // Registering needs the server, so an unregistered till cannot start offline.
        if (!link.isOnline()) {
            errorBox(prompter, QStringLiteral("无法连接到服务器,注册POS机失败！"));
            return false;
        }
        RegisterMachineSession registration(env_);
        if (!dialogs_.showRegister(registration))
            return false;
    }

    if (!link.isOnline()
        && !prompter.ask(QStringLiteral("无法连接到服务器！现在只能进入『断网销售』模式。 \r\n您想进入『断网销售』模式吗？"), kTitleInfo,
                         Icon::Question))
        return false;

    if (link.isOnline()) {
        const QDate serverDate = link.businessTime().date();
        // A different date on the server is only a notice, not a refusal.
        if (serverDate != link.clock().now().date())
            prompter.message(QStringLiteral("该收银机的日期与服务器的日期不相同！，请校对时间。"), QString(), Icon::Information);
    }

    LoginSession login(env_);
    if (!dialogs_.showLogin(login))
        return false;

    const QString seleStore = hv::ReadSetting(ini, kOptions, QStringLiteral("SeleStore")).trimmed();
    // An empty SeleStore means this till has never been configured online.
    if (seleStore.isEmpty()) {
        errorBox(prompter, QStringLiteral("无法进入『断网销售』模式，因为有些基本料还未下载到本地。\r\n请进入『连网销售』模式，系统会自动从服务器上下载基本资料并配置该POS机。"));
        return false;
    }
    // With SeleStore true, FixStoreId is looked up in the current database. A non-numeric id
    // leaves the store fields as they were, and an unknown id keeps the id with an empty code and
    // name. With SeleStore false, the first POS store is taken.
    if (SettingIsTrue(seleStore)) {
        bool ok = false;
        const int fixed = hv::ReadSetting(ini, kOptions, QStringLiteral("FixStoreId")).trimmed().toInt(&ok);
        if (ok) {
            till.storeId = fixed;
            QSqlQuery q = env_.current().exec(QStringLiteral("select Code, Name from B_Store where StoreId=:StoreId"),
                                              {{QStringLiteral("StoreId"), fixed}});
            const bool found = q.next();
            till.storeCode = found ? q.value(0).toString() : QString();
            till.storeName = found ? q.value(1).toString() : QString();
        }
    } else if (!chooseFixedStore()) {
        return false;
    }

    if (link.isOnline()) {
        // A failed download, or a missing download hook, is only a warning, and the start goes on.
        auto download = [&](bool full) {
            try {
                if (!hooks_.downloadMasterData)
                    throw std::runtime_error(QStringLiteral("本程序未提供下载功能").toStdString());
                hooks_.downloadMasterData(full);
            } catch (const std::exception& e) {
                hv::ShowMessageBox(prompter, QStringLiteral("下载数据失败！原因：") + hv::ErrorText(e), hv::MessageKind::Warning);
            }
        };
        // Server options are copied into POS.ini before the basic download runs; the full goods
        // download needs the cashier's consent.
        hv::CopyServerOptions(link.server(), ini);
        download(false);
        if (prompter.ask(QStringLiteral("是否从服务器下载货品资料到本地？"), kTitleInfo, Icon::Information))
            download(true);
        try {
            if (hooks_.uploadUnsentBills)
                hooks_.uploadUnsentBills();
        } catch (const std::exception& e) {
            // A failed upload of unsent bills is informational and does not stop the start.
            prompter.message(QStringLiteral("上传数据失败！原因：") + hv::ErrorText(e), kTitleInfo, Icon::Information);
        }
    }

    // The machine and its settings are read last, after the downloads, and any refusal here ends
    // the start.
    if (const QString refused = readMachineAndSettings(); !refused.isEmpty()) {
        errorBox(prompter, refused);
        return false;
    }
    // The bill counter is synced only online, while the first bill is opened in both modes when
    // the hook is set.
    if (link.isOnline() && hooks_.syncBillCounter)
        hooks_.syncBillCounter();
    if (hooks_.newBill)
        hooks_.newBill();
    return true;
}

bool TillStartup::openLocalStore()
{
    namespace store = hv::store;
    hv::ServerLink& link = env_.link;
    hv::Prompter& prompter = env_.prompter;
    const QString folder = env_.folder();
    const QString storePath = folder + store::kStoreFile;
    store::StoreCheck check;
    QString repairCause;
    try {
        // Puts the template in place when the store file is missing.
        store::EnsureStoreFromTemplate(folder);
        // Every start compacts the store, which checks the whole file first.
        // While TillSync runs the file cannot be replaced: the start then
        // checks the tables a till writes.
        check = hv::IsProcessRunning(store::kSyncProgram) ? store::CheckStoreAtStart(storePath)
                                                          : store::CompactLocalStore(storePath);
        // Without a table of the template a scan or a login would find nothing and say nothing.
        if (check.sound() || check.state == store::StoreState::Damaged) {
            const QStringList missing = store::MissingStoreTables(storePath, hv::ShippedFile(folder, store::kTemplateFile));
            if (!missing.isEmpty()) {
                repairCause = QStringLiteral("本地数据库缺少表 %1").arg(missing.join(QStringLiteral("、")));
                check = {store::StoreState::Damaged, repairCause};
            }
        }
        if (check.sound()) {
            link.setStore(store::OpenLocalStore(storePath));
            return true;
        }
    } catch (const store::StoreError& e) {
        // A thrown StoreError supplies its own check, and the repair cause stays empty in that
        // case.
        check = e.check();
    }
    switch (check.state) {
    case store::StoreState::Damaged:
        // The start ends even after a repair, so the cashier must start again.
        store::RepairLocalStore(folder, storePath, prompter, link.clock(), repairCause);
        break;
    case store::StoreState::Locked:
        errorBox(prompter, QStringLiteral("本地数据库正被其他程序使用，请稍后重新进入系统。原因：") + check.reason);
        break;
    default:
        // Nothing is set aside or replaced: the store may be whole.
        errorBox(prompter, QStringLiteral("本地数据库无法使用，系统没有做任何改动，请排除故障后重新进入系统。原因：") + check.reason);
        break;
    }
    return false;
}

bool TillStartup::chooseFixedStore()
{
    TillContext& till = env_.till;
    // The POS store with the lowest StoreId is taken; if there is none, the start is refused.
    QSqlQuery q = env_.current().exec(QStringLiteral("select StoreId, Code, Name from B_Store where IsPos=1 order by StoreId"));
    if (!q.next()) {
        errorBox(env_.prompter, QStringLiteral("没有设置POS机销售仓库！请在后台仓库资料中设置。"));
        return false;
    }
    till.storeId = q.value(0).toInt();
    till.storeCode = q.value(1).toString();
    till.storeName = q.value(2).toString();
    return true;
}

QString TillStartup::readMachineAndSettings()
{
    TillContext& till = env_.till;
    const QString idText = hv::ReadSetting(env_.iniPath(), kOptions, QStringLiteral("MachineId"));
    // MachineId must be a whole number from 1 to INT_MAX, so "0", "-3" or "abc" is refused with
    // the typed text shown.
    const hv::CheckedNumber id = hv::ParseWhole(idText, 1, std::numeric_limits<int>::max());
    if (!id.ok())
        return QStringLiteral("设置 MachineId（POS机号）为“%1”，不是有效的POS机号！请删除该设置并重新注册POS机。")
            .arg(idText.trimmed());
    till.machineId = static_cast<int>(id.whole());
    // The machine row is read from the current database; the till fields are filled as each check
    // passes.
    QSqlQuery q = env_.current().exec(QStringLiteral("select MachineCode, MachineName from PosMachine where MachineId=:MachineId"),
                                      {{QStringLiteral("MachineId"), till.machineId}});
    if (!q.next())
        return QStringLiteral("设置 MachineId（POS机号）为“%1”，但没有找到这台POS机！请删除该设置并重新注册POS机。")
            .arg(till.machineId);
    till.machineCode = q.value(0).toString();
    till.machineName = q.value(1).toString();
    if (const QString problem = MachineCodeProblem(till.machineId, till.machineCode); !problem.isEmpty())
        return problem;
    // The machine code is checked before the POS.ini options, so the first refusal found is the
    // one returned.
    return ReadTillSettings(env_.iniPath(), till);
}

// Once the cashier confirms the exit, it always returns true, whatever happens with the upload.
bool ExitRequest(CashierEnv& env, const StartupHooks& hooks)
{
    hv::Prompter& prompter = env.prompter;
    if (!prompter.ask(QStringLiteral("你真的要退出系统吗？"), QString(), Icon::Question))
        return false;
    int unsent = 0;
    try {
        unsent = hv::store::CountUnsentBills(env.link.store());
    } catch (const hv::DbError&) {
        // If the unsent bills cannot be counted, the program ends without offering the upload.
        return true;
    }
    if (unsent > 0 && prompter.ask(QStringLiteral("本机有单据未上传，您要上传到服务器吗？"), QString(), Icon::Question)) {
        // When offline, it first tries to switch to online sales. A failed switch or a missing
        // upload hook gives the same failure message as a failed upload.
        const bool online = env.link.isOnline() || env.link.switchSaleMode(true);
        if (online && hooks.uploadUnsentBills) {
            try {
                hooks.uploadUnsentBills();
            } catch (const std::exception&) {
                prompter.message(QStringLiteral("上传数据失败！"), kTitleInfo, Icon::Information);
            }
        } else {
            prompter.message(QStringLiteral("上传数据失败！"), kTitleInfo, Icon::Information);
        }
    }
    return true;
}

} // namespace cashier
