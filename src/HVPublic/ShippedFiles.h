#pragma once
#include <QString>

namespace hv {

// A file the suite ships (the store template, report templates, the card
// reader and SMS libraries): the folder's own copy when it has one, else the
// installed copy in ../lib/tavmo or ../share/tavmo beside the executables.
// Gives the folder's path when neither exists, so messages name the folder.
QString ShippedFile(const QString& folder, const QString& fileName);

} // namespace hv
