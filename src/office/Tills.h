#pragma once
#include "OfficeBase.h"

#include <QList>

// The shop's tills (PosMachine) as the tills register against them: a till
// takes a free number (IsRegister=0) once and keeps it.
namespace office {

struct TillRow {
    int machineId = 0;
    QString code, name;
    bool registered = false;
};

QList<TillRow> ListTills(const hv::Db& db);
// A new till number for a till to register with; logged. Returns its MachineId.
int AddTill(const hv::Db& db, const Actor& by, const QString& code, const QString& name);
// Frees a registered number (a replaced or reinstalled till registers anew); logged.
void FreeTill(const hv::Db& db, const Actor& by, int machineId);

} // namespace office
