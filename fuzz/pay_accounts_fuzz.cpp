// PayAccounts.ini of the program folder, read at start-up.
#include "FuzzSupport.h"
#include "PaymentAccounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    // One folder serves the whole process, and the file is written over for each input.
    static QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QString::fromLatin1(tenders::kPayAccountsFile)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fuzz::Broken("cannot write PayAccounts.ini");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    // The permissions are set to owner read and write so that LoadPaymentAccounts can open the
    // file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const tenders::PaymentAccounts accounts = tenders::LoadPaymentAccounts(folder.path());
    // Each account must either load or carry a non-empty reason; both may hold at once.
    fuzz::Check(accounts.weChat.has_value() || !accounts.weChatProblem.isEmpty(), "an unusable WeChat Pay account says why");
    fuzz::Check(accounts.alipay.has_value() || !accounts.alipayProblem.isEmpty(), "an unusable Alipay account says why");
    return 0;
}
