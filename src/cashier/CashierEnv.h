#pragma once
#include "Prompter.h"
#include "ServerLink.h"
#include "TillContext.h"

#include <QString>

namespace cashier {

// What the cashier rules share: the program folder, the connections and sale
// mode, the person at the till and the till context.
struct CashierEnv {
    hv::ServerLink& link;
    hv::Prompter& prompter;
    TillContext& till;

    QString folder() const { return link.folder(); }
    QString iniPath() const { return link.iniPath(); }
    const hv::Db& current() const { return link.current(); }
};

} // namespace cashier
