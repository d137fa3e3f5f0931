// Behaviour shared by both kinds of back office; this file is compiled once per kind.
#include "BackOfficeContract.h"
#include "BackOfficeFixture.h"
#include "Command.h"
#include "DemoData.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTextStream>
#include <QRegularExpression>
#include <QSet>

using namespace bo::demo;

namespace {

// Returns the first column of the first row as an int; the tests use it for counts and also to
// read a single id.
int count(const hv::Db& db, const QString& sql, const hv::Params& params = {})
{
    return db.scalar(sql, params).toInt();
}

// Lower-cases each name, so column lists from the two database kinds compare without regard to
// case, but still in order.
QStringList lowered(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out << n.toLower();
    return out;
}

// Accepts only digits with a valid check digit in the last place; an empty text fails the pattern,
// which needs at least one digit.
bool validGs1(const QString& code)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(code).hasMatch())
        return false;
    int sum = 0;
    int weight = 3;
    // Starts from the digit just left of the check digit, with weight 3, and alternates 3 and 1
    // moving left, since 4 - 3 = 1 and 4 - 1 = 3.
    for (qsizetype i = code.size() - 2; i >= 0; --i) {
        sum += code[i].digitValue() * weight;
        weight = 4 - weight;
    }
    // For "17", the only weighted digit is 1 * 3 = 3, and (10 - 3) % 10 = 7 matches the last
    // digit. The outer % 10 turns a sum ending in 0 into a check digit of 0.
    return (10 - sum % 10) % 10 == code.back().digitValue();
}

} // namespace

TAVMO_ON_BACK_OFFICES(BackOfficeCases);

TEST_P(BackOfficeCases, CarriesTheStoreTablesExceptTheTillsOwnAndTheServerObjects)
{
    // An empty account database, so the table list is compared against the local store template
    // without demo rows.
    const hv::Db& db = create({.demoData = false});
    testenv::ProgramFolder program;
    program.putTemplate();
    hv::Db store = hv::Db::openSqlite(program.file(QStringLiteral("DBStruct.mdb")), hv::DbKind::LocalStore);
    const QSet<QString> tillOnly{QStringLiteral("hposbill"), QStringLiteral("hposdetail"), QStringLiteral("maxbillno"), QStringLiteral("poshelp")};
    int shared = 0;
    for (const QString& table : store.tables()) {
        // Tables that only a till keeps must not exist at the back office.
        if (tillOnly.contains(table.toLower())) {
            EXPECT_FALSE(db.hasTable(table)) << table.toStdString();
            continue;
        }
        // The goods' search index is each database's own kind of index.
        if (table.startsWith(QStringLiteral("B_GoodsSearch"), Qt::CaseInsensitive))
            continue;
        ++shared;
        ASSERT_TRUE(db.hasTable(table)) << table.toStdString();
        // Each shared table must have the template's columns, in the same order, ignoring case.
        EXPECT_EQ(lowered(db.columns(table)), lowered(store.columns(table))) << table.toStdString();
    }
    store.close();
    // A lower bound on the shared tables, so an empty or wrong template cannot pass without
    // checking anything.
    EXPECT_GE(shared, 15);

    // Server-only objects with the columns the tills read.
    const std::pair<const char*, const char*> objects[] = {
        {"S_AccountInfo", "AccountId, SeleStore"},
        {"vPosBillMaster", "OperatorId, BillDate, Amount, RealAmount"},
        {"D_Stock", "StoreId, GoodsId, Quantity"},
        {"I_Buy", "BillNo"},
        {"I_BuyDetail", "BillNo, GoodsId, Price, PPrice"},
        {"O_TourTeam", "TeamNo, TeamDate, BusId"},
        {"B_Bus", "BusId, BusNo"},
    };
    for (const auto& [object, columns] : objects)
        EXPECT_NO_THROW(db.exec(QStringLiteral("select %1 from %2 where 1=0").arg(QLatin1String(columns), QLatin1String(object)))) << object;
    // The account row with AccountId 1 exists even without demo data, while B_Goods stays empty.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from S_AccountInfo where AccountId=1")), 1);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), 0);
}

TEST_P(BackOfficeCases, BillLinesTakeTheDeleteColumnAndTheViewSumsEachBill)
{
    const hv::Db& db = create({.demoData = false});
    const QDateTime when(QDate(2024, 5, 6), QTime(9, 30));
    db.exec(QStringLiteral("insert into PosBill (BillNo, BillDate, OperatorId, Amount, RealAmount) values (:BillNo, :BillDate, 1, 12.5, 12)"),
            {{QStringLiteral("BillNo"), QStringLiteral("01202405060001")}, {QStringLiteral("BillDate"), when}});
    // Delete is bracketed because it is a keyword; the column must store the Chinese text as
    // given.
    db.exec(QStringLiteral("insert into PosDetail (BillNo, OrderId, GoodsId, Quantity, Price, Amount, [Delete]) values (:BillNo, 1, 1, 1, 12.5, 12.5, :Del)"),
            {{QStringLiteral("BillNo"), QStringLiteral("01202405060001")}, {QStringLiteral("Del"), QStringLiteral("删除")}});
    EXPECT_EQ(db.scalar(QStringLiteral("select [Delete] from PosDetail where BillNo='01202405060001'")).toString(), QStringLiteral("删除"));
    // datediff(day, ...) = 0 matches the bill made at 09:30 against an 18:00 time on the same
    // date, so the view sums that day's bills of operator 1.
    QSqlQuery q = db.exec(QStringLiteral("select sum(isnull(Amount,0)) as Amount, sum(isnull(RealAmount,0)) as RealAmount from vPosBillMaster "
                                         "where OperatorId=:OperatorId and datediff(day,BillDate,:BillDate)=0 group by OperatorId"),
                          {{QStringLiteral("OperatorId"), 1}, {QStringLiteral("BillDate"), QDateTime(when.date(), QTime(18, 0))}});
    ASSERT_TRUE(q.next());
    EXPECT_DOUBLE_EQ(hv::field(q, QStringLiteral("Amount")).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(hv::field(q, QStringLiteral("RealAmount")).toDouble(), 12.0);
}

TEST_P(BackOfficeCases, DuplicateBillNoFailsWithATextNamingBillNo)
{
    const hv::Db& db = create({.demoData = false});
    const QString sql = QStringLiteral("insert into PosBill (BillNo, RealAmount) values (:BillNo, :RealAmount)");
    db.exec(sql, {{QStringLiteral("BillNo"), QStringLiteral("01202405060007")}, {QStringLiteral("RealAmount"), 10.0}});
    try {
        // The second insert must raise DbError, and the text must name BillNo so the till can tell
        // a duplicate bill number apart from other failures.
        db.exec(sql, {{QStringLiteral("BillNo"), QStringLiteral("01202405060007")}, {QStringLiteral("RealAmount"), 20.0}});
        FAIL() << "a second bill with the same number was accepted";
    } catch (const hv::DbError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("BillNo"))) << e.text().toStdString();
    }
    // The refused insert leaves the first bill, with 10.0, as the only row.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from PosBill")), 1);
    EXPECT_DOUBLE_EQ(db.scalar(QStringLiteral("select RealAmount from PosBill")).toDouble(), 10.0);
}

TEST_P(BackOfficeCases, PosGoodsAndSelectGoodsCLayTheStorePricesOverTheShops)
{
    const hv::Db& db = create({.goodsCount = 20});
    const QDateTime begin(QDate(2024, 6, 1), QTime(0, 0));
    const QDateTime end(QDate(2024, 6, 30), QTime(23, 59, 59));
    // A store price row for the warehouse only: SPrice1 45, SPrice3 41, PKPrice 400, a June
    // promotion at 39.5 with at most 3 per bill. SPrice2 is not given.
    db.exec(QStringLiteral("insert into B_StorePrice (StoreId, GoodsId, SPrice1, SPrice3, PKPrice, SPBeginDate, SPEndDate, SPPrice, SPBillQty) "
                           "values (:StoreId, :GoodsId, 45, 41, 400, :Begin, :End, 39.5, 3)"),
            {{QStringLiteral("StoreId"), kWarehouse}, {QStringLiteral("GoodsId"), kGoodsDiscountGoods},
             {QStringLiteral("Begin"), begin}, {QStringLiteral("End"), end}});
    // The promotion count is set on B_Goods, not on the store price row, so the check further down
    // shows which one SelectGoodsC reports.
    db.exec(QStringLiteral("update B_Goods set SPMakeQty=4 where GoodsId=:GoodsId"), {{QStringLiteral("GoodsId"), kGoodsDiscountGoods}});

    const int goods = count(db, QStringLiteral("select count(*) from B_Goods"));
    // A forward-only PostgreSQL result is lost when another statement runs, so the layout is read first.
    const QStringList goodsColumns = lowered(db.columns(QStringLiteral("B_Goods")));
    const auto read = [&](int store) {
        QSqlQuery q = hv::PosGoods(db, store);
        // PosGoods must return exactly B_Goods' columns, in order, ignoring case.
        EXPECT_EQ(lowered([&] {
                      QStringList names;
                      for (int i = 0; i < q.record().count(); ++i)
                          names << q.record().fieldName(i);
                      return names;
                  }()),
                  goodsColumns);
        std::map<int, QSqlRecord> rows;
        while (q.next())
            rows[hv::field(q, QStringLiteral("GoodsId")).toInt()] = q.record();
        return rows;
    };
    const auto shop = read(kPosStore);
    const auto warehouse = read(kWarehouse);
    EXPECT_EQ(static_cast<int>(shop.size()), goods);
    EXPECT_EQ(static_cast<int>(warehouse.size()), goods);
    // An unknown store gets no goods at all, rather than falling back to the shop's prices.
    EXPECT_TRUE(read(99).empty());

    const QSqlRecord& own = shop.at(kGoodsDiscountGoods);
    const QSqlRecord& over = warehouse.at(kGoodsDiscountGoods);
    // The POS store keeps the goods' own 50 and the warehouse gets its 45. SPrice2, absent from
    // the store price row, falls back to the goods' value, as does the name.
    EXPECT_DOUBLE_EQ(hv::field(own, QStringLiteral("SPrice1")).toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(hv::field(over, QStringLiteral("SPrice1")).toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(hv::field(over, QStringLiteral("SPrice2")).toDouble(), hv::field(own, QStringLiteral("SPrice2")).toDouble());
    EXPECT_DOUBLE_EQ(hv::field(over, QStringLiteral("SPrice3")).toDouble(), 41.0);
    EXPECT_EQ(hv::field(over, QStringLiteral("Name")).toString(), hv::field(own, QStringLiteral("Name")).toString());

    const auto c = hv::SelectGoodsC(db, kWarehouse, kGoodsDiscountGoods);
    ASSERT_TRUE(c.has_value());
    const char* const columns[] = {"GoodsId", "GoodsDiscount", "SPrice1", "SPrice2", "SPrice3", "SPrice4", "SPBeginDate", "SPEndDate",
                                   "SPQuantity", "SPMakeQty", "SPPrice", "SPDiscount", "SPBillQty", "SPQuantityTo", "InSiderPrice",
                                   "LowPrice", "IsLowPrice", "PKPrice"};
    QStringList expected, names;
    for (const char* column : columns)
        expected << QString::fromLatin1(column);
    for (int i = 0; i < c->count(); ++i)
        names << c->fieldName(i);
    // SelectGoodsC returns a fixed set of pricing columns, in this order, ignoring case.
    EXPECT_EQ(lowered(names), lowered(expected));
    // GoodsDiscount 90 comes from the goods, while the prices and promotion come from the
    // warehouse's row.
    EXPECT_EQ(hv::field(*c, QStringLiteral("GoodsDiscount")).toInt(), 90);
    EXPECT_DOUBLE_EQ(hv::field(*c, QStringLiteral("SPrice1")).toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(hv::field(*c, QStringLiteral("PKPrice")).toDouble(), 400.0);
    EXPECT_DOUBLE_EQ(hv::field(*c, QStringLiteral("SPPrice")).toDouble(), 39.5);
    EXPECT_DOUBLE_EQ(hv::field(*c, QStringLiteral("SPBillQty")).toDouble(), 3.0);
    EXPECT_EQ(hv::toDateTime(hv::field(*c, QStringLiteral("SPBeginDate"))), begin);
    EXPECT_EQ(hv::toDateTime(hv::field(*c, QStringLiteral("SPEndDate"))), end);
    // The promotion count is the shop's, which the tills update.
    EXPECT_DOUBLE_EQ(hv::field(*c, QStringLiteral("SPMakeQty")).toDouble(), 4.0);

    const auto plain = hv::SelectGoodsC(db, kPosStore, kPackageGoods);
    ASSERT_TRUE(plain.has_value());
    // With no store price row, the package price 30 comes from the goods and the promotion start
    // stays null.
    EXPECT_DOUBLE_EQ(hv::field(*plain, QStringLiteral("PKPrice")).toDouble(), 30.0);
    EXPECT_TRUE(hv::field(*plain, QStringLiteral("SPBeginDate")).isNull());

    // An unknown goods id or an unknown store both give no record.
    EXPECT_FALSE(hv::SelectGoodsC(db, kPosStore, 999999).has_value());
    EXPECT_FALSE(hv::SelectGoodsC(db, 99, kPlainGoods).has_value());
}

TEST_P(BackOfficeCases, UpdateStockLowersAndRaisesOneStoresStock)
{
    const hv::Db& db = create({.goodsCount = 0});
    // Returns an invalid QVariant when the store has no stock row for the goods.
    const auto stock = [&](int store, int goods) {
        return db.scalar(QStringLiteral("select Quantity from D_Stock where StoreId=:S and GoodsId=:G"),
                         {{QStringLiteral("S"), store}, {QStringLiteral("G"), goods}});
    };
    const double before = stock(kPosStore, kPlainGoods).toDouble();
    const double branch = stock(kBranchStore, kPlainGoods).toDouble();
    ASSERT_GT(before, 0);
    EXPECT_FALSE(stock(kPosStore, kCombineGoods).isValid()) << "a combination keeps no stock of its own";

    struct Step {
        int goods;
        double change;
        double expected;
    };
    // Traced from before: -3 gives before - 3, +1 gives before - 2, and -0.75 gives before - 2.75.
    // For the combination, which has no row yet, -2 gives -2 and then +5 gives 3.
    const Step steps[] = {
        {kPlainGoods, -3, before - 3},       // a sale lowers
        {kPlainGoods, 1, before - 2},        // a return raises
        {kPlainGoods, -0.75, before - 2.75}, // weighed goods
        {kCombineGoods, -2, -2},             // no stock row yet: starts from 0
        {kCombineGoods, 5, 3},
    };
    for (const Step& s : steps) {
        hv::UpdateStock(db, s.goods, kPosStore, s.change);
        EXPECT_DOUBLE_EQ(stock(kPosStore, s.goods).toDouble(), s.expected) << s.goods << " " << s.change;
    }
    // Only the named store changes; the branch store keeps its quantity.
    EXPECT_DOUBLE_EQ(stock(kBranchStore, kPlainGoods).toDouble(), branch);
    // Two updates of the combination leave one stock row, so the first update created it and the
    // second changed it.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from D_Stock where GoodsId=:G"), {{QStringLiteral("G"), kCombineGoods}}), 1);
}

TEST_P(BackOfficeCases, TillFunctionsAnswerAlikeOnBothKinds)
{
    const hv::Db& db = create({.demoData = false});
    // "1e3" counts as numeric and "1,000" does not; a null string value gives 0.
    const std::pair<QVariant, int> numbers[] = {
        {QStringLiteral("123"), 1}, {QStringLiteral("-12.50"), 1}, {QStringLiteral(" 7 "), 1}, {QStringLiteral(".5"), 1},
        {QStringLiteral("1e3"), 1}, {QStringLiteral("abc"), 0},    {QStringLiteral("12a"), 0}, {QStringLiteral(""), 0},
        {QStringLiteral("1,000"), 0}, {QVariant(QMetaType(QMetaType::QString)), 0},
    };
    for (const auto& [value, expected] : numbers)
        EXPECT_EQ(db.scalar(QStringLiteral("select isnumeric(:V)"), {{QStringLiteral("V"), value}}).toInt(), expected)
            << value.toString().toStdString();

    struct Span {
        QDateTime from, to;
        int days;
    };
    // datediff counts the date boundaries crossed, not elapsed time. 23:59 to 00:01 the next day
    // is 1, times on the same day give 0, and 1 March back to 28 February 2024 is -2 because 2024
    // has 29 February. The last span is 366 although its end time is an hour earlier.
    const Span spans[] = {
        {QDateTime(QDate(2024, 1, 1), QTime(23, 59)), QDateTime(QDate(2024, 1, 2), QTime(0, 1)), 1},
        {QDateTime(QDate(2024, 1, 2), QTime(8, 0)), QDateTime(QDate(2024, 1, 2), QTime(22, 0)), 0},
        {QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 2, 28), QTime(12, 0)), -2},
        {QDateTime(QDate(2023, 12, 31), QTime(10, 0)), QDateTime(QDate(2024, 12, 31), QTime(9, 0)), 366},
    };
    for (const Span& s : spans) {
        const hv::Params p{{QStringLiteral("A"), s.from}, {QStringLiteral("B"), s.to}};
        EXPECT_EQ(db.scalar(QStringLiteral("select datediff(day,:A,:B)"), p).toInt(), s.days) << s.from.toString().toStdString();
        // 'd' must be accepted as the same unit as day.
        EXPECT_EQ(db.scalar(QStringLiteral("select datediff('d',:A,:B)"), p).toInt(), s.days);
    }
    // Date-times written as text literals must be read the same way as bound parameters.
    EXPECT_EQ(db.scalar(QStringLiteral("select datediff(day,'2024-01-01 23:59:00','2024-01-02 00:01:00')")).toInt(), 1);

    const QDateTime server = hv::toDateTime(db.scalar(QStringLiteral("select getdate() as ServerTime")));
    ASSERT_TRUE(server.isValid());
    // getdate() must match this machine's clock to within two minutes, and datediff against now
    // must give 0 days.
    EXPECT_LT(qAbs(server.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(db.scalar(QStringLiteral("select datediff(day,getdate(),:Now)"), {{QStringLiteral("Now"), QDateTime::currentDateTime()}}).toInt(), 0);
}

TEST_P(BackOfficeCases, DemoShopHasStoresPeopleAndTills)
{
    const hv::Db& db = create();
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Store")), 3);
    // count() here reads the id of the one store marked IsPos, which must be kPosStore.
    EXPECT_EQ(count(db, QStringLiteral("select StoreId from B_Store where IsPos=1")), kPosStore);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Store where IsPos=1")), 1);

    struct Login {
        const char* code;
        const char* password;
        int sysManager;
        int rights;
    };
    // Operators 001 and 002 are not managers; 001 holds 13 distinct rights and 002 none. 999 is a
    // manager holding all 17 rights from 1 to 17.
    for (const Login& l : {Login{"001", "1", 0, 13}, Login{"002", "2", 0, 0}, Login{"999", "9", 1, 17}}) {
        QSqlQuery q = db.exec(QStringLiteral("select OperatorId, SysManager from PosOperator where Code=:Code and Password=:Password"),
                              {{QStringLiteral("Code"), QString::fromLatin1(l.code)}, {QStringLiteral("Password"), QString::fromLatin1(l.password)}});
        ASSERT_TRUE(q.next()) << l.code;
        EXPECT_EQ(hv::field(q, QStringLiteral("SysManager")).toInt(), l.sysManager) << l.code;
        const int id = hv::field(q, QStringLiteral("OperatorId")).toInt();
        EXPECT_EQ(count(db, QStringLiteral("select count(distinct RightId) from PosOperatorRight where OperatorId=:Id and RightId between 1 and 17"),
                        {{QStringLiteral("Id"), id}}),
                  l.rights)
            << l.code;
    }
    EXPECT_EQ(db.exec(QStringLiteral("select ClassName from PosClassNo order by ClassId")).next(), true);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from PosClassNo where ClassName in ('早班','中班','晚班')")), 3);
    EXPECT_EQ(db.scalar(QStringLiteral("select MachineCode from PosMachine where MachineId=1 and IsRegister=1")).toString(), QStringLiteral("01"));
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from PosMachine where MachineId in (2,3) and IsRegister=0")), 2);

    const std::pair<const char*, const char*> options[] = {{"Header1", "欢迎光临"}, {"Digit", "2"}, {"PointRate", "1"},
                                                           {"NotPointSP", "否"}, {"ScaleBarcodePrefix", "24"}};
    // ScaleBarcodePrefix "24" is the prefix that the barcode check below keeps out of demo
    // barcodes.
    for (const auto& [name, value] : options)
        EXPECT_EQ(db.scalar(QStringLiteral("select OptionValue from PosOptions where OptionName=:N"), {{QStringLiteral("N"), QString::fromLatin1(name)}}).toString(),
                  QString::fromUtf8(value))
            << name;
    // No Version row exists, so the scalar is invalid.
    EXPECT_FALSE(db.scalar(QStringLiteral("select OptionValue from PosOptions where OptionName='Version'")).isValid());
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_GoodsTicket where IsEnd=1")), 2);
    EXPECT_GE(count(db, QStringLiteral("select count(*) from B_GoodsTicket where IsEnd=0")), 3);

    // The tour-team statements of the till find today's teams, by number and by bus.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from O_TourTeam where datediff(day,TeamDate,getdate())=0")), 2);
    // Joins each team to its bus and looks up today's team for one plate; that team's number must
    // end in "-02".
    EXPECT_TRUE(db.scalar(QStringLiteral("select TeamNo from O_TourTeam a left join B_Bus b on a.BusId=b.BusId "
                                         "where datediff(day,TeamDate,getdate())=0 and b.BusNo=:BusNo"),
                          {{QStringLiteral("BusNo"), QStringLiteral("粤B67890")}})
                    .toString()
                    .endsWith(QStringLiteral("-02")));
}

TEST_P(BackOfficeCases, DemoGoodsExerciseEveryPricingRule)
{
    const hv::Db& db = create();
    const auto goods = [&](int id) {
        QSqlQuery q = db.exec(QStringLiteral("select * from B_Goods where GoodsId=:Id"), {{QStringLiteral("Id"), id}});
        EXPECT_TRUE(q.next()) << id;
        return q.record();
    };
    const auto num = [](const QSqlRecord& r, const char* c) { return hv::field(r, QString::fromLatin1(c)).toDouble(); };
    const auto date = [](const QSqlRecord& r, const char* c) { return hv::toDateTime(hv::field(r, QString::fromLatin1(c))); };

    // 21 fixed goods plus 300 generated ones by default.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), 21 + 300);
    // No two generated goods share both name and model.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from (select distinct Name, Model from B_Goods where GoodsId>=:First) t"),
                    {{QStringLiteral("First"), kFirstGeneratedGoods}}),
              300);

    const QDateTime now = QDateTime::currentDateTime();
    const QSqlRecord dated = goods(kDatePromoGoods);
    EXPECT_LT(date(dated, "SPBeginDate"), now);
    EXPECT_GT(date(dated, "SPEndDate"), now);
    const QSqlRecord timed = goods(kTimePromoGoods);
    // Both ends are on 1899-12-30 and only the times differ, 08:00 and 10:00.
    EXPECT_EQ(date(timed, "SPBeginDate"), QDateTime(QDate(1899, 12, 30), QTime(8, 0)));
    EXPECT_EQ(date(timed, "SPEndDate"), QDateTime(QDate(1899, 12, 30), QTime(10, 0)));
    EXPECT_EQ(num(goods(kBillLimitGoods), "SPBillQty"), 2);
    const QSqlRecord limited = goods(kTotalLimitGoods);
    EXPECT_TRUE(hv::field(limited, QStringLiteral("SPBeginDate")).isNull());
    // A total promotion limit of 10 with 9 already made, and no start date.
    EXPECT_EQ(num(limited, "SPQuantity"), 10);
    EXPECT_EQ(num(limited, "SPMakeQty"), 9);
    const QSqlRecord discount = goods(kDiscountPromoGoods);
    EXPECT_EQ(num(discount, "SPDiscount"), 80);
    EXPECT_EQ(num(discount, "SPrice1"), 10);
    const QSqlRecord tier = goods(kSecondTierGoods);
    EXPECT_EQ(num(tier, "SPQuantityTo"), 6);
    EXPECT_EQ(num(tier, "SPPrice"), 8);
    EXPECT_EQ(num(goods(kLowPriceGoods), "IsLowPrice"), 1);
    const QSqlRecord package = goods(kPackageGoods);
    EXPECT_EQ(num(package, "UnitRate"), 12);
    EXPECT_EQ(num(package, "PKPrice"), 30);
    EXPECT_EQ(hv::field(package, QStringLiteral("PKBarCode")).toString().size(), 14);
    EXPECT_EQ(num(goods(kUnusedGoods), "IsUsed"), 0);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods where IsUsed=0")), 1);

    const QSqlRecord combination = goods(kCombineGoods);
    EXPECT_EQ(num(combination, "IsCombine"), 1);
    EXPECT_EQ(num(combination, "IsStock"), 0);
    // The till's component query finds both parts.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from ((B_GoodsCombine a left join B_Goods b on a.CGoodsId=b.GoodsId) "
                                       "left join B_Goods c on a.GoodsId=c.GoodsId) where a.GoodsId=:Id and c.IsCombine=1 and c.IsStock=0 and b.Name is not null"),
                    {{QStringLiteral("Id"), kCombineGoods}}),
              2);

    // Scale goods: five-character codes priced by the kilogram; 00123 sells at 5.00.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods where length(Code)=5 and Unit1='千克'")), 5);
    EXPECT_EQ(db.scalar(QStringLiteral("select SPrice1 from B_Goods where Code='00123'")).toDouble(), 5.0);

    // Barcodes: 13 digits with a valid check digit, never shared between goods.
    QSet<QString> seen;
    // Barcodes from B_Goods and from B_BarCode go into one set, so uniqueness is checked across
    // both tables.
    for (const char* sql : {"select BarCode from B_Goods where BarCode is not null", "select BarCode from B_BarCode"}) {
        QSqlQuery q = db.exec(QString::fromLatin1(sql));
        while (q.next()) {
            const QString code = q.value(0).toString();
            EXPECT_EQ(code.size(), 13) << code.toStdString();
            EXPECT_TRUE(validGs1(code)) << code.toStdString();
            // The "24" prefix is the scale barcode prefix set in the demo options.
            EXPECT_FALSE(code.startsWith(QStringLiteral("24"))) << "collides with scale labels";
            EXPECT_FALSE(seen.contains(code)) << code.toStdString();
            seen.insert(code);
        }
    }
    // The plain goods has at least two extra barcodes in B_BarCode.
    EXPECT_GE(count(db, QStringLiteral("select count(*) from B_BarCode where GoodsId=:Id"), {{QStringLiteral("Id"), kPlainGoods}}), 2);
    EXPECT_GT(count(db, QStringLiteral("select count(*) from D_Stock where StoreId=:S"), {{QStringLiteral("S"), kPosStore}}), 300);
}

TEST_P(BackOfficeCases, DemoMembersCoverEveryCardKindAndDiscountMode)
{
    const hv::Db& db = create();
    const auto card = [&](const char* no) {
        QSqlQuery q = db.exec(QStringLiteral("select * from B_VIPCards where CardNo=:No"), {{QStringLiteral("No"), QString::fromLatin1(no)}});
        EXPECT_TRUE(q.next()) << no;
        return q.record();
    };
    const auto text = [](const QSqlRecord& r, const char* c) { return hv::field(r, QString::fromLatin1(c)).toString(); };
    // One card for each price level, 0 to 4, all using member prices.
    for (int level = 0; level < 5; ++level) {
        const QSqlRecord r = card(kLevelCards[level]);
        EXPECT_EQ(text(r, "DiscountType"), QStringLiteral("会员价消费"));
        EXPECT_EQ(hv::field(r, QStringLiteral("PriceLevel")).toInt(), level);
    }
    EXPECT_EQ(text(card(kSpendingCard), "DiscountType"), QStringLiteral("累计消费折扣"));
    EXPECT_EQ(hv::field(card(kSpendingCard), QStringLiteral("TotalAmount")).toDouble(), 5000);
    // The spending card's total of 5000 must fall in exactly one band, DownAmount <= 5000 <
    // UpAmount, giving 95.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_AutoDiscount where DownAmount<=5000 and 5000<UpAmount and Discount=95")), 1);
    EXPECT_EQ(hv::field(card(kFixedDiscountCard), QStringLiteral("Discount")).toDouble(), 90);
    EXPECT_EQ(text(card(kStoredCard), "CardType"), QStringLiteral("储值卡"));
    EXPECT_EQ(text(card(kStoredCard), "Password"), QStringLiteral("123456"));
    EXPECT_EQ(text(card(kStoredNoPwdCard), "CardType"), QStringLiteral("储值卡"));
    EXPECT_TRUE(text(card(kStoredNoPwdCard), "Password").isEmpty());
    EXPECT_EQ(hv::field(card(kStoredNoPwdCard), QStringLiteral("Amount")).toDouble(), 30);
    EXPECT_EQ(text(card(kBlockedCard), "CardState"), QStringLiteral("无效"));
    EXPECT_LT(hv::toDateTime(hv::field(card(kExpiredCard), QStringLiteral("ValidDate"))).date(), QDate::currentDate());
    // The birthday card's month and day are today's, whatever the year.
    EXPECT_EQ(hv::toDateTime(hv::field(card(kBirthdayCard), QStringLiteral("Birthday"))).toString(QStringLiteral("MM-dd")),
              QDate::currentDate().toString(QStringLiteral("MM-dd")));
    // The telephone number is a second key.
    const QString tel = text(card(kStoredCard), "HolderTel");
    // Looking the phone number up must lead back to the same card.
    EXPECT_EQ(db.scalar(QStringLiteral("select CardNo from B_VIPCards where HolderTel=:Tel"), {{QStringLiteral("Tel"), tel}}).toString(),
              QString::fromLatin1(kStoredCard));
}

TEST_P(BackOfficeCases, GeneratedRowsAreCountedUniqueAndRepeatable)
{
    const bo::DemoOptions options{.goodsCount = 1500, .extraBarcodes = 2000, .members = 300};
    // Each row becomes one text line; SPrice1 goes through QString::number so two runs compare by
    // value, not by the driver's text form.
    const auto snapshot = [](const hv::Db& db) {
        QStringList rows;
        QSqlQuery q = db.exec(QStringLiteral("select GoodsId, Code, BarCode, Name, Model, SPrice1 from B_Goods order by GoodsId"));
        while (q.next())
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                           q.value(3).toString(), q.value(4).toString(), QString::number(q.value(5).toDouble()));
        return rows;
    };
    const hv::Db& db = create(options);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_Goods")), 21 + 1500);
    // 3 + 30 fixed barcodes plus the 2000 extra ones requested, with no number repeated.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_BarCode")), 3 + 30 + 2000);
    EXPECT_EQ(count(db, QStringLiteral("select count(distinct BarCode) from B_BarCode")), 3 + 30 + 2000);
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_VIPCards")), 12 + 300);
    EXPECT_EQ(count(db, QStringLiteral("select count(distinct CardNo) from B_VIPCards")), 12 + 300);
    // The left join finds no barcode whose goods row is missing.
    EXPECT_EQ(count(db, QStringLiteral("select count(*) from B_BarCode a left join B_Goods g on a.GoodsId=g.GoodsId where g.GoodsId is null")), 0);
    const QStringList first = snapshot(db);
    // create() recreates the database and returns db_, the same object db refers to.
    create(options);
    // A second build with the same options gives identical goods rows, so the generated data
    // repeats exactly.
    EXPECT_EQ(snapshot(db_), first);
}

TEST_P(BackOfficeCases, CreatesMsdbWithTheAccountSetAndRecreatesOnDemand)
{
    const bo::Target target = ownServer();
    // A private server, so the msdb and AccountSet rows are this test's own.
    bo::RecreateBackOffice(target, QStringLiteral("TavmoShop"), {.goodsCount = 10, .seleStore = true});
    {
        hv::Db msdb = bo::OpenSystemDatabase(target);
        // The AccountSet row marked IsPos names the account set and carries its SeleStore flag.
        QSqlQuery q = msdb.exec(QStringLiteral("select AccSetID,DBName,SeleStore from AccountSet where IsPos=1"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(hv::field(q, QStringLiteral("DBName")).toString(), QStringLiteral("TavmoShop"));
        EXPECT_EQ(hv::field(q, QStringLiteral("SeleStore")).toInt(), 1);
        const int accSet = hv::field(q, QStringLiteral("AccSetID")).toInt();
        // The query is released before msdb is closed below.
        q = QSqlQuery();
        EXPECT_LT(qAbs(hv::toDateTime(msdb.scalar(QStringLiteral("select getdate()"))).secsTo(QDateTime::currentDateTime())), 120);
        msdb.close();
        // "Use" of the account set: the name read from AccountSet opens it as it stands.
        hv::Db account = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
        // The account set's AccSetID is also its AccountId in S_AccountInfo.
        EXPECT_EQ(account.scalar(QStringLiteral("select SeleStore from S_AccountInfo where AccountId=:AccountId"), {{QStringLiteral("AccountId"), accSet}}).toInt(), 1);
        // 21 fixed goods plus the 10 requested.
        EXPECT_EQ(account.scalar(QStringLiteral("select count(*) from B_Goods")).toInt(), 21 + 10);
        account.close();
    }
    // Recreating with no demo data empties the goods and resets SeleStore to 0.
    bo::RecreateBackOffice(target, QStringLiteral("TavmoShop"), {.demoData = false});
    hv::Db account = bo::OpenAccountDatabase(target, QStringLiteral("TavmoShop"));
    EXPECT_EQ(account.scalar(QStringLiteral("select count(*) from B_Goods")).toInt(), 0);
    EXPECT_EQ(account.scalar(QStringLiteral("select SeleStore from S_AccountInfo where AccountId=1")).toInt(), 0);
    account.close();
    hv::Db msdb = bo::OpenSystemDatabase(target);
    // Recreating keeps a single AccountSet row and does not add a second.
    EXPECT_EQ(msdb.scalar(QStringLiteral("select count(*) from AccountSet")).toInt(), 1);
    msdb.close();
}

TEST_P(BackOfficeCases, ResolveDatabaseKeepsTheLatestAddressOfEachName)
{
    const bo::Target target = ownServer();
    // Names are matched without case: the second call's "Shop1.Tavmo.cn" replaces "shop1.tavmo.cn"
    // and leaves SHOP2 in place, so two rows remain.
    bo::CreateResolveDatabase(target, {{QStringLiteral("shop1.tavmo.cn"), QStringLiteral("10.0.0.1")}, {QStringLiteral("SHOP2.TAVMO.CN"), QStringLiteral("10.0.0.2")}});
    bo::CreateResolveDatabase(target, {{QStringLiteral("Shop1.Tavmo.cn"), QStringLiteral("10.0.0.9")}});
    hv::Db db = bo::OpenResolveDatabase(target);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from Tavmo_DNS")).toInt(), 2);
    // An upper-case lookup finds the address from the later call.
    EXPECT_EQ(db.scalar(QStringLiteral("select IP from Tavmo_DNS where DNS=:DNS"), {{QStringLiteral("DNS"), QStringLiteral("SHOP1.TAVMO.CN")}}).toString(),
              QStringLiteral("10.0.0.9"));
    db.close();
    // A blank name is refused with DbError.
    EXPECT_THROW(bo::CreateResolveDatabase(target, {{QStringLiteral("  "), QStringLiteral("10.0.0.3")}}), hv::DbError);
}

TEST_P(BackOfficeCases, RefusesDatabaseNamesThatAreNotPlainIdentifiers)
{
    // Each name is refused with DbError: a statement tail, a leading digit, a quote, empty text,
    // the reserved msdb, and a path.
    for (const QString& name : {QStringLiteral("Shop; drop database msdb"), QStringLiteral("9shop"), QStringLiteral("shop\"x"),
                                QStringLiteral(""), QStringLiteral("msdb"), QStringLiteral("../escape")})
        EXPECT_THROW(bo::RecreateAccountDatabase(shared_, name, {.demoData = false}), hv::DbError) << name.toStdString();
}

namespace {

// The exit code and the text written to standard output and standard error.
struct CommandRun {
    int code;
    QString out;
    QString err;
};

// The command as an operator runs it, with the password in an owner-only file.
class CreateCommand {
public:
    explicit CreateCommand(const bo::Target& target) : target_(target)
    {
        QFile f(dir_.filePath(QStringLiteral("pgpass")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The password file is readable and writable by its owner only.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The password followed by one newline.
        f.write(target.password.toUtf8() + '\n');
    }
    CommandRun run(const QString& command, const QStringList& more) const
    {
        QString out, err;
        QTextStream o(&out), e(&err);
        // Every run passes the server, login and password file first, then the command's own
        // options.
        const int code = bo::RunCommand(QStringList{command, QStringLiteral("--server"), target_.serverName, QStringLiteral("--login"),
                                                    target_.login, QStringLiteral("--password-file"), dir_.filePath(QStringLiteral("pgpass"))}
                                            + more,
                                        o, e);
        // Both streams are flushed so that out and err hold all the text before they are returned.
        o.flush();
        e.flush();
        return {code, out, err};
    }
    // The folder is not created here; the create command is given it as --backup-dir.
    QString backupDir() const { return dir_.filePath(QStringLiteral("backups")); }

private:
    bo::Target target_;
    QTemporaryDir dir_;
};

int bills(const bo::Target& target, const QString& dbName)
{
    // Opens, reads and closes each time, so no connection stays open between command runs.
    hv::Db db = bo::OpenAccountDatabase(target, dbName);
    const int n = db.scalar(QStringLiteral("select count(*) from PosBill")).toInt();
    db.close();
    return n;
}

void addBill(const bo::Target& target, const QString& dbName, const QString& billNo)
{
    hv::Db db = bo::OpenAccountDatabase(target, dbName);
    db.exec(QStringLiteral("insert into PosBill (BillNo) values (:BillNo)"), {{QStringLiteral("BillNo"), billNo}});
    db.close();
}

// What a till's start-up reads: the account sets with IsPos=1.
QStringList tillsAccountSets(const bo::Target& target)
{
    hv::Db msdb = bo::OpenSystemDatabase(target);
    QStringList names;
    QSqlQuery q = msdb.exec(QStringLiteral("select DBName from AccountSet where IsPos=1"));
    while (q.next())
        names << q.value(0).toString();
    // The query is released before msdb is closed.
    q = QSqlQuery();
    msdb.close();
    return names;
}

} // namespace

TEST_P(BackOfficeCases, CreateRefusesAnExistingAccountSetAndReplacesOnlyAfterABackup)
{
    const bo::Target target = ownServer();
    const CreateCommand command(target);
    const QStringList shop{QStringLiteral("--db"), QStringLiteral("TavmoShop"), QStringLiteral("--goods"), QStringLiteral("3")};
    const CommandRun first = command.run(QStringLiteral("create"), shop);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    // A bill, so that keeping or replacing the database shows in the bill count.
    addBill(target, QStringLiteral("TavmoShop"), QStringLiteral("0101202612140001"));

    const CommandRun again = command.run(QStringLiteral("create"), shop);
    // A refused create exits with 2, and its message names the database and the --replace-existing
    // option.
    EXPECT_EQ(again.code, 2);
    EXPECT_TRUE(again.err.contains(QStringLiteral("帐套库 TavmoShop 已经存在"))) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains(QStringLiteral("--replace-existing"))) << again.err.toStdString();
    // The refused run leaves both the bill and the tills' account set as they were.
    EXPECT_EQ(bills(target, QStringLiteral("TavmoShop")), 1);
    EXPECT_EQ(tillsAccountSets(target), QStringList{QStringLiteral("TavmoShop")});

    const CommandRun replaced =
        command.run(QStringLiteral("create"), shop + QStringList{QStringLiteral("--replace-existing"), QStringLiteral("--backup-dir"), command.backupDir()});
    ASSERT_EQ(replaced.code, 0) << replaced.err.toStdString();
    // The replaced database has no bills, while the tills still use the same account set.
    EXPECT_EQ(bills(target, QStringLiteral("TavmoShop")), 0);
    EXPECT_EQ(tillsAccountSets(target), QStringList{QStringLiteral("TavmoShop")});
    const QFileInfoList backups = QDir(command.backupDir()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Exactly one backup entry, whose path the command prints and which group and others cannot
    // read.
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(replaced.out.contains(backups[0].absoluteFilePath())) << replaced.out.toStdString();
    EXPECT_EQ(QFile::permissions(backups[0].absoluteFilePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // On the embedded kind the backup is a folder that opens as a back office holding the old
    // bill; on PostgreSQL only its size is checked.
    if (onEmbedded()) {
        // The copy of the folder is a back office of its own with the old bill.
        const bo::Target copy{backups[0].absoluteFilePath(), {}, {}};
        EXPECT_EQ(bills(copy, QStringLiteral("TavmoShop")), 1);
        EXPECT_EQ(tillsAccountSets(copy), QStringList{QStringLiteral("TavmoShop")});
    } else {
        EXPECT_GT(backups[0].size(), 0);
    }
}

TEST_P(BackOfficeCases, ASecondAccountSetGoesBesideTheFirstAndTheTillsMoveOnlyWhenTold)
{
    const bo::Target target = ownServer();
    const CreateCommand command(target);
    ASSERT_EQ(command.run(QStringLiteral("create"), {QStringLiteral("--db"), QStringLiteral("TavmoShop"), QStringLiteral("--empty")}).code, 0);
    addBill(target, QStringLiteral("TavmoShop"), QStringLiteral("0101202612140001"));

    const CommandRun second = command.run(QStringLiteral("create"), {QStringLiteral("--db"), QStringLiteral("RbProbe"), QStringLiteral("--empty")});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    // A second create reports that the tills keep the original account set, and AccountSet's IsPos
    // row still names TavmoShop.
    EXPECT_TRUE(second.out.contains(QStringLiteral("收银机仍使用原帐套"))) << second.out.toStdString();
    EXPECT_EQ(tillsAccountSets(target), QStringList{QStringLiteral("TavmoShop")});
    EXPECT_EQ(bills(target, QStringLiteral("TavmoShop")), 1);
    {
        hv::Db msdb = bo::OpenSystemDatabase(target);
        EXPECT_EQ(count(msdb, QStringLiteral("select count(*) from AccountSet")), 2);
        // count() reads the new set's AccSetID, which is 2; the new database's S_AccountInfo
        // carries AccountId 2.
        EXPECT_EQ(count(msdb, QStringLiteral("select AccSetID from AccountSet where DBName='RbProbe'")), 2);
        msdb.close();
        hv::Db probe = bo::OpenAccountDatabase(target, QStringLiteral("RbProbe"));
        EXPECT_EQ(count(probe, QStringLiteral("select count(*) from S_AccountInfo where AccountId=2")), 1);
        probe.close();
    }

    // "use" moves the tills to the named set, and --use-for-tills does the same when a set is
    // created.
    const CommandRun use = command.run(QStringLiteral("use"), {QStringLiteral("--db"), QStringLiteral("RbProbe")});
    ASSERT_EQ(use.code, 0) << use.err.toStdString();
    EXPECT_EQ(tillsAccountSets(target), QStringList{QStringLiteral("RbProbe")});
    const CommandRun third =
        command.run(QStringLiteral("create"), {QStringLiteral("--db"), QStringLiteral("Third"), QStringLiteral("--empty"), QStringLiteral("--use-for-tills")});
    ASSERT_EQ(third.code, 0) << third.err.toStdString();
    EXPECT_EQ(tillsAccountSets(target), QStringList{QStringLiteral("Third")});
    // Using an unknown set exits with 1 and leaves the tills where they were, and the first set's
    // bill is kept throughout.
    EXPECT_EQ(command.run(QStringLiteral("use"), {QStringLiteral("--db"), QStringLiteral("Nowhere")}).code, 1);
    EXPECT_EQ(tillsAccountSets(target), QStringList{QStringLiteral("Third")});
    EXPECT_EQ(bills(target, QStringLiteral("TavmoShop")), 1);
}
