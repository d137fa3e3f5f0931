#pragma once
#include "Prompter.h"
#include "ServerLink.h"

namespace exchange {

inline const QString kUpdateModulePath = QStringLiteral("/tavmo");
inline const QString kDefaultUpdatePort = QStringLiteral("6321");

// Whether the update server offers a newer version of the file named in
// AutoUpdate.ini [AutoUpdate] (Folder, FileName) than the one in the program
// folder's LocalFolder. An unreachable server or an answer that is not the
// protocol's answers no; an error answer is shown
// ("从服务器获取版本号失败,原因：" + text) and answers no.
bool UpdateCheck(hv::ServerLink& link, hv::Prompter& prompter);

} // namespace exchange
