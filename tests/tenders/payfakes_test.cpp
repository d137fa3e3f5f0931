// tavmo-payfakes, the demo shop's payment platforms: started in a folder, it
// writes the accounts the till reads, and the real clients pay through it.
#include "Alipay.h"
#include "EpayFixture.h"
#include "PaymentAccounts.h"
#include "WeChatPay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

using namespace tenders;

namespace {

// Owner read and write only. At the check, ReadUser and WriteUser are masked off because Qt sets
// them for the current user, who owns these files; what remains must be exactly these two bits.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

class PayFakesTest : public ::testing::Test {
protected:
    // Each child still running is asked to terminate, is killed if it has not ended within 10 s,
    // and is then waited for again, so no child outlives the test.
    void TearDown() override
    {
        for (QProcess* p : {&fakes, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // Starts the program on folder and waits (bounded) for its ready line.
    // Returns everything it wrote, or fails the test.
    QString start(QProcess& p, const QString& folder, const QStringList& ports)
    {
        // Merged channels put the ready line and any error output together in said.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(PAYFAKES), QStringList{"--folder", folder} + ports);
        EXPECT_TRUE(p.waitForStarted(10000));
        QString said;
        const QDeadlineTimer deadline(120000); // openssl makes five RSA keys the first time
        // The loop ends on the ready text, on the process ending or at the deadline. Each 500 ms
        // wait lets these checks repeat.
        while (!said.contains(QStringLiteral("就绪")) && p.state() == QProcess::Running && !deadline.hasExpired()) {
            p.waitForReadyRead(500);
            said += QString::fromUtf8(p.readAll());
        }
        // A final read catches output written just before the process ended.
        said += QString::fromUtf8(p.readAll());
        return said;
    }

    QTemporaryDir folder;
    QProcess fakes;
    QProcess second;
};

TEST_F(PayFakesTest, TheWrittenAccountsPayWeChatAndAlipayThroughTheFakes)
{
    // Port 0 lets each fake take a free port; the ports actually used are read back from the
    // accounts file it writes.
    const QString said = start(fakes, folder.path(), {"--wechat-port", "0", "--alipay-port", "0"});
    ASSERT_TRUE(said.contains(QStringLiteral("就绪"))) << said.toStdString();

    const QDir dir(folder.path());
    // Both the accounts file and the client key must be owner-only.
    for (const char* file : {"PayAccounts.ini", "apiclient_key.pem"})
        EXPECT_EQ(QFileInfo(dir.filePath(file)).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  kOwnerOnly)
            << file;
    const PaymentAccounts accounts = LoadPaymentAccounts(folder.path());
    ASSERT_TRUE(accounts.weChat) << accounts.weChatProblem.toStdString();
    ASSERT_TRUE(accounts.alipay) << accounts.alipayProblem.toStdString();
    // The written file names one authority and a client certificate, which the clients use to
    // trust the fakes and to prove themselves to them.
    ASSERT_EQ(1, accounts.trust.authorities.size());
    EXPECT_FALSE(accounts.trust.clientCertificate.isNull());
    EXPECT_EQ(QStringLiteral("127.0.0.1"), accounts.weChat->apiBase.host());
    EXPECT_EQ(QStringLiteral("127.0.0.1"), accounts.alipay->gateway.host());

    RecordingControl rc;
    PaymentOutcome weChatPaid, weChatRefunded, alipayPaid;
    RunOffThread([&] {
        WeChatPay pay(*accounts.weChat, accounts.trust, rc.control, folder.path());
        pay.set("sub_mch_id", "1900000110");
        pay.set("auth_code", "134567890123456789");
        pay.set("out_trade_no", "1900000110-0101000012");
        pay.set("total_fee", "1250");
        pay.set("device_info", "01");
        weChatPaid = pay.pay();

        // The refund path demands the merchant's client certificate the program wrote.
        WeChatPay refund(*accounts.weChat, accounts.trust, rc.control, folder.path());
        refund.set("sub_mch_id", "1900000110");
        refund.set("op_user_id", "1900000110");
        refund.set("out_trade_no", "1900000110-0101000012");
        refund.set("out_refund_no", "1900000110-0101000013");
        refund.set("total_fee", "1250");
        refund.set("refund_fee", "1250");
        weChatRefunded = refund.refund();

        Alipay alipay(*accounts.alipay, accounts.trust, rc.control, folder.path());
        alipay.setAuthToken("202612BBdemo");
        alipay.preparePay();
        alipay.set("store_id", "01");
        alipay.set("subject", QStringLiteral("中心店"));
        alipay.set("out_trade_no", "0101000014");
        alipay.set("total_amount", "12.50");
        alipay.set("auth_code", "285678901234567890");
        alipayPaid = alipay.pay();
    });
    EXPECT_EQ(PayResult::Success, weChatPaid.result) << weChatPaid.message.toStdString();
    EXPECT_EQ(PayResult::Success, weChatRefunded.result) << weChatRefunded.message.toStdString();
    EXPECT_EQ(PayResult::Success, alipayPaid.result) << alipayPaid.message.toStdString();

    // A second start on a port that is taken says so and ends; it keeps the
    // authority of the folder, so the running fakes stay trusted.
    const QByteArray ca = ReadLines(dir.filePath("PayCA.pem")).join(u'\n').toUtf8();
    const QString weChatPort = QString::number(accounts.weChat->apiBase.port());
    // The second start asks for the port that the running WeChat fake already holds.
    const QString refused = start(second, folder.path(), {"--wechat-port", weChatPort, "--alipay-port", "0"});
    // The second program may already have ended by the time start returned.
    if (second.state() != QProcess::NotRunning)
        ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(QProcess::NormalExit, second.exitStatus());
    EXPECT_NE(0, second.exitCode());
    EXPECT_TRUE(refused.contains(QStringLiteral("无法监听端口 ") + weChatPort)) << refused.toStdString();
    EXPECT_EQ(ca, ReadLines(dir.filePath("PayCA.pem")).join(u'\n').toUtf8());
}

} // namespace
