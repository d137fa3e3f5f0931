/*
 * Signs operators in against the tills' PosOperator table, slows repeated failures with
 * SignInThrottle, and reads and changes office rights in PosOperatorRight. SignIn asks the
 * throttle for a wait first, compares the password, and then reports a failure to the throttle or
 * clears the code on success. The throttle keeps one failure record per operator code and one per
 * client address in a hash guarded by a mutex. readOperator needs a row whose first four columns
 * are id, code, name and SysManager, and it runs a second query for the rights.
 */
#include "Operators.h"

#include "ChangeLog.h"

#include <QCryptographicHash>
#include <algorithm>

namespace office {

namespace {

// Failures allowed before any wait. The third failure brings the first wait, 1 second.
constexpr int kFreeFailures = 3;
constexpr int kLongestWaitSeconds = 300;
// Once the table exceeds this many keys, failed() drops the records quiet for over an hour.
constexpr int kRememberedKeys = 10000;

// The prefixes keep an operator code and an address with the same text in separate records.
QString codeKey(const QString& code) { return QStringLiteral("c:") + code; }
QString addressKey(const QString& address) { return QStringLiteral("a:") + address; }

// Compares without leaving the time it takes to tell where two texts differ.
bool sameSecret(const QString& a, const QString& b)
{
    // Both texts are hashed first, so the loop always runs over the 32 bytes of a SHA-256 digest,
    // whatever their lengths.
    const QByteArray ha = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < ha.size(); ++i)
        diff |= static_cast<unsigned char>(ha[i] ^ hb[i]);
    return diff == 0;
}

Operator readOperator(const hv::Db& db, QSqlQuery& q)
{
    Operator op;
    op.actor = {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    // Only SysManager 1 makes a system manager. Any other value does not.
    op.sysManager = q.value(3).toInt() == 1;
    // One more query per operator, so ListOperators issues one query per row.
    QSqlQuery r = db.exec(QStringLiteral("select RightId from PosOperatorRight where OperatorId=:OperatorId"),
                          {{QStringLiteral("OperatorId"), op.actor.operatorId}});
    while (r.next())
        op.rightIds.insert(r.value(0).toInt());
    return op;
}

} // namespace

// The wait is 2^(count-3) seconds, capped at kLongestWaitSeconds: count 3 gives 1, count 5 gives
// 4, and count 12 gives 300 rather than 512. The shift is held at 9. The wait runs from the last
// failure, so a wait of 4 with 3 seconds passed leaves 1.
int SignInThrottle::waitOf(const Failures& f, const QDateTime& now)
{
    if (f.count < kFreeFailures)
        return 0;
    const int shift = std::min(f.count - kFreeFailures, 9);
    const int wait = std::min(1 << shift, kLongestWaitSeconds);
    const qint64 passed = f.last.secsTo(now);
    return passed >= wait ? 0 : static_cast<int>(wait - passed);
}

int SignInThrottle::waitSeconds(const QString& code, const QString& address, const QDateTime& now) const
{
    std::lock_guard lock(mutex_);
    int wait = 0;
    // The longer of the code's wait and the address's wait counts.
    for (const QString& key : {codeKey(code), addressKey(address)}) {
        const auto it = byKey_.constFind(key);
        if (it != byKey_.cend())
            wait = std::max(wait, waitOf(*it, now));
    }
    return wait;
}

void SignInThrottle::failed(const QString& code, const QString& address, const QDateTime& now)
{
    std::lock_guard lock(mutex_);
    // Keys of long ago are forgotten before the table grows without end.
    if (byKey_.size() > kRememberedKeys) {
        for (auto it = byKey_.begin(); it != byKey_.end();)
            it = it->last.secsTo(now) > 3600 ? byKey_.erase(it) : std::next(it);
    }
    for (const QString& key : {codeKey(code), addressKey(address)}) {
        Failures& f = byKey_[key];
        // A long quiet spell starts the count anew.
        if (f.count > 0 && f.last.secsTo(now) > 3600)
            f.count = 0;
        ++f.count;
        f.last = now;
    }
}

void SignInThrottle::succeeded(const QString& code)
{
    std::lock_guard lock(mutex_);
    // Only the code's record is cleared. The address keeps its failures.
    byKey_.remove(codeKey(code));
}

Operator SignIn(const hv::Db& db, SignInThrottle& throttle, const QString& codeText, const QString& password,
                const QString& address, const QDateTime& now)
{
    const QString code = codeText.trimmed();
    // Malformed input gets the same message as a wrong password and is not counted as a failure.
    if (code.isEmpty() || code.size() > kLongestText || password.size() > kLongestText)
        throw Refused(QStringLiteral("操作员代码或密码不正确。"));
    // A throttled try reads nothing from the database and adds no failure.
    if (const int wait = throttle.waitSeconds(code, address, now); wait > 0)
        throw Refused(QStringLiteral("登录失败次数过多，请 %1 秒后再试。").arg(wait));
    QSqlQuery q = db.exec(QStringLiteral("select OperatorId, Code, Name, SysManager, Password from PosOperator where Code=:Code"),
                          {{QStringLiteral("Code"), code}});
    bool found = false;
    QString stored;
    // Only the first row for the code is used.
    if (q.next()) {
        found = true;
        stored = q.value(4).toString();
    }
    // The same work whether the code exists or not.
    const bool match = sameSecret(stored, password) && found && !password.isEmpty();
    // An empty password never matches, not even an empty stored one. An unknown code is compared
    // against an empty text and then fails on found.
    if (!match) {
        throttle.failed(code, address, now);
        throw Refused(QStringLiteral("操作员代码或密码不正确。"));
    }
    // q still stands on the operator's row, which readOperator reads by position.
    Operator op = readOperator(db, q);
    // A missing right neither counts as a failure nor clears the code's record.
    if (!op.holds(Right::SignIn))
        throw Refused(QStringLiteral("该操作员没有登录后台的权限。"));
    throttle.succeeded(code);
    return op;
}

std::optional<Operator> LoadOperator(const hv::Db& db, int operatorId)
{
    QSqlQuery q = db.exec(QStringLiteral("select OperatorId, Code, Name, SysManager from PosOperator where OperatorId=:OperatorId"),
                          {{QStringLiteral("OperatorId"), operatorId}});
    if (!q.next())
        return std::nullopt;
    return readOperator(db, q);
}

QList<Operator> ListOperators(const hv::Db& db)
{
    QSqlQuery q = db.exec(QStringLiteral("select OperatorId, Code, Name, SysManager from PosOperator order by Code"));
    QList<Operator> out;
    while (q.next())
        out.append(readOperator(db, q));
    return out;
}

void SetRight(const hv::Db& db, const Actor& by, int operatorId, Right right, bool granted)
{
    // The load, the count of other managers, the write and the log entry commit together.
    hv::Transaction tx(db);
    const std::optional<Operator> op = LoadOperator(db, operatorId);
    if (!op)
        throw Refused(QStringLiteral("没有这个操作员。"));
    const bool had = op->rightIds.contains(static_cast<int>(right));
    // An unchanged right returns without writing or logging, and tx is not committed.
    if (had == granted)
        return;
    const hv::Params key{{QStringLiteral("OperatorId"), operatorId}, {QStringLiteral("RightId"), static_cast<int>(right)}};
    if (granted) {
        db.exec(QStringLiteral("insert into PosOperatorRight (OperatorId, RightId) values (:OperatorId, :RightId)"), key);
    } else {
        // A system manager may lose the Operators row without the count, because holds() grants a
        // system manager every right regardless.
        if (right == Right::Operators && !op->sysManager) {
            // Counts the other operators who are system managers or hold Operators. With none,
            // nobody would be left able to change rights.
            const int others = db.scalar(QStringLiteral("select count(*) from PosOperator o where o.OperatorId<>:OperatorId and "
                                                        "(o.SysManager=1 or exists (select 1 from PosOperatorRight r where "
                                                        "r.OperatorId=o.OperatorId and r.RightId=:RightId))"),
                                         key)
                                   .toInt();
            if (others == 0)
                throw Refused(QStringLiteral("这是最后一个能管理权限的操作员，不能取消该权限。"));
        }
        db.exec(QStringLiteral("delete from PosOperatorRight where OperatorId=:OperatorId and RightId=:RightId"), key);
    }
    const QString subject = QStringLiteral("操作员 %1 %2：%3").arg(op->actor.code, op->actor.name, RightName(right));
    // The log shows whether the right was held before and after the change.
    WriteLog(db, by, QStringLiteral("权限"), subject, had ? QStringLiteral("有") : QStringLiteral("无"),
             granted ? QStringLiteral("有") : QStringLiteral("无"));
    tx.commit();
}

} // namespace office
