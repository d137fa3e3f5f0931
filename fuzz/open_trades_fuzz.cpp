// The open payment trades a till reads at its start, as its store holds them:
// rows of PayTrade (with the bills kept beside them) whose every value comes
// from the input, then settled with the platform's answer.
#include "Db.h"
#include "FuzzSupport.h"
#include "OpenTrades.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApplication();
    static QTemporaryDir dir;
    static hv::Clock clock;
    const QString path = dir.filePath(QStringLiteral("POS.mdb"));
    static const bool made = QFile::copy(QStringLiteral(TAVMO_TEMPLATE), path);
    if (!made)
        fuzz::Broken("no store template");
    static hv::Db store = hv::Db::openSqlite(path, hv::DbKind::LocalStore, QStringLiteral("fuzz-trades"));
    for (const char* table : {"PayTrade", "PayTradeBill", "PayTradeDetail"})
        store.exec(QStringLiteral("delete from ") + QLatin1String(table));

    // Each line is a trade: its values separated by tabs, in the columns' order.
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split(u'\n');
    for (qsizetype i = 0; i < qMin<qsizetype>(lines.size(), 6); ++i) {
        const QStringList v = lines[i].split(u'\t');
        const auto at = [&](int k) { return v.size() > k ? QVariant(v[k]) : QVariant(); };
        const QString no = QStringLiteral("T%1").arg(i);
        try {
            store.exec(QStringLiteral("insert into PayTrade(OutTradeNo,BillNo,PayTypeId,Kind,Amount,State,TransactionId,Message,"
                                      "OpenedAt,SettledAt,BillSaved) values(:No,:B,:P,:K,:A,:S,:T,:M,:O,:D,:V)"),
                       {{QStringLiteral("No"), no}, {QStringLiteral("B"), at(0)}, {QStringLiteral("P"), at(1)},
                        {QStringLiteral("K"), at(2)}, {QStringLiteral("A"), at(3)}, {QStringLiteral("S"), at(4)},
                        {QStringLiteral("T"), at(5)}, {QStringLiteral("M"), at(6)}, {QStringLiteral("O"), at(7)},
                        {QStringLiteral("D"), at(8)}, {QStringLiteral("V"), at(9)}});
            if (v.size() > 10) {
                store.exec(QStringLiteral("insert into PayTradeBill(OutTradeNo,BillNo,BillDate,Amount,InsiderCode,Discount) "
                                          "values(:No,:B,:D,:A,:I,:R)"),
                           {{QStringLiteral("No"), no}, {QStringLiteral("B"), at(0).toString()}, {QStringLiteral("D"), at(10)},
                            {QStringLiteral("A"), at(11)}, {QStringLiteral("I"), at(12)}, {QStringLiteral("R"), at(13)}});
                store.exec(QStringLiteral("insert into PayTradeDetail(OutTradeNo,BillNo,OrderId,GoodsId,Quantity,Amount,POrderID) "
                                          "values(:No,:B,1,:G,:Q,:A,:P)"),
                           {{QStringLiteral("No"), no}, {QStringLiteral("B"), at(0).toString()}, {QStringLiteral("G"), at(14)},
                            {QStringLiteral("Q"), at(15)}, {QStringLiteral("A"), at(16)}, {QStringLiteral("P"), at(17)}});
            }
        } catch (const hv::DbError&) {
            // A row the table refuses is no row a till could have left.
        }
    }

    const tenders::OpenTrades trades(store, clock);
    try {
        for (const tenders::PayTrade& t : trades.openTrades())
            fuzz::Check(t.open(), "an open trade is open");
        for (const tenders::PayTrade& t : trades.unsavedCharges())
            (void)trades.bill(t.outTradeNo);
        const auto answer = [&](const tenders::PayTrade& t) {
            return tenders::PaymentOutcome{t.outTradeNo.endsWith(u'1') ? tenders::PayResult::Pending : tenders::PayResult::Failed,
                                           {}, QStringLiteral("查询结果")};
        };
        for (const tenders::PayTrade& t : tenders::SettleOpenTrades(trades, answer))
            fuzz::Check(!t.open(), "a settled trade is closed");
        for (const tenders::PayTrade& t : trades.openTrades())
            fuzz::Check(t.outTradeNo.endsWith(u'1'), "only a trade still pending stays open");
    } catch (const hv::DbError&) {
        // A value the reader cannot take is told as a store error.
    }
    return 0;
}
