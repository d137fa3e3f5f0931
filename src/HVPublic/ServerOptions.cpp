/*
 * Merges the back office's PosOptions rows into the Options section of POS.ini and reads single
 * option values. Each row's name is trimmed and matched without regard to case against two lists.
 * A keepLocal key is written only when POS.ini holds nothing for it, an always key is overwritten
 * on every call, and ICPassword is stored scrambled. Any other name is ignored.
 */
#include "ServerOptions.h"

#include "IniFile.h"
#include "Utils.h"

#include <QSqlQuery>
#include <stdexcept>

namespace hv {

void CopyServerOptions(const Db& server, const QString& iniPath)
{
    // Keys whose local value wins: the server's value only fills a key that reads empty in
    // POS.ini.
    static const QStringList keepLocal = {
        QStringLiteral("Header1"),      QStringLiteral("Header2"),     QStringLiteral("Footer1"),
        QStringLiteral("Footer2"),      QStringLiteral("DiscountCol"), QStringLiteral("PrintVIPCard"),
        QStringLiteral("PrintExeMan"),  QStringLiteral("PrintBillNo"), QStringLiteral("PrintPoint"),
        QStringLiteral("PrintDisAmount"), QStringLiteral("GoodsOneLine"),
    };
    static const QStringList always = {
        QStringLiteral("FooterNum"),  QStringLiteral("Digit"),      QStringLiteral("PointRate"),
        QStringLiteral("NotPointSP"), QStringLiteral("NotPointLP"), QStringLiteral("NotPointIP"),
        QStringLiteral("NegStock"),   QStringLiteral("ICDeviceType"), QStringLiteral("ICCardType"),
        QStringLiteral("ICPort"),
    };
    const QString section = QStringLiteral("Options");
    QSqlQuery q = server.exec(QStringLiteral("select OptionName, OptionValue from PosOptions"));
    while (q.next()) {
        const QString name = q.value(0).toString().trimmed();
        const QString value = q.value(1).toString();
        // Returns the list's own spelling, so a row named "digit" is written under the key
        // "Digit"; empty when no entry matches.
        auto match = [&](const QStringList& list) {
            for (const QString& k : list)
                if (k.compare(name, Qt::CaseInsensitive) == 0)
                    return k;
            return QString();
        };
        // A failed write throws and ends the loop, so keys written by earlier rows stay written.
        auto write = [&](const QString& key, const QString& text) {
            if (!WriteSetting(iniPath, section, key, text))
                throw std::runtime_error(QStringLiteral("无法保存后台选项到 POS.ini！").toStdString());
        };
        if (const QString key = match(keepLocal); !key.isEmpty()) {
            // An empty local value counts as unset, so a key left blank on purpose is filled again
            // from the server.
            if (ReadSetting(iniPath, section, key).isEmpty())
                write(key, value);
        } else if (const QString key = match(always); !key.isEmpty()) {
            write(key, value);
        } else if (name.compare(QLatin1String("ICPassword"), Qt::CaseInsensitive) == 0) {
            // An empty server value clears the key rather than scrambling zero bytes.
            write(QStringLiteral("ICPassword"), value.isEmpty() ? QString() : ScramblePassword(value.toUtf8()));
        }
    }
}

QString OptionValue(const Db& db, const QString& name)
{
    return db.scalar(QStringLiteral("select OptionValue from PosOptions where OptionName=:OptionName"),
                     {{QStringLiteral("OptionName"), name}})
        .toString();
}

} // namespace hv
