/*
 * Runs the cashier's input line. It turns keys into hot-key commands, matches the typed text
 * against a fixed command table, and hands any other text to SaleEngine as a goods code, together
 * with the quantity, price and discount held in the side fields. screen_ holds what the view
 * shows, and focus_ decides whether keys go to the line, a side field or the bill grid; the finish
 * methods and closeGrid hand focus back to the line. A table command passes the offline check,
 * then the right check, then its handler, and then commandTail unless its row says the handler
 * shows the screen itself.
 */
#include "InputLine.h"

#include "BillBrowser.h"
#include "BillModel.h"
#include "IniFile.h"
#include "LocalStore.h"
#include "NumberFields.h"
#include "StartTill.h"
#include "TillLookups.h"
#include "Utils.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <limits>
#include <optional>

namespace cashier {

namespace {

// The settings-file section for every setting read or written here.
const QString kOptions = QStringLiteral("Options");
// The discount field shows this text whenever no discount is in force.
const QString kFullPercentText = kFullPercent.toShortText();

// An empty card number means no member and gives an empty label; otherwise the label is the card
// number, two spaces and the holder's name.
QString MemberLabel(const CurrentMember& m)
{
    return m.cardNo.isEmpty() ? QString() : m.cardNo + QStringLiteral("  ") + m.holderName;
}

// Nonzero only for the three arrow SysKeys; callers treat 0 as an ordinary command. There is no
// Left SysKey here, so only the real Left key reaches the Amount column.
int ArrowOfSysKey(const QString& sysKey)
{
    if (sysKey == kSysUp)
        return kVkUp;
    if (sysKey == kSysRight)
        return kVkRight;
    if (sysKey == kSysDown)
        return kVkDown;
    return 0;
}

} // namespace

// Only references are kept, so the engine, dialog host and services must outlive the input line.
InputLine::InputLine(SaleEngine& engine, DialogHost& dialogs, CommandServices& services)
    : engine_(engine), dialogs_(dialogs), services_(services)
{
}

// --- screen -----------------------------------------------------------------

void InputLine::showStart()
{
    // Sets the screen up for a new session: focus on the line, line counter 1, no discount,
    // quantity 1, no last-sale amounts, and the header's amount when a header exists, else 0.
    focus_ = TillFocus::Line;
    gridColumn_ = -1;
    engine_.setLineCounter(1);
    engine_.clearDiscountState();
    screen_.line.clear();
    screen_.quantity = QStringLiteral("1");
    screen_.price.clear();
    screen_.discount = kFullPercentText;
    screen_.caption = hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("WindowTitle"));
    screen_.showSaleMode(env().link.isOnline());
    screen_.store = env().till.storeName;
    screen_.lastDue = screen_.lastPaid = screen_.lastChange = hv::Money();
    screen_.totalQuantity = QStringLiteral("0.00");
    // %7.2f right-aligns in seven characters, so 12.5 shows as "  12.50".
    screen_.amount = hv::Format("%7.2f", engine_.bill().hasHeader() ? engine_.bill().header().amount.toDouble() : 0.0);
    showNewBillLabels();
}

// Fills the bill and till labels. The member, salesman and team labels start empty for each new
// bill.
void InputLine::showNewBillLabels()
{
    screen_.billNo = engine_.bill().hasHeader() ? engine_.bill().header().billNo : QString();
    screen_.cashier = env().till.operatorCode;
    screen_.machine = env().till.machineName;
    screen_.shift = env().till.className;
    screen_.member.clear();
    screen_.salesman.clear();
    screen_.teamNo.clear();
}

void InputLine::tell(const QString& text, const QString& title, hv::Icon icon)
{
    env().prompter.message(text, title, icon);
}

bool InputLine::right(Right id)
{
    return CheckRight(env(), dialogs_, id);
}

bool InputLine::rightOrTell(Right id)
{
    if (right(id))
        return true;
    tell(kNoRight);
    return false;
}

// When a header exists, its amount wins over the summed line amounts; the quantity always comes
// from the summed lines.
void InputLine::showTotals()
{
    const BillTotals t = engine_.computeBillTotals();
    screen_.totalQuantity = hv::GeneralText(t.quantity);
    screen_.amount = hv::Format("%7.2f", (engine_.bill().hasHeader() ? engine_.bill().header().amount : t.amount).toDouble());
}

void InputLine::commandTail()
{
    // Runs after most commands. The customer display and the second screen are fed only when the
    // bill has a header: the display only when ClientDisplay equals hv::kPresent, the second
    // screen only when there are at least two screens.
    showTotals();
    screen_.line.clear();
    screen_.showSaleMode(env().link.isOnline());
    if (!engine_.bill().hasHeader())
        return;
    const BillHeader& h = engine_.bill().header();
    if (hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("ClientDisplay")) == hv::kPresent)
        services_.showTotalOnDisplay(h.realAmount);
    if (screens_ >= 2)
        services_.showOnCustomerScreen(h.amount);
}

// --- keys of the input line ---------------------------------------------------

KeyResult InputLine::keyPress(QChar c)
{
    // Keys reach the line only while it has focus; otherwise the key is left to its default
    // handling.
    if (focus_ != TillFocus::Line)
        return KeyResult::Default;
    // With text on the line, the line and the typed key form a two-key hot key. restoreDefaults
    // stores the SysKey as the first key and "Enter" as the second, so typing "4/" and Enter finds
    // the row whose SysKey is "4/" and runs it. An arrow SysKey instead clears the line and opens
    // the grid.
    const QString text = screen_.line.trimmed();
    if (!text.isEmpty()) {
        if (const auto sysKey = FindHotKey(env().link.store(), text, TypedKeyName(c))) {
            if (const int arrow = ArrowOfSysKey(*sysKey)) {
                screen_.line.clear();
                openGrid(arrow);
            } else {
                screen_.line = *sysKey;
                dispatch();
            }
            return KeyResult::Consumed;
        }
    }
    // Enter with no matching hot key runs the line as typed.
    if (c == u'\r' || c == u'\n') {
        dispatch();
        return KeyResult::Consumed;
    }
    return KeyResult::Default;
}

KeyResult InputLine::keyDown(const KeyStroke& key)
{
    if (focus_ != TillFocus::Line)
        return KeyResult::Default;
    int code = key.code;
    // Hot keys on an empty line. A key pressed with exactly one of Shift, Ctrl or Alt, and not
    // itself that modifier, looks up (modifier, name): Ctrl+D gives ("Ctrl", "d"). Any other key
    // looks up (name, empty): F5 gives ("F5", ""). Keys KeyName cannot name are not looked up.
    if (screen_.line.isEmpty()) {
        const QString name = KeyName(code);
        QString first = name;
        QString second;
        if (key.shift && !key.ctrl && !key.alt && code != kVkShift) {
            first = kKeyShift;
            second = name;
        } else if (key.ctrl && !key.shift && !key.alt && code != kVkControl) {
            first = kKeyCtrl;
            second = name;
        } else if (key.alt && !key.shift && !key.ctrl && code != kVkAlt) {
            first = kKeyAlt;
            second = name;
        }
        if (!name.isEmpty()) {
            if (const auto sysKey = FindHotKey(env().link.store(), first, second)) {
                // An arrow SysKey carries on as that arrow's code, so it opens the grid below just
                // as the real key does.
                if (const int arrow = ArrowOfSysKey(*sysKey)) {
                    code = arrow;
                } else {
                    screen_.line = *sysKey;
                    dispatch();
                    return KeyResult::Consumed;
                }
            }
        }
    }
    // Real or mapped arrows open the grid only when the bill has lines; otherwise the key goes to
    // its default handling.
    if (code >= kVkLeft && code <= kVkDown && engine_.bill().lineCount() > 0) {
        openGrid(code);
        return KeyResult::Consumed;
    }
    return KeyResult::Default;
}

void InputLine::dispatch()
{
    run(screen_.line);
}

// The untrimmed text stays on the line while the trimmed text is matched. The command table comes
// first, and goods entry runs only when runCommand declines the text; a blank line only runs the
// tail.
void InputLine::run(const QString& typed)
{
    const QString text = typed.trimmed();
    screen_.line = typed;
    if (text.isEmpty()) {
        commandTail();
        return;
    }
    if (!runCommand(text))
        enterGoods(text);
}

void InputLine::enterGoods(const QString& text)
{
    // The side fields hold what their Enter accepted; anything else is refused
    // here as it would be there, and the text stays on the line.
    hv::Prompter* prompter = &env().prompter;
    // A blank price field reads as zero. A value ReadNumber rejects gives nullopt, which clears
    // the field and keeps the text on the line for another Enter.
    std::optional<hv::Money> price = hv::Money();
    if (!screen_.price.trimmed().isEmpty())
        price = hv::ReadNumber(prompter, kPriceField, screen_.price);
    if (!price) {
        screen_.price.clear();
        screen_.line = text;
        return;
    }
    const auto quantity = hv::ReadNumber(prompter, kQuantityField, screen_.quantity);
    // A zero quantity is told; one that ReadNumber rejects is not told here. Either way the field
    // goes back to 1.
    if (!quantity || quantity->isZero()) {
        if (quantity)
            tell(kZeroQuantityText);
        screen_.quantity = QStringLiteral("1");
        screen_.line = text;
        return;
    }
    // The field may also hold a member's rate, which the goods' own discount limits.
    hv::NumberField discountField = kDiscountField;
    // Widened to 0 up to hv::kNumberLimit for this read only; finishDiscount still uses
    // kDiscountField's own range.
    discountField.lowest = hv::Money();
    discountField.highest = hv::kNumberLimit;
    const auto discount = hv::ReadNumber(prompter, discountField, screen_.discount);
    if (!discount) {
        screen_.discount = kFullPercentText;
        screen_.line = text;
        return;
    }

    const EntryResult result = engine_.enterGoods(text, *discount, quantity->toDouble(), price->toDouble());

    // A whole-bill discount stays shown for the next line; any other state puts full percent back.
    if (engine_.discountState() != DiscountState::WholeBill)
        screen_.discount = kFullPercentText;
    screen_.quantity = QStringLiteral("1");
    screen_.price.clear();
    commandTail();
    // commandTail has emptied the line, so the text is put back after it.
    if (result == EntryResult::Stopped)
        screen_.line = text; // a scale label that gives nothing stays for correction
}

// --- the command table --------------------------------------------------------

// One command of the input line. In order: offline a command that needs the
// back office tells its message; a right the operator lacks is refused as the
// row says; then the handler runs, and the common tail when the row says so.
// A refused command runs the tail, except one whose text goes on to the goods lookup.
struct InputLine::Command {
    // Compared with the whole trimmed line, so "4/" matches only "4/" exactly.
    QStringView text;
    std::optional<Right> right;
    // Used only when right is set and the operator lacks it.
    Refusal refusal;
    QStringView offline; // set: online only, and this is told offline
    bool tail;           // false: the handler shows the screen itself
    Handler run;
};

namespace {

using R = Right;
constexpr auto Told = InputLine::Refusal::Told;
constexpr auto Silent = InputLine::Refusal::Silent;
constexpr auto Lookup = InputLine::Refusal::GoodsLookup;
constexpr std::optional<Right> None;
constexpr QStringView Anytime;
constexpr bool Tail = true; // the common tail follows the handler
constexpr bool Own = false; // the handler shows the screen itself
constexpr QStringView kOnlyOnline = u"该功能只有在连网销售模式才有效！";
constexpr QStringView kUploadOnline = u"上传数据要在『连网销售』模式下进行！请切换到『连网销售』模式。";
constexpr QStringView kDownloadOnline = u"下载货品资料要在『连网销售』模式下进行！请切换到『连网销售』模式。";
constexpr QStringView kStockOnline = u"在断网销售模式不能查看库存！";

} // namespace

// A linear search of a table built once; the first row with equal text wins, and the returned
// pointer stays valid for the program's life. "60/" to "62/" share one handler that reads the
// command text, as "32/", "52/" and "58/" share other.
const InputLine::Command* InputLine::findCommand(const QString& text)
{
    using L = InputLine;
    // "1/", "9/" and "35/" check their right inside, after what they check first.
    static const Command commands[] = {
        {u"+",   None,                   Told,   Anytime,         Own,  &L::settle},
        {u"10/", R::DeleteBill,          Told,   Anytime,         Own,  &L::deleteBill},
        {u"60/", None,                   Told,   Anytime,         Own,  &L::onlinePayment},
        {u"61/", R::Return,              Lookup, Anytime,         Own,  &L::onlinePayment},
        {u"62/", None,                   Told,   Anytime,         Own,  &L::onlinePayment},
        {u"/",   R::Discount,            Told,   Anytime,         Tail, &L::singleLineDiscount},
        {u"*",   R::EnterPrice,          Told,   Anytime,         Tail, &L::priceField},
        {u"-",   None,                   Told,   Anytime,         Tail, &L::quantityField},
        {u".",   R::DeleteLine,          Told,   Anytime,         Tail, &L::deleteLine},
        {u"1/",  None,                   Told,   Anytime,         Tail, &L::chooseStore},
        {u"4/",  None,                   Told,   Anytime,         Tail, &L::holdBill},
        {u"5/",  None,                   Told,   Anytime,         Tail, &L::recallBill},
        {u"6/",  None,                   Told,   Anytime,         Tail, &L::member},
        {u"7/",  None,                   Told,   Anytime,         Tail, &L::lock},
        {u"8/",  R::Discount,            Silent, Anytime,         Tail, &L::wholeBillDiscount},
        {u"9/",  None,                   Told,   Anytime,         Tail, &L::changeQuantity},
        {u"11/", None,                   Told,   Anytime,         Tail, &L::switchSaleMode},
        {u"12/", None,                   Told,   kUploadOnline,   Tail, &L::upload},
        {u"13/", None,                   Told,   kDownloadOnline, Tail, &L::download},
        {u"14/", R::OpenDrawer,          Told,   Anytime,         Tail, &L::openDrawer},
        {u"15/", R::Settings,            Told,   Anytime,         Tail, &L::settings},
        {u"16/", None,                   Told,   Anytime,         Own,  &L::closeWindow},
        {u"17/", R::ChangePassword,      Told,   Anytime,         Tail, &L::changePassword},
        {u"18/", None,                   Told,   Anytime,         Tail, &L::designReceiptTemplate},
        {u"19/", None,                   Told,   Anytime,         Tail, &L::hotKeyEditor},
        {u"20/", None,                   Told,   Anytime,         Tail, &L::redisplay},
        {u"31/", None,                   Told,   Anytime,         Tail, &L::calculator},
        {u"32/", None,                   Told,   Anytime,         Tail, &L::other},
        {u"33/", None,                   Told,   Anytime,         Tail, &L::chooseSalesman},
        {u"34/", R::TakingsTotal,        Told,   kOnlyOnline,     Tail, &L::dayTakings},
        {u"35/", None,                   Told,   Anytime,         Tail, &L::makeGift},
        {u"36/", R::TakingsStatistics,   Told,   Anytime,         Tail, &L::takingsStatistics},
        {u"37/", R::BillBrowser,         Told,   Anytime,         Tail, &L::browseBills},
        {u"38/", R::StockQuery,          Told,   kStockOnline,    Tail, &L::queryStock},
        {u"39/", R::ClearHeldBills,      Told,   Anytime,         Tail, &L::clearHeldBills},
        {u"40/", None,                   Told,   Anytime,         Tail, &L::tourTeam},
        {u"41/", None,                   Told,   Anytime,         Tail, &L::listPriceTotal},
        {u"50/", R::BillBrowser,         Told,   Anytime,         Tail, &L::salesDetail},
        {u"52/", R::TakingsTotal,        Told,   Anytime,         Tail, &L::other},
        {u"58/", None,                   Told,   Anytime,         Tail, &L::other},
        {u"70/", None,                   Told,   Anytime,         Tail, &L::openScale},
        {u"90/", None,                   Told,   Anytime,         Tail, &L::clearSentBills},
    };
    for (const Command& c : commands)
        if (c.text == text)
            return &c;
    return nullptr;
}

// Returns false only for text no row has, or for a GoodsLookup refusal: without the Return right,
// "61/" is looked up as a goods code. The offline check comes before the right check, so offline
// "12/" tells kUploadOnline whatever the operator's rights. A Silent refusal, such as "8/" without
// Discount, tells nothing but still runs the tail.
bool InputLine::runCommand(const QString& text)
{
    const Command* command = findCommand(text);
    if (!command)
        return false;
    if (!command->offline.isEmpty() && !env().link.isOnline()) {
        tell(command->offline.toString());
    } else if (command->right && !right(*command->right)) {
        if (command->refusal == Refusal::GoodsLookup)
            return false; // goes on to the goods lookup like any other text
        if (command->refusal == Refusal::Told)
            tell(kNoRight);
    } else {
        (this->*command->run)(text);
        // An Own handler has already shown the screen, so the tail is not run again.
        if (!command->tail)
            return true;
    }
    commandTail();
    return true;
}

void InputLine::startNewBill(bool resetLineCounter)
{
    // The lines go first: whatever fails afterwards, a paid bill is never sold again.
    if (resetLineCounter)
        engine_.clearLines();
    else
        engine_.bill().clearLines(); // a held bill's line numbers go on in the next bill
    // Reset before newBill so the next bill starts at full percent.
    screen_.discount = kFullPercentText;
    engine_.newBill();
    showNewBillLabels();
}

// amountsOnly shows the paid amount as both due and paid, with no change; the 60/ to 62/ payments
// use it.
void InputLine::afterSettled(const SettleOutcome& outcome, bool amountsOnly)
{
    startNewBill(true);
    if (amountsOnly) {
        screen_.lastDue = outcome.paid;
        screen_.lastPaid = outcome.paid;
        screen_.lastChange = hv::Money();
    } else {
        screen_.lastDue = outcome.due;
        screen_.lastPaid = outcome.paid;
        screen_.lastChange = outcome.change;
    }
}

void InputLine::settle(const QString&)
{
    // A non-empty text is the reason settlement cannot start. The line is cleared, and because the
    // row is Own, no tail runs.
    const QString failure = engine_.prepareSettlement();
    if (!failure.isEmpty()) {
        hv::ShowMessageBox(env().prompter, failure, hv::MessageKind::Error);
        screen_.line.clear();
        return;
    }
    // Refreshed first because services_.settle receives the total-quantity text from the screen.
    showTotals();
    screen_.billNo = engine_.bill().header().billNo;
    const SettleOutcome outcome = services_.settle(screen_.totalQuantity);
    if (outcome.settled)
        afterSettled(outcome, false);
    // The tail runs whether or not the bill was settled.
    commandTail();
}

void InputLine::onlinePayment(const QString& command)
{
    if (const QString failure = engine_.prepareSettlement(); !failure.isEmpty()) {
        hv::ShowMessageBox(env().prompter, failure, hv::MessageKind::Error);
        screen_.line.clear();
        return;
    }
    showTotals();
    screen_.billNo = engine_.bill().header().billNo;
    // 62/ goes to otherPayment. 61/ passes true to electronicPayment and 60/ passes false; 61/ is
    // the only one of the three whose row needs the Return right.
    const SettleOutcome outcome =
        command == u"62/" ? services_.otherPayment() : services_.electronicPayment(command == u"61/");
    if (outcome.settled)
        afterSettled(outcome, true);
    commandTail();
}

// Moves focus only; the matching finish method returns it to the line.
void InputLine::openSideField(TillFocus field)
{
    focus_ = field;
}

void InputLine::singleLineDiscount(const QString&)
{
    openDiscount(DiscountMode::SingleLine);
}

void InputLine::wholeBillDiscount(const QString&)
{
    openDiscount(DiscountMode::WholeBill);
}

void InputLine::openDiscount(DiscountMode mode)
{
    // The engine's text gives the reason the discount is refused, and empty means it may be given.
    // The mode is kept for finishDiscount.
    if (const QString refusal = engine_.discountRefusal(mode); !refusal.isEmpty()) {
        tell(refusal);
        return;
    }
    discountMode_ = mode;
    openSideField(TillFocus::Discount);
}

void InputLine::priceField(const QString&)
{
    openSideField(TillFocus::Price);
}

void InputLine::quantityField(const QString&)
{
    openSideField(TillFocus::Quantity);
}

void InputLine::lock(const QString&)
{
    LockSession lock(env());
    dialogs_.showLock(lock);
}

void InputLine::upload(const QString&)
{
    services_.uploadBills();
}

void InputLine::download(const QString&)
{
    // Any std::exception from the download is shown as a warning. The row's offline text keeps
    // this from running offline.
    try {
        services_.downloadMasterData();
    } catch (const std::exception& e) {
        hv::ShowMessageBox(env().prompter, QStringLiteral("下载数据失败！原因：") + hv::ErrorText(e), hv::MessageKind::Warning);
    }
}

void InputLine::openDrawer(const QString&)
{
    services_.openDrawer();
}

void InputLine::settings(const QString&)
{
    services_.settingsDialog();
    // Read again because the settings dialog may have changed the window title.
    screen_.caption = hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("WindowTitle")).trimmed();
}

void InputLine::closeWindow(const QString&)
{
    // The tail runs before the close callback, which may be unset.
    commandTail();
    if (closeWindow_)
        closeWindow_();
}

void InputLine::changePassword(const QString&)
{
    ChangePasswordSession session(env());
    dialogs_.showChangePassword(session);
}

void InputLine::hotKeyEditor(const QString&)
{
    services_.hotKeyEditor();
}

void InputLine::redisplay(const QString&)
{
    // only the command tail
}

void InputLine::calculator(const QString&)
{
    services_.calculator();
}

void InputLine::other(const QString& command)
{
    services_.other(command);
}

void InputLine::openScale(const QString&)
{
    // The weight is handled outside runCommand, so no tail follows. The handler refreshes the
    // totals itself, and screenChanged_, when set, is called after it.
    services_.openScale([this](const hv::CheckedNumber& weight) {
        takeScaleWeight(weight);
        if (screenChanged_)
            screenChanged_();
    });
}

void InputLine::takeScaleWeight(const hv::CheckedNumber& weight)
{
    // Checked in order: a bad reading is told with the scale messages, zero is ignored, a bill
    // without lines is refused, and a negative weight needs the Return right. Only then does the
    // current line take the weight as its quantity.
    if (!weight.ok()) {
        tell(weight.error == hv::NumberError::OutOfRange ? kScaleWeight.outOfRange : kScaleWeight.notANumber,
             hv::kTitleInfo, kScaleWeight.icon);
        return;
    }
    if (weight.value.isZero())
        return; // an empty scale
    if (engine_.bill().lineCount() == 0) {
        tell(QStringLiteral("没有要称重的货品，请先输入货品再称重！"));
        return;
    }
    if (weight.value < hv::Money() && !right(Right::Return)) {
        tell(QStringLiteral("您没有退货权限！"));
        return;
    }
    engine_.changeCurrentQuantity(weight.value.toDouble());
    showTotals();
}

void InputLine::browseBills(const QString&)
{
    ReturnChoice choice;
    // A return bill is built only when the browser returns true with a choice filled in.
    if (services_.browseBills(choice))
        MakeReturnBill(engine_, choice.bill, choice.lines, choice.fromLine);
}

void InputLine::salesDetail(const QString&)
{
    services_.salesDetail();
}

void InputLine::queryStock(const QString&)
{
    services_.queryStock();
}

void InputLine::designReceiptTemplate(const QString&)
{
    services_.designReceiptTemplate();
}

void InputLine::dayTakings(const QString&)
{
    services_.dayTakings();
}

void InputLine::takingsStatistics(const QString&)
{
    services_.takingsStatistics();
}

void InputLine::clearHeldBills(const QString&)
{
    services_.clearHeldBills();
}

void InputLine::deleteLine(const QString&)
{
    const auto number = env().prompter.input(QStringLiteral("货品序号输入"), QStringLiteral("货品序号："),
                                             hv::InputKind::Integer);
    if (!number || number->trimmed().isEmpty())
        return;
    // Accepts whole numbers from 1 to INT_MAX. Text that does not parse and a number no line has
    // give the same message; cancel or blank does nothing.
    const hv::CheckedNumber orderId = hv::ParseWhole(*number, 1, std::numeric_limits<int>::max());
    if (!orderId.ok() || !engine_.deleteLineWithComponents(static_cast<int>(orderId.whole())))
        tell(QStringLiteral("没有找到要删除的货品！"));
}

void InputLine::chooseStore(const QString&)
{
    // The settings file must allow choosing before the ChooseStore right is checked, which is why
    // this row names no right.
    if (!SettingIsTrue(hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("SeleStore")))) {
        tell(QStringLiteral("后台已设置为不能选择仓库！"));
        return;
    }
    if (!rightOrTell(Right::ChooseStore))
        return;
    const auto typed = env().prompter.input(QStringLiteral("选择仓库"), QStringLiteral("仓库代码："), hv::InputKind::Text);
    if (!typed)
        return;
    const QString code = typed->trimmed();
    if (code.isEmpty()) {
        tell(QStringLiteral("你没有指定仓库代码！"));
        return;
    }
    const std::optional<StoreChoice> store = FindStore(env().current(), code);
    if (!store) {
        tell(QStringLiteral("你指定的仓库不存在！"));
        return;
    }
    TillContext& till = env().till;
    till.storeId = store->storeId;
    till.storeCode = store->code;
    till.storeName = store->name;
    // The choice goes to the till, the open bill's header and FixStoreId. If the file cannot be
    // written, the choice still holds for this session.
    engine_.bill().header().storeId = till.storeId;
    screen_.store = till.storeName;
    if (!hv::WriteSetting(env().iniPath(), kOptions, QStringLiteral("FixStoreId"), QString::number(till.storeId)))
        tell(QStringLiteral("无法保存仓库设置到 POS.ini！下次启动时仍用原来的仓库。"), hv::kTitleError, hv::Icon::Error);
}

void InputLine::holdBill(const QString&)
{
    if (engine_.bill().lineCount() == 0) {
        tell(QStringLiteral("空单不能挂单！"));
        return;
    }
    // Only a bill that is reported held is replaced by a new one; otherwise the open bill stays.
    if (services_.holdBill()) {
        startNewBill(false);
        screen_.quantity = QStringLiteral("1");
    }
}

void InputLine::recallBill(const QString&)
{
    if (engine_.bill().lineCount() > 0) {
        tell(QStringLiteral("正在销售，不能取挂单！"));
        return;
    }
    // The labels and discount field are refilled from the recalled bill. The field shows the
    // whole-bill rate only when that discount state came back with the bill.
    if (services_.recallHeldBill()) {
        const BillHeader& h = engine_.bill().header();
        screen_.billNo = h.billNo;
        screen_.member = MemberLabel(engine_.member());
        screen_.salesman = env().till.salesmanName;
        screen_.teamNo = h.teamNo;
        screen_.discount = engine_.discountState() == DiscountState::WholeBill
                               ? engine_.wholeBillDiscount().toShortText()
                               : kFullPercentText;
    }
}

void InputLine::member(const QString&)
{
    // A dialog that returns false removes the member and resets the discount display. On success
    // the rate is shown only when applyMember reports it was applied.
    if (!services_.memberDialog()) {
        engine_.dropMember();
        screen_.member.clear();
        screen_.discount = kFullPercentText;
        return;
    }
    screen_.member = MemberLabel(engine_.member());
    if (engine_.applyMember())
        screen_.discount = engine_.member().rate.toShortText();
}

void InputLine::changeQuantity(const QString&)
{
    if (engine_.bill().lineCount() == 0)
        return;
    const auto typed = env().prompter.input(QStringLiteral("输入要修改的数量"), QStringLiteral("数量"), hv::InputKind::Number);
    // Cancel, blank, unreadable and zero input all leave the line unchanged without a message.
    if (!typed || typed->trimmed().isEmpty())
        return; // as 0
    const auto quantity = hv::ReadNumber(&env().prompter, kQuantityField, *typed);
    if (!quantity || quantity->isZero())
        return;
    if (*quantity < hv::Money() && !right(Right::Return))
        return; // refused silently
    engine_.changeCurrentQuantity(quantity->toDouble());
}

void InputLine::deleteBill(const QString&)
{
    if (!env().prompter.ask(QStringLiteral("您真的要删除单吗？"), hv::kTitleInfo, hv::Icon::Question)) {
        commandTail();
        return;
    }
    engine_.nextBillNo(true); // the number is used up although nothing was saved
    startNewBill(true);
    screen_.quantity = QStringLiteral("1");
    commandTail();
    // Cleared after the tail has written the amount, so a deleted bill leaves the amount blank
    // rather than 0.00.
    screen_.amount.clear();
}

void InputLine::switchSaleMode(const QString&)
{
    hv::ServerLink& link = env().link;
    const bool online = link.isOnline();
    const QString question = online ? QStringLiteral("您真的要切换到『断网销售』模式吗？")
                                    : QStringLiteral("您真的要切换到『连网销售』模式吗？");
    if (!env().prompter.ask(question, hv::kTitleInfo, hv::Icon::Question))
        return;
    // The label changes only when the switch succeeds, and it shows the mode the link then
    // reports.
    if (link.switchSaleMode(!online))
        screen_.showSaleMode(link.isOnline());
}

void InputLine::chooseSalesman(const QString&)
{
    const auto typed = env().prompter.input(QStringLiteral("选择业务员"), QStringLiteral("业务员代码："), hv::InputKind::Text);
    if (!typed)
        return;
    const QString code = typed->trimmed();
    if (code.isEmpty()) {
        tell(QStringLiteral("你没有输入业务员代码！"));
        return;
    }
    const std::optional<Salesperson> found = FindSalesperson(env().current(), code);
    if (!found) {
        tell(QStringLiteral("你指定的业务员不存在！"));
        return;
    }
    // The salesman goes into the open bill's header and stays in the till context, which
    // recallBill also shows.
    engine_.bill().header().exeManId = found->employId;
    screen_.salesman = found->name;
    env().till.salesmanCode = code;
    env().till.salesmanName = found->name;
}

void InputLine::makeGift(const QString&)
{
    if (engine_.bill().lineCount() == 0 || !right(Right::Gift)) // refused silently
        return;
    engine_.makeCurrentLineGift();
}

void InputLine::tourTeam(const QString&)
{
    const auto typed = env().prompter.input(QStringLiteral("输入团号"), QStringLiteral("团号："), hv::InputKind::Text);
    if (!typed)
        return;
    QString team = typed->trimmed();
    // Online, a non-empty team number is replaced by what FindTourTeam returns; offline it is
    // stored as typed. An empty answer clears the team.
    if (env().link.isOnline() && !team.isEmpty())
        team = FindTourTeam(env().link.server(), team);
    engine_.bill().header().teamNo = team;
    screen_.teamNo = team;
}

void InputLine::listPriceTotal(const QString&)
{
    // Shows the list-price total as the box's starting text; whatever is entered is ignored.
    env().prompter.input(QStringLiteral("原价总金额"), QStringLiteral("原价总金额："), hv::InputKind::Number,
                         engine_.listPriceTotal().toShortText(), true);
}

void InputLine::clearSentBills(const QString&)
{
    try {
        hv::store::DeleteSentBills(env().link.store());
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env().prompter, QStringLiteral("清除前台销售数据失败！原因：") + e.text(), hv::MessageKind::Error);
        return;
    }
    hv::ShowMessageBox(env().prompter, QStringLiteral("清除前台销售数据成功！"), hv::MessageKind::Information);
}

// --- side fields --------------------------------------------------------------

void InputLine::finishQuantity()
{
    // If reading fails, the field goes back to 1 and focus stays on it. The value is not applied
    // here; it stays in screen_.quantity for enterGoods to read again.
    const auto quantity = hv::ReadNumber(&env().prompter, kQuantityField, screen_.quantity);
    if (!quantity) {
        screen_.quantity = QStringLiteral("1");
        return;
    }
    if (quantity->isZero()) {
        tell(kZeroQuantityText);
        screen_.quantity = QStringLiteral("1");
        return;
    }
    // A negative quantity makes a return line, so it needs the Return right.
    if (*quantity < hv::Money() && !right(Right::Return)) {
        tell(QStringLiteral("您没有退货权限！"));
        screen_.quantity = QStringLiteral("1");
        return;
    }
    focus_ = TillFocus::Line;
    screen_.line.clear();
}

void InputLine::finishPrice()
{
    // A blank price is accepted and reads as zero in enterGoods.
    if (!screen_.price.trimmed().isEmpty()) {
        const auto price = hv::ReadNumber(&env().prompter, kPriceField, screen_.price);
        if (!price) {
            screen_.price.clear();
            return;
        }
        // A negative price makes a return line, as a negative quantity does.
        if (*price < hv::Money() && !right(Right::Return)) {
            tell(QStringLiteral("您没有退货权限！"));
            screen_.price.clear();
            return;
        }
    }
    focus_ = TillFocus::Line;
    screen_.line.clear();
}

void InputLine::finishDiscount()
{
    // Unlike enterGoods, this read uses kDiscountField's own range. The discount is applied at
    // once, in the mode openDiscount kept, and the totals are refreshed only when applyDiscount
    // reports success.
    const auto value = hv::ReadNumber(&env().prompter, kDiscountField, screen_.discount);
    if (!value) {
        screen_.discount = kFullPercentText;
        return;
    }
    focus_ = TillFocus::Line;
    screen_.line.clear();
    if (engine_.applyDiscount(discountMode_, *value))
        showTotals();
}

// --- grid editing -------------------------------------------------------------

bool InputLine::openGrid(int arrowCode)
{
    // Up goes to Quantity with no right needed, Right to Price (EnterPrice), and Down to Discount
    // and Left to Amount (both need Discount). With no current row, the last line is chosen.
    OpenBill& bill = engine_.bill();
    if (bill.lineCount() == 0)
        return false;
    int column = -1;
    std::optional<Right> needed;
    switch (arrowCode) {
    case kVkUp: column = BillLinesModel::Quantity; break;
    case kVkRight: column = BillLinesModel::Price; needed = Right::EnterPrice; break;
    case kVkDown: column = BillLinesModel::Discount; needed = Right::Discount; break;
    case kVkLeft: column = BillLinesModel::Amount; needed = Right::Discount; break;
    default: return false;
    }
    if (needed && !right(*needed)) {
        tell(kNoRight, QString());
        return false;
    }
    if (bill.currentRow() < 0)
        bill.setCurrentRow(bill.lineCount() - 1);
    gridColumn_ = column;
    focus_ = TillFocus::Grid;
    return true;
}

void InputLine::closeGrid()
{
    gridColumn_ = -1;
    focus_ = TillFocus::Line;
}

KeyResult InputLine::gridKeyDown(const KeyStroke& key, int column)
{
    if (focus_ != TillFocus::Grid)
        return KeyResult::Default;
    OpenBill& bill = engine_.bill();
    // Tab without Shift in the Quantity column posts a pending edit and leaves the grid.
    if (key.code == kVkTab && !key.shift && column == BillLinesModel::Quantity) {
        if (bill.isEditing())
            bill.post();
        screen_.line.clear();
        closeGrid();
        showTotals();
        return KeyResult::Consumed;
    }
    // F12 deletes the current line when the DeleteLine right allows it, and leaves the grid once
    // no lines remain.
    if (key.code == kVkF12) {
        if (right(Right::DeleteLine)) {
            engine_.deleteCurrentLine(); // its combination components stay
            showTotals();
            if (bill.lineCount() == 0)
                closeGrid();
        } else {
            tell(kNoRight);
        }
        return KeyResult::Consumed;
    }
    return KeyResult::Default;
}

KeyResult InputLine::gridKeyPress(QChar c)
{
    // '-' is swallowed in the grid without the Return right, so no negative number can be typed
    // there.
    if (focus_ == TillFocus::Grid && c == u'-' && !right(Right::Return))
        return KeyResult::Consumed;
    return KeyResult::Default;
}

void InputLine::gridEdited()
{
    // Posts any pending edit so the totals include it.
    OpenBill& bill = engine_.bill();
    if (bill.isEditing())
        bill.post();
    showTotals();
}

void InputLine::setCurrentRow(int row)
{
    // A pending edit on another row is posted before the current row moves.
    OpenBill& bill = engine_.bill();
    if (bill.isEditing() && bill.editingRow() != row)
        bill.post();
    bill.setCurrentRow(row);
}

// --- calculator ---------------------------------------------------------------

QString FindCalculator(const QString& iniPath)
{
    // A configured command is tried on its own; without one, the listed calculators are tried in
    // order. A name containing a slash must be an executable file, while a bare name is searched
    // on PATH. Returns empty when nothing is found.
    const QString configured = hv::ReadSetting(iniPath, kOptions, QStringLiteral("Calculator")).trimmed();
    const QStringList candidates = configured.isEmpty()
                                       ? QStringList{QStringLiteral("gnome-calculator"), QStringLiteral("galculator"),
                                                     QStringLiteral("xcalc")}
                                       : QStringList{configured};
    for (const QString& name : candidates) {
        if (name.contains(u'/')) {
            const QFileInfo f(name);
            if (f.isFile() && f.isExecutable())
                return f.absoluteFilePath();
            continue;
        }
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void StartCalculator(const QString& iniPath, hv::Prompter& prompter)
{
    const QString program = FindCalculator(iniPath);
    // Not finding a program and failing to start it give the same message.
    if (program.isEmpty() || !hv::StartDetached(program, {}, {})) {
        prompter.message(QStringLiteral("没有找到计算器程序！请在 POS.ini [Options] Calculator 中设置计算器命令。"),
                         hv::kTitleInfo, hv::Icon::Information);
    }
}

} // namespace cashier
