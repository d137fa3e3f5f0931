#pragma once
#include "OfficeBase.h"

#include <QHash>
#include <QSet>
#include <mutex>
#include <optional>

// Signing in with the operators of the tills (PosOperator) and their rights
// (PosOperatorRight): the office keeps no password of its own.
namespace office {

struct Operator {
    Actor actor;
    bool sysManager = false;
    QSet<int> rightIds;
    bool holds(Right right) const { return sysManager || rightIds.contains(static_cast<int>(right)); }
};

// Repeated failed sign-ins are slowed down: after three failures of one
// operator code, or of one client address, each further try must wait twice
// as long as the last (1 s, 2 s, 4 s ... up to 5 min). A success clears the code.
class SignInThrottle {
public:
    // Seconds to wait before the next try of this code from this address; 0 when it may go on.
    int waitSeconds(const QString& code, const QString& address, const QDateTime& now) const;
    void failed(const QString& code, const QString& address, const QDateTime& now);
    void succeeded(const QString& code);

private:
    struct Failures {
        int count = 0;
        QDateTime last;
    };
    static int waitOf(const Failures& f, const QDateTime& now);
    mutable std::mutex mutex_;
    QHash<QString, Failures> byKey_;
};

// The operator with the code and password who may sign in to the office, or
// Refused with the reason ("代码或密码不正确", the wait, the missing right).
Operator SignIn(const hv::Db& db, SignInThrottle& throttle, const QString& code, const QString& password,
                const QString& address, const QDateTime& now = QDateTime::currentDateTime());

// The operator as the back office holds them now (rights re-read on every
// request, so a right taken away counts at once); nullopt when gone.
std::optional<Operator> LoadOperator(const hv::Db& db, int operatorId);

// Every operator, by code.
QList<Operator> ListOperators(const hv::Db& db);

// Grants or withdraws one office right; logged. The last operator able to
// change rights cannot lose that right.
void SetRight(const hv::Db& db, const Actor& by, int operatorId, Right right, bool granted);

} // namespace office
