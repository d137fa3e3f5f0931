// A second process for the delivery tests: "upload FOLDER" runs the till's
// upload of unsent bills; "deliver FOLDER N" runs N delivery ticks of TillSync.
#include "Delivery.h"
#include "LocalStore.h"
#include "ServerLink.h"
#include "Upload.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Reports every message on stderr; answers no.
void toStderr(const QString& text)
{
    // Writes one line per message as UTF-8 on stderr, which StartChild forwards to the test's
    // output.
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

int upload(const QString& folder)
{
    hv::SilentPrompter prompter(toStderr);
    hv::Clock clock;
    hv::ServerLink link(folder, prompter, clock);
    link.setStore(hv::store::OpenLocalStore(folder + hv::store::kStoreFile));
    const hv::ConnectionSettings s = link.readSettings();
    // Exit codes: 3 when the server cannot be reached, 2 for bad arguments, 1 for an exception, 0
    // on success, which RunChild expects.
    if (!link.connectServer(s.serverName, s.login, s.dbName, s.password)) {
        std::fprintf(stderr, "cannot connect\n");
        return 3;
    }
    link.setOnline(true);
    cashier::TillContext till;
    cashier::CashierEnv env{link, prompter, till};
    // Prints the upload's count on stdout.
    std::printf("%d\n", exchange::UploadUnsentBills(env));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    // A trailing slash is added where missing, so that the folder plus kStoreFile forms a file
    // path.
    const QString folder = args.at(2).endsWith(u'/') ? args.at(2) : args.at(2) + u'/';
    try {
        if (args.at(1) == QLatin1String("upload"))
            return upload(folder);
        if (args.at(1) == QLatin1String("deliver")) {
            tillsync::DeliveryService delivery(folder);
            // A missing or non-numeric N gives zero ticks.
            const int ticks = args.value(3).toInt();
            for (int i = 0; i < ticks; ++i)
                delivery.tick();
            // Prints the count of unsent bills left after the ticks.
            std::printf("%d\n", delivery.unsentBills());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
