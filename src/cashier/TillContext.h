#pragma once
#include <QString>

namespace cashier {

// Who sells, where and how: filled by the start-up and the login.
struct TillContext {
    int operatorId = 0;
    QString operatorCode;
    QString operatorName;
    int classId = 0;
    QString classCode;
    QString className;
    int machineId = 0;
    QString machineCode;
    QString machineName;
    int storeId = 0;
    QString storeCode;
    QString storeName;
    QString salesmanCode;
    QString salesmanName;
    int digit = 2;
    int pointRate = 1;
    bool notPointSP = false;
    bool notPointLP = false;
    bool notPointIP = false;
};

} // namespace cashier
