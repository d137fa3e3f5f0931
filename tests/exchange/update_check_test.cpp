/*
 * Tests the update check against a fake update server. Each fixture points AutoUpdate.ini at the
 * fake's port, stamps a local program file with a version, and runs exchange::UpdateCheck through
 * a ServerLink and a scripted prompter. The cases show five things. A yes comes only from a larger
 * version with the same number of parts. An error reply is shown to the user. Malformed or
 * unreachable replies answer no without a message. A blank server name is taken from POS.ini, and
 * the start-up runs the updater only for a newer version.
 */
#include "UpdateCheck.h"

#include "../startup/StartupFixture.h"
#include "IniFile.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"
#include "UpdateClient.h"
#include "UpdateServer.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Embeds the version marker between other bytes and closes it with a nul, so the check has to find
// it inside the file rather than read the whole file.
void stampFile(const QString& path, const QString& version)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper returns only from this helper, so a failed open leaves the test
    // running without a stamped file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x7f" "ELF some bytes ");
    f.write(("TAVMO-FILE-VERSION:" + version).toLatin1());
    f.write(QByteArray(1, '\0'));
    f.write("more bytes");
}

} // namespace

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake must be listening before SetUp writes its port into the ini.
        ASSERT_TRUE(server.listen());
        link = std::make_unique<hv::ServerLink>(folder.path(), prompter, clock);
        writeUpdateIni(server.portText());
        stampFile(folder.file("bin/TavmoPOS"), "2.1.0.4");
    }
    // The port is a parameter so that a test can point the check at a port nobody listens on.
    // LocalFolder bin matches where SetUp stamps the program file.
    void writeUpdateIni(const QString& port)
    {
        const QString ini = folder.file("AutoUpdate.ini");
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "ServerName", "127.0.0.1"));
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "Port", port));
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "Folder", "tavmo"));
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "FileName", "TavmoPOS"));
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "LocalFolder", "bin"));
        // Without the bin folder, stampFile could not create its file.
        QDir().mkpath(folder.file("bin"));
    }
    bool check() { return exchange::UpdateCheck(*link, prompter); }

    testenv::ProgramFolder folder;
    ScriptedPrompter prompter;
    hv::Clock clock;
    std::unique_ptr<hv::ServerLink> link;
    FakeUpdateServer server;
};

TEST_F(UpdateCheckTest, NewerVersionWithTheSameNumberOfPartsOnly)
{
    const struct {
        const char* server;
        bool newer;
    } cases[] = {{"2.1.0.5", true}, {"2.1.0.4", false}, {"2.0.9.9", false}, {"2.1.0", false}, {"10.0.0.0", true}, {"2.1.x.5", false}};
    for (const auto& c : cases) {
        server.setVersion(c.server);
        EXPECT_EQ(check(), c.newer) << c.server;
    }
    // None of the six comparisons may show anything to the user.
    EXPECT_TRUE(prompter.texts().isEmpty());
    // Each check: a connection test, then GetVersion with the file's folder and name.
    ASSERT_EQ(server.calls().size(), 12);
    // The six checks make twelve calls; only the first pair is inspected here.
    EXPECT_EQ(server.calls()[0].path, "/tavmo");
    EXPECT_EQ(server.calls()[0].function, "AutoUpdate");
    EXPECT_TRUE(server.calls()[0].params.isEmpty());
    EXPECT_EQ(server.calls()[1].function, "AutoUpdate");
    EXPECT_EQ(server.calls()[1].params.value("function").toString(), "GetVersion");
    EXPECT_EQ(server.calls()[1].params.value("FolderName").toString(), "tavmo");
    EXPECT_EQ(server.calls()[1].params.value("FileName").toString(), "TavmoPOS");
}

TEST_F(UpdateCheckTest, AFileWithoutVersionCountsAsZero)
{
    QFile::remove(folder.file("bin/TavmoPOS"));
    server.setVersion("0.0.0.1");
    EXPECT_TRUE(check());
}

TEST_F(UpdateCheckTest, ErrorAnswerIsShownAndAnswersNo)
{
    // An error reply is shown as an information message with an empty title, prefixed with the
    // failure text, and the check answers no.
    server.setError("文件不存在");
    EXPECT_FALSE(check());
    ASSERT_EQ(prompter.shown().size(), 1u);
    EXPECT_EQ(prompter.shown()[0].text, "从服务器获取版本号失败,原因：文件不存在");
    EXPECT_EQ(prompter.shown()[0].title, "");
    EXPECT_EQ(prompter.shown()[0].icon, hv::Icon::Information);
}

TEST_F(UpdateCheckTest, MalformedAnswersAnswerNoWithoutAMessage)
{
    // The replies are non-JSON, an object without result, an array, a non-string result, a 500
    // status around an otherwise valid body, and an empty body.
    const FakeUpdateServer::Reply replies[] = {
        {200, "this is not json"}, {200, "{\"something\":\"else\"}"}, {200, "[\"2.1.0.5\"]"},
        {200, "{\"result\":5}"},   {500, "{\"result\":\"2.1.0.5\"}"}, {200, ""}};
    for (const auto& r : replies) {
        server.setRawReply(r);
        EXPECT_FALSE(check()) << r.body.constData();
    }
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(UpdateCheckTest, UnreachableServerAnswersNo)
{
    // Port 0 lets the system pick a free port. Closing the listener leaves a port where the
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(closed.serverPort());
    closed.close();
    writeUpdateIni(port);
    // A version that would count as newer proves the no comes from the failed connection.
    server.setVersion("9.9.9.9");
    EXPECT_FALSE(check());
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(UpdateCheckTest, ServerNameComesFromPosIniWithoutInstanceAndPort)
{
    const QString ini = folder.file("AutoUpdate.ini");
    // A ServerName of spaces only sends the check to POS.ini. The instance name and the ",1433"
    // port are dropped from that value, and the bare address is written back into AutoUpdate.ini.
    EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "ServerName", "  "));
    EXPECT_TRUE(hv::WriteSetting(folder.file("POS.ini"), "System", "ServerName", "127.0.0.1\\SHOP,1433"));
    server.setVersion("2.1.0.5");
    EXPECT_TRUE(check());
    EXPECT_EQ(hv::ReadSetting(ini, "AutoUpdate", "ServerName"), "127.0.0.1");
}

TEST_F(UpdateCheckTest, ClientRefusesAnEmptyAddressAndDefaultsItsPortAndPath)
{
    // A fresh client has an empty address, port 81 and path /aa, and it throws on a call until an
    // address is set. Since this test sets no version, the fake answers 1.0.0.0.
    exchange::AppServerClient client;
    EXPECT_EQ(client.url(), "http://:81/aa");
    EXPECT_THROW(client.call("AutoUpdate"), exchange::RemoteCallError);
    client.setServerAddress("127.0.0.1");
    client.setServerPort(server.portText());
    client.setModulePath("/tavmo");
    const exchange::RemoteResult r = client.call("AutoUpdate", {{"function", "GetVersion"}});
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(r.text, "1.0.0.0");
}

// The start-up starts the updater instead of the till when the server offers
// a newer version, and goes on when it does not.
TEST_F(UpdateCheckTest, StartupStartsTheUpdaterOnlyForANewerVersion)
{
    // Each pass uses a fresh StartupFixture. No Folder or LocalFolder key is written, and the
    // program file is stamped at the top of the program folder.
    for (const bool newer : {true, false}) {
        StartupFixture f(false);
        f.hooks.updateCheck = [&] { return exchange::UpdateCheck(*f.link, f.prompter); };
        const QString ini = f.folder.file("AutoUpdate.ini");
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "ServerName", "127.0.0.1"));
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "Port", server.portText()));
        EXPECT_TRUE(hv::WriteSetting(ini, "AutoUpdate", "FileName", "TavmoPOS"));
        stampFile(f.folder.file("TavmoPOS"), "2.1.0.4");
        server.setVersion(newer ? "2.1.0.5" : "2.1.0");
        const QString marker = f.folder.file("updater-ran");
        // The updater is a shell script that only touches a marker file, which lets the test see
        // whether the start-up ran it.
        QFile updater(f.folder.file("AutoUpdate"));
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
        updater.write(QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        updater.close();
        QFile::setPermissions(updater.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!newer)
            f.dialogs.connect.push_back([](hv::ConnectDialogSession&) { return false; }); // the till goes on: stop it there
        // start() returns false in both passes: after running the updater, or at the refused
        // connect dialog.
        EXPECT_FALSE(f.start());
        if (newer) {
            // The marker may appear only after start() returns, so the test polls 50 times at 100
            // ms, about five seconds.
            for (int i = 0; i < 50 && !QFile::exists(marker); ++i)
                QThread::msleep(100);
            EXPECT_TRUE(QFile::exists(marker));
            EXPECT_EQ(hv::ReadSetting(ini, "AutoUpdate", "UpdateType"), "once");
        } else {
            // An emptied dialog script means the start-up consumed the connect step instead of
            // stopping for the updater.
            EXPECT_TRUE(f.dialogs.connect.empty()) << "the start-up went on to the server settings";
            EXPECT_FALSE(QFile::exists(marker));
        }
    }
}
