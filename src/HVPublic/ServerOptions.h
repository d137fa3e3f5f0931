#pragma once
#include "Db.h"

#include <QString>

namespace hv {

// Merges the back office's PosOptions into POS.ini [Options]: receipt texts
// and switches only where the till has none, numbers and card settings always,
// the card key scrambled. A value's line breaks are stored as spaces. Throws
// std::runtime_error when POS.ini cannot be written.
void CopyServerOptions(const Db& server, const QString& iniPath);

// A PosOptions value on the given connection, empty when absent.
QString OptionValue(const Db& db, const QString& name);

} // namespace hv
