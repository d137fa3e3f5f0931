#pragma once
#include "Db.h"

#include <QString>
#include <optional>

namespace cashier {

// The store, salesperson and tour team a cashier names by code at the till,
// and the clearing of sent bills from the local store. Every typed text is bound.

struct StoreChoice {
    int storeId = 0;
    QString code;
    QString name;
};

// The store with this code ("1/").
std::optional<StoreChoice> FindStore(const hv::Db& db, const QString& code);

struct Salesperson {
    int employId = 0;
    QString name;
};

// The salesperson with this code ("33/").
std::optional<Salesperson> FindSalesperson(const hv::Db& db, const QString& code);

// "40/" online: the number of today's tour team with this team number, or else
// of today's team whose bus has this number; the text itself when neither exists.
QString FindTourTeam(const hv::Db& server, const QString& text);

} // namespace cashier
