// The contains search reads a trigram index where there is one (the SQLite
// index of the local store and the embedded back office, PostgreSQL's trigram
// indexes) and must find exactly what a plain scan with the same like
// condition finds: same goods, same order, same case rules, wildcards literal.
#include "SaleFixture.h"

#include <QSqlQuery>

#include <string_view>

using cashier::EntryResult;

namespace {

enum class Where { Store, Embedded, PostgreSQL };

std::string WhereName(Where w)
{
    switch (w) {
    case Where::Store: return "Store";
    case Where::Embedded: return "Embedded";
    case Where::PostgreSQL: return "PostgreSQL";
    }
    return {};
}

// Texts to search: Chinese, digits, wildcards, the escape character, quotes,
// one and two characters, mixed case, case beyond ASCII, misses.
const char* const kQueries[] = {
    "牛奶", "牛", "奶（盒", "（", "50%", "%", "_", "a_b", "A_B", "!送", "!", "q!5", "mixed", "MIXED CASE",
    "xEd c", "école", "ÉCOLE", "Éc", "\"hi\"", "\"", "hi\" x", "123", "12", "2345", "abc-123", "ABC", "无此商品",
    "kqs", "5", "ml", "550ML", "690123", "67892", "停售", "{Code} : x", "a OR b", "NEAR(", "*", "-", "奶 ",
    "🍺啤酒", "酿🍺啤", "🍺", "🍺🍺🍺",
};

// Scanners and keyboards also hand on control characters, the NUL among them:
// before, at the end of and inside texts the index knows and texts it does not.
constexpr std::string_view kControlQueries[] = {
    std::string_view("\x01\0\0\0", 4), std::string_view("\0", 1), std::string_view("\0牛", 4),
    std::string_view("牛奶\0", 7), std::string_view("\0牛奶", 7), std::string_view("A001\0", 5),
    std::string_view("69012345\0" "00001", 14), std::string_view("矿泉\0水", 10),
    "\x01", "\x01牛奶", "牛\x01奶", "牛奶\x1b", "\x1b[A", "A001\x7f", "\x02" "690123\x03", "\t牛奶\r\n",
};

QString FromBytes(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

class GoodsSearchTest : public SaleFixture, public ::testing::WithParamInterface<Where> {
protected:
    void SetUp() override
    {
        SaleFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        if (GetParam() == Where::PostgreSQL)
            REQUIRE_PG();
        if (GetParam() != Where::Store)
            goOnline(GetParam() == Where::PostgreSQL ? Backend::PostgreSQL : Backend::Embedded);
        ASSERT_FALSE(HasFatalFailure());
        struct Goods { int id; const char* code; const char* name; const char* findCode; const char* model; int used; };
        const Goods goods[] = {
            {1, "A001", "矿泉水550ML", "KQS", "550ml", 1},
            {2, "ab%12", "满50%减5", "", "", 1},
            {3, "a_b", "Axb饼干", "", "", 1},
            {4, "XY_Z", "牛奶（盒装）", "NN", "", 1},
            {5, "Q!5", "买!送", "", "", 1},
            {6, "E6", "ÉCOLE牛奶", "", "", 1},
            {7, "e7", "école", "", "", 1},
            {8, "M8", "MiXeD Case", "mxc", "", 1},
            {9, "S9", "牛奶停售", "", "", 0},
            {10, "D10", "say \"hi\" x", "", "", 1},
            {11, "N11", "123456", "", "", 1},
            {12, "B12", "蓝莓味", "", "ABC-123", 1},
            {13, "F13", "{Code} : x a OR b", "NEAR(", "*-", 1},
            {14, "G14", "纯牛奶", "CNN", "250ml", 1},
            {16, "K16", "精酿🍺啤酒", "", "", 1},
        };
        for (const Goods& g : goods)
            addGoods(g.id, QString::fromUtf8(g.code), QStringLiteral("69012345%1").arg(g.id, 5, 10, QLatin1Char('0')),
                     QString::fromUtf8(g.name), 3,
                     {{QStringLiteral("FindCode"), QString::fromUtf8(g.findCode)},
                      {QStringLiteral("Model"), QString::fromUtf8(g.model)},
                      {QStringLiteral("IsUsed"), g.used}});
        if (GetParam() == Where::PostgreSQL) {
            // A handful of rows would be scanned: the search must take the index.
            goodsDb().exec(QStringLiteral("analyze B_Goods"));
            goodsDb().exec(QStringLiteral("set enable_seqscan = off"));
        }
    }

    // The codes a plain scan finds, in GoodsId order: the like condition of
    // the search without any index.
    QStringList scanned(QString text)
    {
        const hv::Db& db = goodsDb();
        const bool pg = db.kind() == hv::DbKind::PostgreSQL;
        text = text.trimmed(); // as the input line hands it on
        // No stored text holds a NUL, so none contains a text with one (the
        // like below could not say so: SQLite stops reading the pattern at
        // the NUL, PostgreSQL refuses it).
        if (text.contains(QChar(u'\0')))
            return {};
        const QString like = pg ? QStringLiteral(" ilike :P escape '!'") : QStringLiteral(" like :P escape '!'");
        QString pattern;
        for (QChar c : text) {
            if (c == u'%' || c == u'_' || c == u'!')
                pattern += u'!';
            pattern += c;
        }
        QString condition = QStringLiteral("Code") + like + QStringLiteral(" or BarCode") + like + QStringLiteral(" or FindCode") + like +
                            QStringLiteral(" or Name") + like;
        if (link->isOnline())
            condition += QStringLiteral(" or Model") + like;
        if (pg) {
            db.exec(QStringLiteral("set enable_seqscan = on"));
            db.exec(QStringLiteral("set enable_bitmapscan = off"));
        }
        QSqlQuery q = db.exec(QStringLiteral("select Code from B_Goods where (") + condition +
                                  QStringLiteral(") and IsUsed=1 order by GoodsId"),
                              {{QStringLiteral("P"), u'%' + pattern + u'%'}});
        if (pg) {
            db.exec(QStringLiteral("set enable_seqscan = off"));
            db.exec(QStringLiteral("set enable_bitmapscan = on"));
        }
        QStringList codes;
        while (q.next())
            codes << q.value(0).toString();
        return codes;
    }

    // The codes the sale engine's lookup offers for a text.
    QStringList searched(const QString& text, qsizetype expected)
    {
        engine->clearLines();
        prompter.clear();
        if (expected > 1)
            prompter.answerChoose(0);
        const EntryResult r = scan(text);
        if (r == EntryResult::NotFound)
            return {};
        if (expected > 1 && !prompter.shown().empty() && prompter.shown().front().kind == QLatin1String("choose")) {
            QStringList codes;
            for (const QStringList& row : prompter.shown().front().rows)
                codes << row.value(0);
            return codes;
        }
        return lineCount() == 1 ? QStringList{line(0).code} : QStringList{QStringLiteral("?")};
    }

    void expectSameAsScan(const QString& text)
    {
        SCOPED_TRACE(text.toStdString());
        const QStringList expected = scanned(text);
        EXPECT_EQ(searched(text, expected.size()), expected);
    }
};

TEST_P(GoodsSearchTest, IndexedSearchFindsWhatAScanFinds)
{
    int found = 0;
    for (const char* q : kQueries) {
        const QString text = QString::fromUtf8(q);
        expectSameAsScan(text);
        found += scanned(text).isEmpty() ? 0 : 1;
    }
    // The table is no table of misses.
    EXPECT_GE(found, 25);
    for (std::string_view q : kControlQueries)
        expectSameAsScan(FromBytes(q));
    // Case folds for ASCII letters only, in both engines.
    EXPECT_EQ(scanned(QStringLiteral("école")), QStringList{QStringLiteral("e7")});
    EXPECT_EQ(scanned(QStringLiteral("MIXED CASE")), QStringList{QStringLiteral("M8")});
    EXPECT_EQ(scanned(QStringLiteral("牛奶")), (QStringList{QStringLiteral("XY_Z"), QStringLiteral("E6"), QStringLiteral("G14")}));
}

TEST_P(GoodsSearchTest, ATextWithANulNamesNoGoods)
{
    for (std::string_view q : kControlQueries) {
        const QString text = FromBytes(q);
        if (!text.contains(QChar(u'\0')))
            continue;
        SCOPED_TRACE(testing::PrintToString(std::string(q)));
        engine->clearLines();
        prompter.clear();
        EXPECT_EQ(scan(text), EntryResult::NotFound);
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown().front().kind, QStringLiteral("notice"));
        EXPECT_EQ(prompter.shown().front().text, QStringLiteral("没有找到该商品！"));
        EXPECT_EQ(lineCount(), 0);
    }
}

TEST_P(GoodsSearchTest, TheIndexFollowsEveryGoodsChange)
{
    const hv::Db& db = goodsDb();
    db.exec(QStringLiteral("update B_Goods set Name=:Name where GoodsId=1"), {{QStringLiteral("Name"), QStringLiteral("苏打水")}});
    db.exec(QStringLiteral("update B_Goods set Code=:Code where GoodsId=3"), {{QStringLiteral("Code"), QStringLiteral("新代码")}});
    db.exec(QStringLiteral("delete from B_Goods where GoodsId=14"));
    addGoods(15, QStringLiteral("H15"), QStringLiteral("6901234599999"), QStringLiteral("酸牛奶"), 4);
    EXPECT_EQ(searched(QStringLiteral("苏打水"), 1), QStringList{QStringLiteral("A001")});
    EXPECT_EQ(searched(QStringLiteral("矿泉水"), 0), QStringList{});
    EXPECT_EQ(searched(QStringLiteral("新代码"), 1), QStringList{QStringLiteral("新代码")});
    for (const char* q : {"牛奶", "纯牛奶", "苏打", "a_b", "CNN", "酸牛"})
        expectSameAsScan(QString::fromUtf8(q));
}

INSTANTIATE_TEST_SUITE_P(Stores, GoodsSearchTest, ::testing::Values(Where::Store, Where::Embedded, Where::PostgreSQL),
                         [](const ::testing::TestParamInfo<Where>& info) { return WhereName(info.param); });
