/*
 * Decides whether a newer program file is waiting on the update server. It finds the server from
 * AutoUpdate.ini or from the back office's name, then asks the update module for the file's
 * version. Finally it compares that version with the local file's version.
 */
#include "UpdateCheck.h"

#include "IniFile.h"
#include "UpdateClient.h"
#include "Utils.h"

namespace exchange {

namespace {

const QString kSection = QStringLiteral("AutoUpdate");

// "host\instance,port" of the back office without instance and port.
QString HostOfServerName(QString name)
{
    // For "shop-db\SQLEXPRESS,1433" the cut at the backslash leaves "shop-db"; "shop-db,1433"
    // loses only the port.
    const auto backslash = name.indexOf(u'\\');
    if (backslash >= 0)
        name.truncate(backslash);
    const auto comma = name.indexOf(u',');
    if (comma >= 0)
        name.truncate(comma);
    return name;
}

} // namespace

bool UpdateCheck(hv::ServerLink& link, hv::Prompter& prompter)
{
    const QString folder = link.folder();
    const QString ini = folder + QStringLiteral("AutoUpdate.ini");
    QString serverName = hv::ReadSetting(ini, kSection, QStringLiteral("ServerName")).trimmed();
    if (serverName.isEmpty()) {
        // The derived host is written back, so later checks find it in AutoUpdate.ini; a failed
        // write only warns.
        serverName = HostOfServerName(hv::ReadSetting(link.iniPath(), QStringLiteral("System"), QStringLiteral("ServerName"))).trimmed();
        if (!hv::WriteSetting(ini, kSection, QStringLiteral("ServerName"), serverName))
            prompter.message(QStringLiteral("无法保存升级服务器地址到 AutoUpdate.ini！"), hv::kTitleWarning, hv::Icon::Warning);
    }
    QString port = hv::ReadSetting(ini, kSection, QStringLiteral("Port"), kDefaultUpdatePort).trimmed();
    const QString remoteFolder = hv::ReadSetting(ini, kSection, QStringLiteral("Folder"));
    const QString fileName = hv::ReadSetting(ini, kSection, QStringLiteral("FileName"));
    QString localFolder = hv::ReadSetting(ini, kSection, QStringLiteral("LocalFolder")).trimmed();

    // With no host set, or one that does not resolve, the local machine is asked.
    QString address = serverName.isEmpty() ? QString() : link.resolveServerName(serverName, hv::ResolveVariant::DnsFile);
    if (address.trimmed().isEmpty())
        address = QStringLiteral("127.0.0.1");
    if (port.isEmpty())
        port = kDefaultUpdatePort;

    AppServerClient client;
    client.setServerAddress(address.trimmed());
    client.setServerPort(port);
    client.setModulePath(kUpdateModulePath);

    RemoteResult version;
    try {
        // A RemoteCallError from either call ends the check with false and no message.
        client.call(QStringLiteral("AutoUpdate")); // connection test
        version = client.call(QStringLiteral("AutoUpdate"), {{QStringLiteral("function"), QStringLiteral("GetVersion")},
                                                             {QStringLiteral("FolderName"), remoteFolder},
                                                             {QStringLiteral("FileName"), fileName}});
    } catch (const RemoteCallError&) {
        return false;
    }
    // A reply the module marks as an error is shown to the cashier with its text.
    if (version.isError) {
        prompter.message(QStringLiteral("从服务器获取版本号失败,原因：") + version.text, QString(), hv::Icon::Information);
        return false;
    }
    // LocalFolder is taken relative to the program folder, with backslashes turned into slashes
    // before joining.
    localFolder.replace(u'\\', u'/');
    const QString localFile = folder + (localFolder.isEmpty() ? QString() : hv::WithSlash(localFolder)) + fileName;
    // The result is true only when the server's version compares greater; equal versions give
    // false.
    return hv::CompareVersions(version.text.trimmed(), hv::FileVersionText(localFile)) > 0;
}

} // namespace exchange
