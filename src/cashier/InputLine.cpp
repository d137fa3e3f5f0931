#include "InputLine.h"

#include "BillModel.h"
#include "IniFile.h"
#include "NumberFields.h"
#include "StartTill.h"
#include "Utils.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <limits>

namespace cashier {

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kOnlineLabel = QStringLiteral("连网销售");
const QString kOfflineLabel = QStringLiteral("断网销售");
const hv::Money kFullPercent = hv::Money::fromRaw(1000000);

constexpr int kKeyTab = 9;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
constexpr int kKeyF12 = 123;

QString MemberLabel(const CurrentMember& m)
{
    return m.cardNo.isEmpty() ? QString() : m.cardNo + QStringLiteral("  ") + m.holderName;
}

int ArrowOfSysKey(const QString& sysKey)
{
    if (sysKey == kSysUp)
        return kKeyUp;
    if (sysKey == kSysRight)
        return kKeyRight;
    if (sysKey == kSysDown)
        return kKeyDown;
    return 0;
}

QString ErrorText(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const hv::DbError*>(&e))
        return db->text();
    return QString::fromStdString(e.what());
}

} // namespace

InputLine::InputLine(SaleEngine& engine, DialogHost& dialogs, CommandServices& services)
    : engine_(engine), dialogs_(dialogs), services_(services)
{
}

// --- screen -----------------------------------------------------------------

void InputLine::showStart()
{
    focus_ = TillFocus::Line;
    gridColumn_ = -1;
    engine_.setLineCounter(1);
    discountState_ = 0;
    screen_.line.clear();
    screen_.quantity = QStringLiteral("1");
    screen_.price.clear();
    screen_.discount = QStringLiteral("100");
    screen_.caption = hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("WindowTitle"));
    screen_.saleMode = env().link.isOnline() ? kOnlineLabel : kOfflineLabel;
    screen_.store = env().till.storeName;
    screen_.lastDue = screen_.lastPaid = screen_.lastChange = hv::Money();
    screen_.totalQuantity = QStringLiteral("0.00");
    screen_.amount = hv::Format("%7.2f", engine_.bill().hasHeader() ? engine_.bill().header().amount.toDouble() : 0.0);
    showNewBillLabels();
}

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

bool InputLine::right(int rightId)
{
    return CheckRight(env(), dialogs_, rightId);
}

bool InputLine::rightOrTell(int rightId)
{
    if (right(rightId))
        return true;
    tell(kNoRight);
    return false;
}

void InputLine::showTotals()
{
    const BillTotals t = engine_.computeBillTotals();
    screen_.totalQuantity = hv::GeneralText(t.quantity);
    screen_.amount = hv::Format("%7.2f", (engine_.bill().hasHeader() ? engine_.bill().header().amount : t.amount).toDouble());
}

void InputLine::commandTail()
{
    showTotals();
    screen_.line.clear();
    screen_.saleMode = env().link.isOnline() ? kOnlineLabel : kOfflineLabel;
    if (!engine_.bill().hasHeader())
        return;
    const BillHeader& h = engine_.bill().header();
    if (hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("ClientDisplay")) == hv::kPresent)
        services_.showTotalOnDisplay(h.realAmount);
    if (screens_ >= 2)
        services_.showOnCustomerScreen(h.amount.raw() / 100); // fen, fraction cut off
}

// --- keys of the input line ---------------------------------------------------

KeyResult InputLine::keyPress(QChar c)
{
    if (focus_ != TillFocus::Line)
        return KeyResult::Default;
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
    if (screen_.line.isEmpty()) {
        const QString name = KeyName(code);
        QString first = name;
        QString second;
        if (key.shift && !key.ctrl && !key.alt && code != 16) {
            first = kKeyShift;
            second = name;
        } else if (key.ctrl && !key.shift && !key.alt && code != 17) {
            first = kKeyCtrl;
            second = name;
        } else if (key.alt && !key.shift && !key.ctrl && code != 18) {
            first = kKeyAlt;
            second = name;
        }
        if (!name.isEmpty()) {
            if (const auto sysKey = FindHotKey(env().link.store(), first, second)) {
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
    if (code >= kKeyLeft && code <= kKeyDown && engine_.bill().lineCount() > 0) {
        openGrid(code);
        return KeyResult::Consumed;
    }
    return KeyResult::Default;
}

void InputLine::dispatch()
{
    run(screen_.line);
}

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
    std::optional<hv::Money> price = hv::Money();
    if (!screen_.price.trimmed().isEmpty())
        price = hv::ReadNumber(prompter, kPriceField, screen_.price);
    if (!price) {
        screen_.price.clear();
        screen_.line = text;
        return;
    }
    const auto quantity = hv::ReadNumber(prompter, kQuantityField, screen_.quantity);
    if (!quantity || quantity->isZero()) {
        if (quantity)
            tell(QStringLiteral("输入的数量不能为0！"));
        screen_.quantity = QStringLiteral("1");
        screen_.line = text;
        return;
    }
    // The field may also hold a member's rate, which the goods' own discount limits.
    hv::NumberField discountField = kDiscountField;
    discountField.lowest = hv::Money();
    discountField.highest = hv::kNumberLimit;
    const auto discount = hv::ReadNumber(prompter, discountField, screen_.discount);
    if (!discount) {
        screen_.discount = QStringLiteral("100");
        screen_.line = text;
        return;
    }

    const EntryResult result = engine_.enterGoods(text, *discount, quantity->toDouble(), price->toDouble());

    if (discountState_ < 2)
        screen_.discount = QStringLiteral("100");
    screen_.quantity = QStringLiteral("1");
    screen_.price.clear();
    commandTail();
    if (result == EntryResult::Stopped)
        screen_.line = text; // a scale label that gives nothing stays for correction
}

// --- the command table --------------------------------------------------------

bool InputLine::runCommand(const QString& text)
{
    // Commands guarded by a right that hand their work to the services.
    static const QHash<QString, int> serviceRights{{QStringLiteral("36/"), 11}, {QStringLiteral("37/"), 13},
                                                   {QStringLiteral("38/"), 17}, {QStringLiteral("50/"), 13},
                                                   {QStringLiteral("52/"), 9}};
    const bool online = env().link.isOnline();

    if (text == u"+") {
        settle();
        return true;
    }
    if (text == u"10/") {
        deleteBill();
        return true;
    }
    if (text == u"60/" || text == u"62/") {
        onlinePayment(text);
        return true;
    }
    if (text == u"61/") {
        if (!right(6))
            return false; // goes on to the goods lookup like any other text
        onlinePayment(text);
        return true;
    }

    if (text == u"/") {
        if (rightOrTell(3)) {
            if (discountState_ == 2) {
                tell(QStringLiteral("现在是整单折扣状态，不能进行单个货品折扣！"));
            } else {
                discountMode_ = DiscountMode::SingleLine;
                openSideField(TillFocus::Discount);
            }
        }
    } else if (text == u"*") {
        if (rightOrTell(4))
            openSideField(TillFocus::Price);
    } else if (text == u"-") {
        openSideField(TillFocus::Quantity);
    } else if (text == u".") {
        if (rightOrTell(16))
            deleteLine();
    } else if (text == u"1/") {
        chooseStore();
    } else if (text == u"4/") {
        holdBill();
    } else if (text == u"5/") {
        recallBill();
    } else if (text == u"6/") {
        member();
    } else if (text == u"7/") {
        LockSession lock(env());
        dialogs_.showLock(lock);
    } else if (text == u"8/") {
        if (right(3)) { // refused silently
            if (discountState_ != 0) {
                tell(QStringLiteral("现在是单个货品折扣状态，不能进行整单折扣！"));
            } else {
                discountMode_ = DiscountMode::WholeBill;
                openSideField(TillFocus::Discount);
            }
        }
    } else if (text == u"9/") {
        changeQuantity();
    } else if (text == u"11/") {
        switchSaleMode();
    } else if (text == u"12/") {
        if (online)
            services_.uploadBills();
        else
            tell(QStringLiteral("上传数据要在『连网销售』模式下进行！请切换到『连网销售』模式。"));
    } else if (text == u"13/") {
        if (!online) {
            tell(QStringLiteral("下载货品资料要在『连网销售』模式下进行！请切换到『连网销售』模式。"));
        } else {
            try {
                services_.downloadMasterData();
            } catch (const std::exception& e) {
                hv::ShowMessageBox(env().prompter, QStringLiteral("下载数据失败！原因：") + ErrorText(e), hv::MessageKind::Warning);
            }
        }
    } else if (text == u"14/") {
        if (rightOrTell(12))
            services_.openDrawer();
    } else if (text == u"15/") {
        if (rightOrTell(1)) {
            services_.settingsDialog();
            screen_.caption = hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("WindowTitle")).trimmed();
        }
    } else if (text == u"16/") {
        commandTail();
        if (closeWindow_)
            closeWindow_();
        return true;
    } else if (text == u"17/") {
        if (rightOrTell(2)) {
            ChangePasswordSession session(env());
            dialogs_.showChangePassword(session);
        }
    } else if (text == u"19/") {
        services_.hotKeyEditor();
    } else if (text == u"20/") {
        // only the command tail
    } else if (text == u"31/") {
        services_.calculator();
    } else if (text == u"18/" || text == u"32/" || text == u"58/" || text == u"70/") {
        services_.other(text);
    } else if (text == u"33/") {
        chooseSalesman();
    } else if (text == u"34/") {
        if (!online)
            tell(QStringLiteral("该功能只有在连网销售模式才有效！"));
        else if (rightOrTell(9))
            services_.other(text);
    } else if (text == u"35/") {
        makeGift();
    } else if (serviceRights.contains(text)) {
        if (rightOrTell(serviceRights.value(text)))
            services_.other(text);
    } else if (text == u"39/") {
        if (rightOrTell(15))
            services_.clearHeldBills();
    } else if (text == u"40/") {
        tourTeam();
    } else if (text == u"41/") {
        listPriceTotal();
    } else if (text == u"90/") {
        clearSentBills();
    } else {
        return false;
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
    screen_.discount = QStringLiteral("100");
    discountState_ = 0;
    engine_.member().cardNo.clear();
    engine_.newBill();
    showNewBillLabels();
}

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

void InputLine::settle()
{
    const QString failure = engine_.prepareSettlement();
    if (!failure.isEmpty()) {
        hv::ShowMessageBox(env().prompter, failure, hv::MessageKind::Error);
        screen_.line.clear();
        return;
    }
    showTotals();
    screen_.billNo = engine_.bill().header().billNo;
    const SettleOutcome outcome = services_.settle(screen_.totalQuantity);
    if (outcome.settled)
        afterSettled(outcome, false);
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
    const SettleOutcome outcome =
        command == u"62/" ? services_.otherPayment() : services_.electronicPayment(command == u"61/");
    if (outcome.settled)
        afterSettled(outcome, true);
    commandTail();
}

void InputLine::openSideField(TillFocus field)
{
    focus_ = field;
}

void InputLine::deleteLine()
{
    const auto number = env().prompter.input(QStringLiteral("货品序号输入"), QStringLiteral("货品序号："),
                                             hv::InputKind::Integer);
    if (!number || number->trimmed().isEmpty())
        return;
    const hv::CheckedNumber orderId = hv::ParseWhole(*number, 1, std::numeric_limits<int>::max());
    if (!orderId.ok() || !engine_.deleteLineWithComponents(static_cast<int>(orderId.whole())))
        tell(QStringLiteral("没有找到要删除的货品！"));
}

void InputLine::chooseStore()
{
    if (!SettingIsTrue(hv::ReadSetting(env().iniPath(), kOptions, QStringLiteral("SeleStore")))) {
        tell(QStringLiteral("后台已设置为不能选择仓库！"));
        return;
    }
    if (!rightOrTell(14))
        return;
    const auto typed = env().prompter.input(QStringLiteral("选择仓库"), QStringLiteral("仓库代码："), hv::InputKind::Text);
    if (!typed)
        return;
    const QString code = typed->trimmed();
    if (code.isEmpty()) {
        tell(QStringLiteral("你没有指定仓库代码！"));
        return;
    }
    QSqlQuery q = env().current().exec(QStringLiteral("select StoreId,Code,Name from B_Store where Code=:Code"),
                                       {{QStringLiteral("Code"), code}});
    if (!q.next()) {
        tell(QStringLiteral("你指定的仓库不存在！"));
        return;
    }
    TillContext& till = env().till;
    till.storeId = q.value(0).toInt();
    till.storeCode = q.value(1).toString();
    till.storeName = q.value(2).toString();
    engine_.bill().header().storeId = till.storeId;
    screen_.store = till.storeName;
    if (!hv::WriteSetting(env().iniPath(), kOptions, QStringLiteral("FixStoreId"), QString::number(till.storeId)))
        tell(QStringLiteral("无法保存仓库设置到 POS.ini！下次启动时仍用原来的仓库。"), hv::kTitleError, hv::Icon::Error);
}

void InputLine::holdBill()
{
    if (engine_.bill().lineCount() == 0) {
        tell(QStringLiteral("空单不能挂单！"));
        return;
    }
    if (services_.holdBill()) {
        startNewBill(false);
        screen_.quantity = QStringLiteral("1");
    }
}

void InputLine::recallBill()
{
    if (engine_.bill().lineCount() > 0) {
        tell(QStringLiteral("正在销售，不能取挂单！"));
        return;
    }
    if (services_.recallHeldBill()) {
        const BillHeader& h = engine_.bill().header();
        screen_.billNo = h.billNo;
        screen_.member = MemberLabel(engine_.member());
        screen_.salesman = env().till.salesmanName;
        screen_.teamNo = h.teamNo;
    }
}

void InputLine::member()
{
    CurrentMember& m = engine_.member();
    if (!services_.memberDialog()) {
        m.cardNo.clear();
        m.holderName.clear();
        m.spending = hv::Money();
        m.points = hv::Money();
        screen_.member.clear();
        screen_.discount = QStringLiteral("100");
        return;
    }
    engine_.bill().header().insiderCode = m.cardNo;
    screen_.member = MemberLabel(m);
    if (m.discountMode == 2 || m.discountMode == 3) {
        screen_.discount = m.rate.toShortText();
        discountState_ = 2;
    }
    OpenBill& bill = engine_.bill();
    for (int row = 0; row < bill.lineCount(); ++row) {
        const BillLine line = bill.line(row);
        const PriceResult priced = engine_.priceGoods(line.goodsId, line.quantity);
        if (priced.price > 0 && priced.price < line.price)
            bill.setPrice(row, priced.price);
        if (priced.kind == kPromotionPrice || priced.kind == kLowPrice || priced.kind == kMemberPrice)
            bill.setDiscount(row, kFullPercent);
        else
            bill.setDiscount(row, std::min(priced.goodsDiscount, m.rate));
        bill.post();
    }
}

void InputLine::changeQuantity()
{
    OpenBill& bill = engine_.bill();
    if (bill.lineCount() == 0)
        return;
    const auto typed = env().prompter.input(QStringLiteral("输入要修改的数量"), QStringLiteral("数量"), hv::InputKind::Number);
    if (!typed || typed->trimmed().isEmpty())
        return; // as 0
    const auto quantity = hv::ReadNumber(&env().prompter, kQuantityField, *typed);
    if (!quantity || quantity->isZero())
        return;
    if (*quantity < hv::Money() && !right(6))
        return; // refused silently
    const int row = bill.currentRow();
    bill.setQuantity(row, quantity->toDouble());
    bill.post();
}

void InputLine::deleteBill()
{
    if (!rightOrTell(5) ||
        !env().prompter.ask(QStringLiteral("您真的要删除单吗？"), hv::kTitleInfo, hv::Icon::Question)) {
        commandTail();
        return;
    }
    engine_.nextBillNo(true); // the number is used up although nothing was saved
    startNewBill(true);
    screen_.quantity = QStringLiteral("1");
    commandTail();
    screen_.amount.clear();
}

void InputLine::switchSaleMode()
{
    hv::ServerLink& link = env().link;
    const bool online = link.isOnline();
    const QString question = online ? QStringLiteral("您真的要切换到『断网销售』模式吗？")
                                    : QStringLiteral("您真的要切换到『连网销售』模式吗？");
    if (!env().prompter.ask(question, hv::kTitleInfo, hv::Icon::Question))
        return;
    if (link.switchSaleMode(!online))
        screen_.saleMode = link.isOnline() ? kOnlineLabel : kOfflineLabel;
}

void InputLine::chooseSalesman()
{
    const auto typed = env().prompter.input(QStringLiteral("选择业务员"), QStringLiteral("业务员代码："), hv::InputKind::Text);
    if (!typed)
        return;
    const QString code = typed->trimmed();
    if (code.isEmpty()) {
        tell(QStringLiteral("你没有输入业务员代码！"));
        return;
    }
    QSqlQuery q = env().current().exec(QStringLiteral("select EmployId,Name from B_Employ where Code=:Code"),
                                       {{QStringLiteral("Code"), code}});
    if (!q.next()) {
        tell(QStringLiteral("你指定的业务员不存在！"));
        return;
    }
    const QString name = q.value(1).toString();
    engine_.bill().header().exeManId = q.value(0).toInt();
    screen_.salesman = name;
    env().till.salesmanCode = code;
    env().till.salesmanName = name;
}

void InputLine::makeGift()
{
    OpenBill& bill = engine_.bill();
    if (bill.lineCount() == 0 || !right(7)) // refused silently
        return;
    const int row = bill.currentRow();
    bill.edit(row);
    bill.mutableLine(row).name = bill.line(row).name.trimmed() + QStringLiteral(" [赠送]");
    bill.setPrice(row, 0);
    bill.mutableLine(row).memo = kMemoGift;
    bill.post();
}

void InputLine::tourTeam()
{
    const auto typed = env().prompter.input(QStringLiteral("输入团号"), QStringLiteral("团号："), hv::InputKind::Text);
    if (!typed)
        return;
    QString team = typed->trimmed();
    if (env().link.isOnline() && !team.isEmpty()) {
        const hv::Db& server = env().link.server();
        QVariant found = server.scalar(
            QStringLiteral("select TeamNo from O_TourTeam where datediff(day,TeamDate,getdate())=0 and TeamNo=:TeamNo"),
            {{QStringLiteral("TeamNo"), team}});
        if (!found.isValid())
            found = server.scalar(QStringLiteral("select TeamNo from O_TourTeam a   left join B_Bus b on a.BusId=b.BusId "
                                                 "where datediff(day,TeamDate,getdate())=0 and  b.BusNo=:BusNo"),
                                  {{QStringLiteral("BusNo"), team}});
        if (found.isValid() && !found.isNull())
            team = found.toString();
    }
    engine_.bill().header().teamNo = team;
    screen_.teamNo = team;
}

void InputLine::listPriceTotal()
{
    double total = 0;
    for (const BillLine& l : engine_.bill().lines())
        total += l.sprice1 * l.quantity;
    env().prompter.input(QStringLiteral("原价总金额"), QStringLiteral("原价总金额："), hv::InputKind::Number,
                         hv::Money::fromDouble(total).toShortText(), true);
}

void InputLine::clearSentBills()
{
    const hv::Db& store = env().link.store();
    try {
        hv::Transaction t(store);
        store.exec(QStringLiteral("delete from PosDetail where BillNo in (select BillNo from PosBill where IsSent=1)"));
        store.exec(QStringLiteral("delete from PosBill where IsSent=1"));
        t.commit();
    } catch (const hv::DbError& e) {
        hv::ShowMessageBox(env().prompter, QStringLiteral("清除前台销售数据失败！原因：") + e.text(), hv::MessageKind::Error);
        return;
    }
    hv::ShowMessageBox(env().prompter, QStringLiteral("清除前台销售数据成功！"), hv::MessageKind::Information);
}

// --- side fields --------------------------------------------------------------

void InputLine::finishQuantity()
{
    const auto quantity = hv::ReadNumber(&env().prompter, kQuantityField, screen_.quantity);
    if (!quantity) {
        screen_.quantity = QStringLiteral("1");
        return;
    }
    if (quantity->isZero()) {
        tell(QStringLiteral("输入的数量不能为0！"));
        screen_.quantity = QStringLiteral("1");
        return;
    }
    if (*quantity < hv::Money() && !right(6)) {
        tell(QStringLiteral("您没有退货权限！"));
        screen_.quantity = QStringLiteral("1");
        return;
    }
    focus_ = TillFocus::Line;
    screen_.line.clear();
}

void InputLine::finishPrice()
{
    if (!screen_.price.trimmed().isEmpty()) {
        const auto price = hv::ReadNumber(&env().prompter, kPriceField, screen_.price);
        if (!price) {
            screen_.price.clear();
            return;
        }
        // A negative price makes a return line, as a negative quantity does.
        if (*price < hv::Money() && !right(6)) {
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
    const auto value = hv::ReadNumber(&env().prompter, kDiscountField, screen_.discount);
    if (!value) {
        screen_.discount = QStringLiteral("100");
        return;
    }
    focus_ = TillFocus::Line;
    screen_.line.clear();
    if (discountState_ != 0 || *value >= kFullPercent)
        return;
    if (discountMode_ == DiscountMode::SingleLine) {
        discountState_ = 1; // the value stays in the field for the next goods
        return;
    }
    OpenBill& bill = engine_.bill();
    for (int row = 0; row < bill.lineCount(); ++row) {
        bill.setDiscount(row, *value);
        bill.post();
    }
    showTotals();
    discountState_ = 2;
}

// --- grid editing -------------------------------------------------------------

bool InputLine::openGrid(int arrowCode)
{
    OpenBill& bill = engine_.bill();
    if (bill.lineCount() == 0)
        return false;
    int column = -1;
    int rightId = 0;
    switch (arrowCode) {
    case kKeyUp: column = BillLinesModel::Quantity; break;
    case kKeyRight: column = BillLinesModel::Price; rightId = 4; break;
    case kKeyDown: column = BillLinesModel::Discount; rightId = 3; break;
    case kKeyLeft: column = BillLinesModel::Amount; rightId = 3; break;
    default: return false;
    }
    if (rightId != 0 && !right(rightId)) {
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
    if (key.code == kKeyTab && !key.shift && column == BillLinesModel::Quantity) {
        if (bill.isEditing())
            bill.post();
        screen_.line.clear();
        closeGrid();
        showTotals();
        return KeyResult::Consumed;
    }
    if (key.code == kKeyF12) {
        if (right(16)) {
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
    if (focus_ == TillFocus::Grid && c == u'-' && !right(6))
        return KeyResult::Consumed;
    return KeyResult::Default;
}

void InputLine::gridEdited()
{
    OpenBill& bill = engine_.bill();
    if (bill.isEditing())
        bill.post();
    showTotals();
}

void InputLine::setCurrentRow(int row)
{
    OpenBill& bill = engine_.bill();
    if (bill.isEditing() && bill.editingRow() != row)
        bill.post();
    bill.setCurrentRow(row);
}

// --- calculator ---------------------------------------------------------------

QString FindCalculator(const QString& iniPath)
{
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
    if (program.isEmpty() || !QProcess::startDetached(program, {})) {
        prompter.message(QStringLiteral("没有找到计算器程序！请在 POS.ini [Options] Calculator 中设置计算器命令。"),
                         hv::kTitleInfo, hv::Icon::Information);
    }
}

} // namespace cashier
