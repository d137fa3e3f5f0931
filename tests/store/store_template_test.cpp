// The store template keeps the held-bill tables in step with the bill tables:
// holding a bill copies its header and lines over column by column, and taking
// it back copies them the other way. Held bills have only these columns more:
// the member and the discount taken when the bill was held.
#include "StoreFiles.h"
#include "TestEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each column of a table as "name type notnull default pk", in table order.
QStringList columnsOf(const QString& path, const QString& table)
{
    hv::Db db = hv::Db::openSqlite(path, hv::DbKind::LocalStore);
    QStringList out;
    {
        QSqlQuery q = db.exec(QStringLiteral("pragma table_info(%1)").arg(table));
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                            q.value(4).isNull() ? QStringLiteral("null") : q.value(4).toString(), q.value(5).toString());
    }
    db.close();
    return out;
}

TEST(StoreTemplate, HeldBillTablesKeepTheColumnsOfTheBillTables)
{
    struct Case {
        const char* name;
        QStringList changes; // made to a copy of the template first
        bool same;
    };
    const Case cases[] = {
        {"the template as built", {}, true},
        {"a column only on held bills", {QStringLiteral("alter table hPosBill add column Extra varchar(10)")}, false},
        {"a column only on bill lines", {QStringLiteral("alter table PosDetail add column Extra float")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("DBStruct.mdb"));
        storefiles::copyTemplate(path);
        if (!c.changes.isEmpty())
            storefiles::run(path, c.changes);
        const QStringList bills = columnsOf(path, QStringLiteral("PosBill"));
        const QStringList lines = columnsOf(path, QStringLiteral("PosDetail"));
        ASSERT_FALSE(bills.isEmpty());
        ASSERT_FALSE(lines.isEmpty());
        const QStringList heldOnlyBill = {
            QStringLiteral("MemberName TEXT 0 null 0"),           QStringLiteral("MemberTel TEXT 0 null 0"),
            QStringLiteral("MemberAddr TEXT 0 null 0"),           QStringLiteral("MemberCardKind INTEGER 0 null 0"),
            QStringLiteral("MemberDiscountMode INTEGER 0 null 0"), QStringLiteral("MemberRate NUMERIC(19,4) 0 null 0"),
            QStringLiteral("MemberBalance NUMERIC(19,4) 0 null 0"), QStringLiteral("MemberSpending NUMERIC(19,4) 0 null 0"),
            QStringLiteral("MemberPoints NUMERIC(19,4) 0 null 0"), QStringLiteral("BillDiscountState INTEGER 0 null 0")};
        const QStringList heldOnlyLine = {QStringLiteral("PromotionSale SMALLINT 0 null 0")};
        const bool same = bills + heldOnlyBill == columnsOf(path, QStringLiteral("hPosBill"))
                          && lines + heldOnlyLine == columnsOf(path, QStringLiteral("hPosDetail"));
        EXPECT_EQ(same, c.same);
    }
}

} // namespace
