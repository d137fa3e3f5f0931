/*
 * Reads member cards from B_VIPCards into MemberCard values and builds the till's member dialogs
 * on them. MemberSession takes a typed number, a telephone number or an IC-read number through
 * enterCard or enterPassword into accept. accept checks, in order, that the field is not empty,
 * the swipe timing, that the card exists, its password, its state and its expiry, then fills the
 * engine's current member and tells birthday notes. Its deductions change points or spending on
 * the back office. SpendingQuerySession shows one card's accumulated spending. MemberEditorSession
 * needs enterCard before save and save before issueCard, whose checks read the card again from the
 * back office.
 */
#include "Members.h"

#include "BackOfficeContract.h"
#include "IcCard.h"
#include "IniFile.h"
#include "MemberEffects.h"
#include "Utils.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>

namespace tenders {

namespace {

// The text ends in "where " so that firstCard can append exactly one column condition; fromRecord
// reads these same column names back.
const QString kCardColumns = QStringLiteral(
    "select CardID,CardNo,CardType,Password,CardState,DiscountType,Discount,PriceLevel,HandOutDate,ValidDate,Amount,"
    "TotalAmount,UsedCount,HolderName,HolderTel,HolderAddr,HolderID,Birthday from B_VIPCards where ");

// Only the first row is used; when several rows share the value, the database decides which one
// comes first. The column name is concatenated into the SQL, so callers pass only fixed names,
// while the value is bound.
std::optional<MemberCard> firstCard(const hv::Db& db, const QString& column, const QString& value)
{
    QSqlQuery q = db.exec(kCardColumns + column + QStringLiteral("=:Value"), {{QStringLiteral("Value"), value}});
    if (!q.next())
        return std::nullopt;
    return MemberCard::fromRecord(q.record());
}

hv::Money moneyOf(const QSqlRecord& r, const char* column)
{
    return hv::Money::fromVariant(hv::field(r, QString::fromLatin1(column)));
}

QString textOf(const QSqlRecord& r, const char* column)
{
    return hv::field(r, QString::fromLatin1(column)).toString();
}

// The timer starts on the first call, so the values count from then and only differences between
// them mean anything; the function-local static is initialised once, even with several threads.
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

// Any other text, including an empty CardType, is an ordinary card, and kind() follows the same
// test.
bool MemberCard::storedValue() const
{
    return cardType == cashier::kStoredValueCardType;
}

MemberCard MemberCard::fromRecord(const QSqlRecord& r)
{
    MemberCard c;
    c.cardId = hv::field(r, QStringLiteral("CardID")).toInt();
    c.cardNo = textOf(r, "CardNo");
    c.cardType = textOf(r, "CardType");
    const QVariant password = hv::field(r, QStringLiteral("Password"));
    // Only a database null stays null; an empty string stays empty. enterCard's
    // toString().isEmpty() test treats both as no password.
    c.password = password.isNull() ? QVariant() : QVariant(password.toString());
    c.cardState = textOf(r, "CardState");
    c.discountType = textOf(r, "DiscountType");
    c.discount = moneyOf(r, "Discount");
    c.priceLevel = hv::field(r, QStringLiteral("PriceLevel")).toInt();
    const QVariant handOut = hv::field(r, QStringLiteral("HandOutDate"));
    if (!handOut.isNull())
        c.handOutDate = hv::toDateTime(handOut);
    const QVariant valid = hv::field(r, QStringLiteral("ValidDate"));
    // An empty ValidDate string, like a null one, leaves validDate invalid, which accept reads as
    // no expiry.
    if (!valid.isNull() && !valid.toString().isEmpty())
        c.validDate = hv::toDateTime(valid);
    c.amount = moneyOf(r, "Amount");
    c.totalAmount = moneyOf(r, "TotalAmount");
    c.usedCount = moneyOf(r, "UsedCount");
    c.holderName = textOf(r, "HolderName");
    c.holderTel = textOf(r, "HolderTel");
    c.holderAddr = textOf(r, "HolderAddr");
    c.holderId = textOf(r, "HolderID");
    const QVariant birthday = hv::field(r, QStringLiteral("Birthday"));
    if (!birthday.isNull())
        c.birthday = hv::toDateTime(birthday).date();
    return c;
}

std::optional<MemberCard> FindCardByNo(const hv::Db& db, const QString& cardNo)
{
    return firstCard(db, QStringLiteral("CardNo"), cardNo);
}

// The card number wins: when the text is one card's number and another card's telephone, the first
// card is returned.
std::optional<MemberCard> FindMember(const hv::Db& db, const QString& text)
{
    if (auto byNumber = FindCardByNo(db, text))
        return byNumber;
    return firstCard(db, QStringLiteral("HolderTel"), text);
}

bool PasswordMatches(const hv::Db& db, const QString& cardNo, const QString& password)
{
    return db.scalar(QStringLiteral("select count(*) from B_VIPCards where CardNo=:CardNo and Password=:Password"),
                     // Nothing typed is an empty password, never a null one.
                     {{QStringLiteral("CardNo"), cardNo}, {QStringLiteral("Password"), password.isNull() ? QStringLiteral("") : password}})
               .toInt()
        > 0;
}

cashier::CurrentMember MemberOf(const hv::Db& db, const MemberCard& card, hv::Money icBalance)
{
    cashier::CurrentMember m;
    m.cardNo = card.cardNo;
    m.holderName = card.holderName;
    m.holderTel = card.holderTel;
    m.holderAddr = card.holderAddr;
    m.cardKind = card.kind();
    // A read balance of 0 is indistinguishable from no read. For example, an IC card that gave 0
    // fen shows and uses the back-office Amount instead.
    m.balance = icBalance.isZero() ? card.amount : icBalance;
    m.spending = card.totalAmount;
    m.points = card.usedCount;
    m.discountMode = cashier::DiscountModeOf(card.discountType);
    switch (m.discountMode) {
    case cashier::MemberDiscount::BySpending:
        m.rate = cashier::SpendingDiscount(db, card.totalAmount);
        break;
    case cashier::MemberDiscount::CardDiscount:
        // Discount 0 means 100 percent, i.e. no reduction; Discount 90 gives rate 90.
        m.rate = card.discount.isZero() ? hv::kFullPercent : card.discount;
        break;
    // Every other discount mode charges full price.
    default:
        m.rate = hv::kFullPercent;
    }
    return m;
}

std::optional<hv::Money> AccumulatedSpending(const hv::Db& db, const QString& cardNo)
{
    QSqlQuery q = db.exec(QStringLiteral("select TotalAmount from B_VIPCards where CardNo=:CardNo"),
                          {{QStringLiteral("CardNo"), cardNo}});
    if (!q.next())
        return std::nullopt;
    return hv::Money::fromVariant(q.value(0));
}

// The default clock is monotonicMs. VIPInput is read once here, so a changed setting takes effect
// only in a new session.
MemberSession::MemberSession(cashier::SaleEngine& engine, cashier::DialogHost& dialogs, Milliseconds clock)
    : engine_(engine), dialogs_(dialogs), clock_(clock ? std::move(clock) : Milliseconds(monotonicMs))
{
    swipeOnly_ = hv::ReadSetting(engine.env().iniPath(), QStringLiteral("Options"), QStringLiteral("VIPInput"))
        == hv::kYes;
}

void MemberSession::tell(const QString& text, const QString& title)
{
    prompter().message(text, title, hv::Icon::Information);
}

// Only the first key into an empty field starts the timing. Clearing swipeStopped_ drops a count
// frozen for an earlier number, so swipeTicks runs again.
void MemberSession::cardKeyTyped(const QString& textBefore)
{
    if (!swipeOnly_ || !textBefore.isEmpty())
        return;
    swipeStart_ = clock_();
    swipeStopped_.reset();
}

// An unchanged field (both sides trimmed) keeps what the card gave.
void MemberSession::forgetCardReadIfRetyped()
{
    if (cardText.trimmed() == cardReadNo_)
        return;
    // A number typed after a card was read is not that card: neither its
    // balance nor its reader's pass over the swipe check belongs to it.
    readByCard_ = false;
    icBalance_ = hv::Money();
    cardReadNo_.clear();
}

// A frozen count wins, so time spent on the password field is not counted. For example, 120 ms
// after the first key gives 12 ticks and 160 ms gives 16, above kSwipeTicks (15). The cap of 10000
// ticks (100 s) keeps the result within int.
int MemberSession::swipeTicks() const
{
    if (swipeStopped_)
        return *swipeStopped_;
    if (!swipeStart_)
        return 0;
    return static_cast<int>(std::min<qint64>(10000, (clock_() - *swipeStart_) / 10));
}

// A card given by the reader always passes. When no key was timed swipeTicks is 0, so a number set
// without cardKeyTyped passes too.
bool MemberSession::swipeRefused() const
{
    return swipeOnly_ && !readByCard_ && swipeTicks() > kSwipeTicks;
}

hv::Money MemberSession::shownBalance() const
{
    if (!icBalance_.isZero())
        return icBalance_;
    return shown_ ? shown_->amount : hv::Money();
}

// A failed lookup is told and leaves the focus on the card field; the password question comes only
// when the card is found.
MemberSession::Focus MemberSession::enterCard()
{
    forgetCardReadIfRetyped();
    std::optional<MemberCard> card;
    try {
        card = FindMember(engine_.env().current(), cardText.trimmed());
    } catch (const std::exception& e) {
        tell(QStringLiteral("查找会员卡失败！原因：") + hv::ErrorText(e));
        return focus_ = Focus::Card;
    }
    if (card && card->storedValue() && !card->password.toString().isEmpty()) {
        // Freezes the swipe count at this Enter so that accept, run later from enterPassword,
        // judges how fast the number was typed, not the password.
        swipeStopped_ = swipeTicks();
        passwordEnabled_ = true;
        return focus_ = Focus::Password;
    }
    passwordEnabled_ = false;
    // Clears a password left from an earlier card so that it does not reach PasswordMatches for
    // this one.
    passwordText.clear();
    accept();
    return focus_;
}

MemberSession::Focus MemberSession::enterPassword()
{
    accept();
    return focus_;
}

// The read fields are set before enterCard, so that forgetCardReadIfRetyped finds cardText equal
// to cardReadNo_ and keeps the balance and readByCard_.
MemberSession::Focus MemberSession::cardRead(const QString& cardNo, hv::Money balance)
{
    icBalance_ = balance;
    cardText = cardNo;
    cardReadNo_ = cardNo.trimmed();
    readByCard_ = true;
    return enterCard();
}

// readCard reports failure as non-empty text; the session's fields are then left as they were, and
// the focus stays where it was.
MemberSession::Focus MemberSession::readIcCard()
{
    IcCard reader(engine_.env().folder(), IcSettings::read(engine_.env().iniPath()));
    QString cardNo;
    qint64 fen = 0;
    const QString error = reader.readCard(&cardNo, &fen);
    if (!error.isEmpty()) {
        hv::ShowMessageBox(prompter(), error, hv::MessageKind::Error);
        return focus_;
    }
    return cardRead(cardNo, hv::Money::fromFen(fen));
}

// Each refusal sets focus_ to the field to correct and returns false. Once the card is found,
// password comes before state, state before expiry.
bool MemberSession::accept()
{
    forgetCardReadIfRetyped();
    const QString typed = cardText.trimmed();
    if (typed.isEmpty()) {
        tell(QStringLiteral("未输入会员卡号！"));
        focus_ = Focus::Card;
        return false;
    }
    if (swipeRefused()) {
        tell(QStringLiteral("不能用手工输入会员卡号！"));
        // The next swipe starts again in an empty field.
        cardText.clear();
        swipeStart_.reset();
        swipeStopped_.reset();
        focus_ = Focus::Card;
        return false;
    }
    // Every database read below is inside the try; any exception is told and sends the focus back
    // to the card field.
    cashier::CashierEnv& env = engine_.env();
    try {
        const hv::Db& db = env.current();
        const std::optional<MemberCard> card = FindMember(db, typed);
        if (!card) {
            tell(QStringLiteral("输入的会员卡号不存在！"));
            focus_ = Focus::Card;
            return false;
        }
        // The shown card and its figures change as soon as the card is found, even when a later
        // check refuses it.
        shown_ = card;
        shownPoints_ = card->usedCount;
        shownSpending_ = card->totalAmount;
        // The card found may have been matched by telephone; storing its real number keeps
        // cardText, replaced just below, equal to cardReadNo_, so the read is not forgotten.
        if (readByCard_)
            cardReadNo_ = card->cardNo.trimmed();
        cardText = card->cardNo;
        // This runs even when enterCard skipped the password field; passwordText is then empty and
        // is compared as ''.
        if (card->storedValue() && !PasswordMatches(db, card->cardNo, passwordText)) {
            tell(QStringLiteral("输入的密码不正确！"));
            passwordEnabled_ = true;
            focus_ = Focus::Password;
            return false;
        }
        if (card->cardState == kCardBlocked) {
            tell(QStringLiteral("输入的会员卡号已经不能使用！"));
            focus_ = Focus::Card;
            return false;
        }
        // Expiry uses the link's business time, not the local clock; an invalid validDate never
        // expires.
        const QDateTime now = env.link.businessTime();
        if (card->validDate.isValid() && now > card->validDate) {
            tell(QStringLiteral("输入的会员卡号已经过期！不能再使用。"));
            focus_ = Focus::Card;
            return false;
        }
        // The engine's member changes only after every check has passed.
        engine_.member() = MemberOf(db, *card, icBalance_);
        accepted_ = true;
        focus_ = Focus::Ok;
        const QString monthDay = QStringLiteral("MM-dd");
        // Only month and day are compared, so the year is ignored; a 29 February birthday matches
        // only in leap years.
        if (card->birthday.isValid() && card->birthday.toString(monthDay) == now.date().toString(monthDay))
            tell(QStringLiteral("该会员今天生日"));
        // Checked only while online: a valid result means a bill of today for this card with a
        // zero-priced line was found.
        if (env.link.isOnline()) {
            const QVariant gift = env.link.server().scalar(
                QStringLiteral("select a.BillNo from PosBill a left join PosDetail b on a.BillNo=b.BillNo "
                               "where datediff(day,BillDate,:Today)=0 and InsiderCode=:CardNo and b.Price=0"),
                {{QStringLiteral("Today"), QDateTime(now.date(), QTime(0, 0))}, {QStringLiteral("CardNo"), card->cardNo}});
            if (gift.isValid())
                tell(QStringLiteral("该会员今天已赠送生日礼物"));
        }
        return true;
    } catch (const std::exception& e) {
        tell(QStringLiteral("查找会员卡失败！原因：") + hv::ErrorText(e));
        focus_ = Focus::Card;
        return false;
    }
}

void MemberSession::deductPoints()
{
    deduct(true);
}

void MemberSession::deductSpending()
{
    deduct(false);
}

// Needs a shown card and the DeductPoints right; a cancelled input or a number ReadNumber rejects
// ends without a change.
void MemberSession::deduct(bool points)
{
    if (!shown_) {
        tell(QStringLiteral("请输入会员卡号！"), QString());
        return;
    }
    if (!cashier::CheckRight(engine_.env(), dialogs_, cashier::Right::DeductPoints)) {
        tell(QStringLiteral("你没有该项权限！"), QString());
        return;
    }
    const QString title = points ? QStringLiteral("冲减积分") : QStringLiteral("冲减累计消费");
    const auto typed = prompter().input(title, points ? QStringLiteral("冲减积分数:") : QStringLiteral("冲减金额:"),
                                        hv::InputKind::Number);
    if (!typed)
        return;
    const hv::NumberField field{hv::Money::fromRaw(1), hv::kNumberLimit, QStringLiteral("输入的不是数值！")};
    const std::optional<hv::Money> n = hv::ReadNumber(&prompter(), field, *typed);
    if (!n)
        return;
    // The column is one of two fixed names, so formatting it into the SQL adds nothing typed.
    const QString column = points ? QStringLiteral("UsedCount") : QStringLiteral("TotalAmount");
    // A relative change guarded by the figure the back office holds now, so
    // that a sale saved meanwhile on another till is kept.
    const QString sql = QStringLiteral("update B_VIPCards set %1=isnull(%1,0)-:Deduct where CardNo=:CardNo and "
                                       "isnull(%1,0)>=:Least")
                            .arg(column);
    try {
        const hv::Db& server = engine_.env().link.server();
        if (!server.isOpen())
            throw hv::DbError(QStringLiteral("没有连接到后台数据库"), true);
        const hv::Params params{{QStringLiteral("Deduct"), n->toDouble()},
                                {QStringLiteral("CardNo"), shown_->cardNo},
                                {QStringLiteral("Least"), n->toDouble()}};
        // No affected row means either no such card or a figure below the deduction. For example,
        // UsedCount 30 with deduct 50 fails the guard and is told; deduct 20 leaves 10.
        if (server.exec(sql, params).numRowsAffected() != 1) {
            tell(points ? QStringLiteral("积分不够冲减！") : QStringLiteral("累计消费金额不够冲减！"));
            return;
        }
        // Re-read after the update so that the figure shown includes changes from other tills.
        const hv::Money now = hv::Money::fromVariant(
            server.scalar(QStringLiteral("select %1 from B_VIPCards where CardNo=:CardNo").arg(column),
                          {{QStringLiteral("CardNo"), shown_->cardNo}}));
        (points ? shownPoints_ : shownSpending_) = now;
    } catch (const std::exception& e) {
        tell((points ? QStringLiteral("冲减积分失败！原因：") : QStringLiteral("冲减累计消费失败！原因：")) + hv::ErrorText(e));
    }
}


// Uses env_.current(), the connection of the sale mode. An empty number does nothing, and an
// unknown card leaves totalText as it was.
void SpendingQuerySession::enter()
{
    const QString card = cardText.trimmed();
    if (card.isEmpty())
        return;
    try {
        if (const auto total = AccumulatedSpending(env_.current(), card))
            totalText = total->toFixed2();
    } catch (const std::exception& e) {
        env_.prompter.message(QStringLiteral("查询失败！原因：") + hv::ErrorText(e), hv::kTitleInfo, hv::Icon::Information);
    }
}

namespace {

// Throws rather than returning, so that no query is sent on a closed connection.
const hv::Db& openServer(cashier::CashierEnv& env)
{
    const hv::Db& server = env.link.server();
    if (!server.isOpen())
        throw hv::DbError(QStringLiteral("没有连接到后台数据库"), true);
    return server;
}

// The first field that does not fit its back-office column is told; false then.
bool fieldsFit(hv::Prompter& prompter, std::initializer_list<std::pair<const hv::TextColumn&, const QString&>> fields)
{
    // Stops at the first refused field, so only one message is shown.
    for (const auto& [column, value] : fields) {
        const QString refusal = hv::TextRefusal(column, value);
        if (!refusal.isEmpty()) {
            prompter.message(refusal, hv::kTitleInfo, hv::Icon::Information);
            return false;
        }
    }
    return true;
}

} // namespace

bool MemberEditorSession::enterCard()
{
    const QString typed = cardText.trimmed();
    if (typed.isEmpty())
        return false;
    // A newly entered card cannot be issued until it has been saved.
    issueEnabled_ = false;
    // The typed text may also be a telephone number; a new card takes it as its number.
    if (!hv::TextRefusal(hv::kCardNoColumn, typed).isEmpty() && !hv::TextRefusal(hv::kHolderTelColumn, typed).isEmpty()) {
        fieldsFit(env_.prompter, {{hv::kCardNoColumn, typed}});
        card_.reset();
        return false;
    }
    try {
        card_ = FindMember(openServer(env_), typed);
    } catch (const std::exception& e) {
        env_.prompter.message(QStringLiteral("查找会员卡失败！原因：") + hv::ErrorText(e), hv::kTitleInfo,
                              hv::Icon::Information);
        card_.reset();
        return false;
    }
    // A text that fits the telephone column but not the card-number column can find a card by
    // telephone; when nothing is found it is refused, since it would become the new card's number.
    isNew_ = !card_;
    if (isNew_ && !fieldsFit(env_.prompter, {{hv::kCardNoColumn, typed}}))
        return false;
    // A new card defaults to stored-value with member-price discount.
    if (isNew_) {
        MemberCard fresh;
        fresh.cardNo = typed;
        fresh.cardType = cashier::kStoredValueCardType;
        fresh.discountType = cashier::kDiscountMemberPrice;
        card_ = fresh;
    }
    cardText = card_->cardNo;
    holderName = card_->holderName;
    holderId = card_->holderId;
    holderTel = card_->holderTel;
    holderAddr = card_->holderAddr;
    birthdayText = card_->birthday.isValid() ? card_->birthday.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    cardType = card_->cardType;
    return true;
}

bool MemberEditorSession::save()
{
    if (!card_)
        return false;
    QVariant birthday;
    if (!birthdayText.trimmed().isEmpty()) {
        const QDate d = QDate::fromString(birthdayText.trimmed(), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) {
            env_.prompter.message(QStringLiteral("输入的日期格式不对！"), QString(), hv::Icon::Information);
            return false;
        }
        birthday = QDateTime(d, QTime(0, 0));
    }
    // Any other type text is stored as the ordinary type.
    if (cardType != cashier::kStoredValueCardType && cardType != QStringLiteral("普通卡"))
        cardType = QStringLiteral("普通卡");
    // What the person typed; a value kept as the back office holds it is its own.
    const auto typed = [](const QString& value, const QString& held) { return value == held ? QString() : value; };
    // The card number is checked only for a new card. Values unchanged from the back office pass
    // as empty, so a held value is not refused.
    if (!fieldsFit(env_.prompter, {{hv::kCardNoColumn, isNew_ ? card_->cardNo : QString()},
                                   {hv::kHolderNameColumn, typed(holderName, card_->holderName)},
                                   {hv::kHolderIdColumn, typed(holderId, card_->holderId)},
                                   {hv::kHolderTelColumn, typed(holderTel, card_->holderTel)},
                                   {hv::kHolderAddrColumn, typed(holderAddr, card_->holderAddr)}}))
        return false;
    try {
        const hv::Db& server = openServer(env_);
        hv::Transaction t(server);
        hv::Params p{{QStringLiteral("HolderName"), holderName}, {QStringLiteral("HolderID"), holderId},
                     {QStringLiteral("HolderTel"), holderTel},   {QStringLiteral("HolderAddr"), holderAddr},
                     {QStringLiteral("Birthday"), birthday},     {QStringLiteral("CardType"), cardType}};
        if (isNew_) {
            // With an empty table max is null, toInt gives 0 and the first id is 1.
            const int id = server.scalar(QStringLiteral("select max(CardID) from B_VIPCards")).toInt() + 1;
            p.push_back({QStringLiteral("CardID"), id});
            p.push_back({QStringLiteral("CardNo"), card_->cardNo});
            p.push_back({QStringLiteral("DiscountType"), card_->discountType});
            server.exec(QStringLiteral("insert into B_VIPCards(HolderName,HolderID,HolderTel,HolderAddr,Birthday,CardType,"
                                       "CardID,CardNo,DiscountType) values(:HolderName,:HolderID,:HolderTel,:HolderAddr,"
                                       ":Birthday,:CardType,:CardID,:CardNo,:DiscountType)"),
                        p);
            card_->cardId = id;
        } else {
            p.push_back({QStringLiteral("CardID"), card_->cardId});
            server.exec(QStringLiteral("update B_VIPCards set HolderName=:HolderName,HolderID=:HolderID,HolderTel=:HolderTel,"
                                       "HolderAddr=:HolderAddr,Birthday=:Birthday,CardType=:CardType where CardID=:CardID"),
                        p);
        }
        t.commit();
    } catch (const std::exception& e) {
        env_.prompter.message(QStringLiteral("保存数据失败！原因：") + hv::ErrorText(e), hv::kTitleError, hv::Icon::Error);
        return false;
    }
    // The local state changes only after commit; on failure the card stays new or unchanged, and
    // the issue stays disabled.
    isNew_ = false;
    card_->cardType = cardType;
    issueEnabled_ = true;
    env_.prompter.message(QStringLiteral("保存数据成功！"), QString(), hv::Icon::Information);
    return true;
}

QString MemberEditorSession::issueRefusal()
{
    QString refusal;
    try {
        // Reads the row from the back office rather than using card_, so the saved type and state
        // decide. Without card_ the refusal is that the card was not found; the order of the
        // checks decides which single refusal is told.
        const std::optional<MemberCard> row = card_ ? FindCardByNo(openServer(env_), card_->cardNo) : std::nullopt;
        const QString password =
            hv::ReadSetting(env_.iniPath(), QStringLiteral("Options"), QStringLiteral("ICPassword"));
        if (!row)
            refusal = QStringLiteral("没有找到该卡号！");
        else if (password.isEmpty())
            refusal = QStringLiteral("没有设置IC卡密码，不能发卡！");
        else if (row->cardNo.isEmpty())
            refusal = QStringLiteral("卡号不能为空！");
        else if (!row->storedValue())
            refusal = QStringLiteral("卡类型不是储值卡！不能写ＩＣ卡。");
        else if (row->cardState == kCardIssued)
            refusal = QStringLiteral("该卡已发，不能再次发卡。");
    } catch (const std::exception& e) {
        refusal = QStringLiteral("查找会员卡失败！原因：") + hv::ErrorText(e);
    }
    if (!refusal.isEmpty())
        env_.prompter.message(refusal, hv::kTitleInfo, hv::Icon::Information);
    return refusal;
}


// The reader issues the card, then writes a zero balance, then the back office marks it issued.
// When a later step fails, CardState stays as it was, so issueRefusal does not block another try.
bool MemberEditorSession::issueCard()
{
    if (!issueRefusal().isEmpty())
        return false;
    IcCard reader(env_.folder(), IcSettings::read(env_.iniPath()));
    QString error = reader.issueCard(card_->cardNo);
    if (!error.isEmpty()) {
        env_.prompter.message(QStringLiteral("发卡不成功！原因：") + error, hv::kTitleInfo, hv::Icon::Error);
        return false;
    }
    if (!(error = reader.debit(0)).isEmpty()) {
        env_.prompter.message(QStringLiteral("写余额失败！原因：") + error, hv::kTitleInfo, hv::Icon::Error);
        return false;
    }
    try {
        openServer(env_).exec(QStringLiteral("update B_VIPCards set CardState=:CardState where CardId=:CardId"),
                              {{QStringLiteral("CardState"), kCardIssued}, {QStringLiteral("CardId"), card_->cardId}});
    } catch (const std::exception& e) {
        env_.prompter.message(QStringLiteral("发卡不成功！原因：") + hv::ErrorText(e), hv::kTitleInfo, hv::Icon::Error);
        return false;
    }
    // Keeps the local copy in step with the row just updated.
    card_->cardState = kCardIssued;
    env_.prompter.message(QStringLiteral("发卡成功！"), hv::kTitleInfo, hv::Icon::Information);
    return true;
}

} // namespace tenders
