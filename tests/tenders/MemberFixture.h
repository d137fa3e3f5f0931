#pragma once
#include "TenderFixture.h"

#include "HeldBills.h"
#include "IcCard.h"
#include "IcSaleDebit.h"
#include "Members.h"
#include "Utils.h"

#include <QFile>
#include "StoredValuePay.h"
#include "TillCommands.h"

// A till with member cards in the store of its sale mode, and the member
// dialogs played from a script.
class MemberFixture : public TenderFixture {
protected:
    // A card with bound values; extra columns (Password, Amount, ...) as given.
    void addCard(const QString& no, const QString& type, const QString& discountType, const hv::Params& extra = {})
    {
        addCardTo(goodsDb(), no, type, discountType, extra);
    }
    void addCardTo(const hv::Db& db, const QString& no, const QString& type, const QString& discountType,
                   const hv::Params& extra = {})
    {
        hv::Params p{{QStringLiteral("CardID"), ++cardIds},
                     {QStringLiteral("CardNo"), no},
                     {QStringLiteral("CardType"), type},
                     {QStringLiteral("DiscountType"), discountType},
                     {QStringLiteral("HolderName"), QStringLiteral("会员") + no},
                     {QStringLiteral("HolderTel"), QStringLiteral("1380000") + no.right(4)}};
        for (const auto& e : extra) {
            auto same = std::find_if(p.begin(), p.end(), [&](const auto& x) { return x.first == e.first; });
            if (same != p.end())
                same->second = e.second;
            else
                p.push_back(e);
        }
        QStringList columns, names;
        for (const auto& [column, value] : p) {
            columns << column;
            names << QLatin1Char(':') + column;
        }
        db.exec(QStringLiteral("insert into B_VIPCards(%1) values(%2)").arg(columns.join(u','), names.join(u',')), p);
    }
    void addBands(const hv::Db& db)
    {
        for (const auto& [down, up, rate] : {std::tuple{0, 1000, 98.0}, std::tuple{1000, 10000, 95.0}})
            db.exec(QStringLiteral("insert into B_AutoDiscount(DownAmount,UpAmount,Discount) values(:D,:U,:R)"),
                    {{QStringLiteral("D"), down}, {QStringLiteral("U"), up}, {QStringLiteral("R"), rate}});
    }
    QVariant cardValue(const hv::Db& db, const QString& column, const QString& no)
    {
        return db.scalar(QStringLiteral("select %1 from B_VIPCards where CardNo=:N").arg(column), {{QStringLiteral("N"), no}});
    }
    std::unique_ptr<tenders::MemberSession> memberSession()
    {
        return std::make_unique<tenders::MemberSession>(*engine, host, [this] { return ms; });
    }
    // Types the text into the member dialog's card field key by key, as the dialog does.
    void typeCard(tenders::MemberSession& s, const QString& text)
    {
        for (QChar c : text) {
            s.cardKeyTyped(s.cardText);
            s.cardText += c;
        }
    }
    // "6/": the card typed and Enter, a password if given and Enter; an
    // accepted member goes on the bill, whose lines are priced for it and
    // readied for payment again. True when the member was accepted.
    bool attach(const QString& card, const QString& password = {})
    {
        auto s = memberSession();
        typeCard(*s, card);
        if (s->enterCard() == tenders::MemberSession::Focus::Password) {
            s->passwordText = password;
            s->enterPassword();
        }
        if (!s->accepted())
            return false;
        engine->applyMember();
        if (engine->bill().lineCount() > 0)
            engine->readyForPayment();
        return true;
    }
    std::unique_ptr<tenders::StoredValueSession> storedValue()
    {
        return std::make_unique<tenders::StoredValueSession>(*engine, tillDevices);
    }

    // A simulated contactless reader in the program folder with a factory-fresh
    // M1 card, and the IC settings of POS.ini for it.
    void useIcReader()
    {
        for (const char* lib : {"libmwrf32.so", "libmwic_32.so"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(TAVMO_BIN_DIR "/") + QLatin1String(lib), folder.file(QLatin1String(lib))));
        putCardImage(factoryM1());
        qputenv("TAVMO_IC_CARD", folder.file(QStringLiteral("card.img")).toLocal8Bit());
        qunsetenv("TAVMO_IC_FAIL");
        option(QStringLiteral("ICDeviceType"), tenders::kRfDevice);
        option(QStringLiteral("ICCardType"), tenders::kM1Card);
        option(QStringLiteral("ICPassword"), hv::ScramblePassword("246810"));
    }
    static QByteArray factoryM1()
    {
        QByteArray image(64 * 16, '\0');
        for (int sector = 0; sector < 16; ++sector)
            image.replace((sector * 4 + 3) * 16, 16, QByteArray::fromHex("ffffffffffffff078069ffffffffffff"));
        return image;
    }
    void putCardImage(const QByteArray& image)
    {
        QFile f(folder.file(QStringLiteral("card.img")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(image);
    }
    QByteArray cardImage()
    {
        QFile f(folder.file(QStringLiteral("card.img")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The card in the simulated reader, as the till reads it.
    QString icRead(qint64* fen)
    {
        tenders::IcCard reader(folder.path(), tenders::IcSettings::read(link->iniPath()));
        QString no;
        const QString error = reader.readCard(&no, fen);
        return error.isEmpty() ? no : error;
    }
    // The reader's card issued as a stored-value member's card holding `fen`,
    // the member attached and a bill of `due` rung up.
    void icMemberSale(const QString& card, qint64 fen, double due)
    {
        useIcReader();
        ASSERT_FALSE(HasFatalFailure());
        tenders::IcCard reader(folder.path(), tenders::IcSettings::read(link->iniPath()));
        ASSERT_EQ(QString(), reader.issueCard(card));
        ASSERT_EQ(QString(), reader.debit(-fen));
        addCard(card, QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), fen / 100.0}});
        ringUp(due);
        ASSERT_TRUE(attach(card));
    }
    bool journalExists() { return QFile::exists(folder.file(tenders::kIcJournalFile)); }

    // The till's card reader as its sale engine sees it: the real debit and
    // journal, around which a test plays a till that stops or loses its link.
    struct TestReader : cashier::IcCardDebit {
        explicit TestReader(tenders::IcJournalDebit& card) : card(card) {}
        void debit(const cashier::BillHeader& h) override
        {
            if (onDebit)
                onDebit(h);
            else
                card.debit(h);
        }
        void settle(const cashier::BillHeader& h, cashier::SaveResult r, bool unknown) override
        {
            if (settles)
                card.settle(h, r, unknown);
        }
        tenders::IcJournalDebit& card;
        std::function<void(const cashier::BillHeader&)> onDebit;
        bool settles = true;
    };
    // The engine sells with a reader the test plays.
    TestReader& playReader()
    {
        reader = std::make_unique<TestReader>(*icDebit);
        engine = std::make_unique<cashier::SaleEngine>(*env, *reader);
        engine->newBill();
        return *reader;
    }
    // A till that stops in the middle of a save, before the bill commits
    // (beforeCommit) or after it, before the journal is closed: what it leaves
    // is the card, the journal and the store as a killed till leaves them.
    void sellOnAStoppingTill(bool beforeCommit)
    {
        TestReader& r = playReader();
        // A stopped till settles nothing.
        r.settles = false;
        if (beforeCommit)
            r.onDebit = [&r](const cashier::BillHeader& h) {
                r.card.debit(h);
                throw std::runtime_error("stopped");
            };
    }
    std::unique_ptr<TestReader> reader;
    // A held bill's member comes back as the card is now, on the store of the
    // sale mode: sales on other tills meanwhile changed its balance, points
    // and spending.
    void checkRecalledMemberIsTheCardNow()
    {
        struct FirstHeld : cashier::HeldBillChooser {
            std::optional<QString> chooseHeldBill(const cashier::HeldBills& held) override
            {
                return held.heldNumbers().value(0);
            }
        } chooser;
        addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 100.0},
                 {QStringLiteral("UsedCount"), 5.0}, {QStringLiteral("TotalAmount"), 50.0}});
        ringUp(10);
        ASSERT_TRUE(attach(QStringLiteral("S1")));
        ASSERT_TRUE(cashier::HeldBills(*engine).hold());
        engine->clearLines();
        engine->newBill();
        goodsDb().exec(QStringLiteral("update B_VIPCards set Amount=40,UsedCount=9,TotalAmount=80 where CardNo='S1'"));
        ASSERT_TRUE(cashier::HeldBills(*engine).recall(chooser));
        const cashier::CurrentMember& m = engine->member();
        EXPECT_EQ(QStringLiteral("S1"), m.cardNo);
        EXPECT_EQ(hv::Money::fromDouble(40), m.balance);
        EXPECT_EQ(hv::Money::fromDouble(9), m.points);
        EXPECT_EQ(hv::Money::fromDouble(80), m.spending);
        EXPECT_EQ(cashier::MemberCardKind::StoredValue, m.cardKind);
        ASSERT_EQ(QString(), engine->prepareSettlement());
        EXPECT_EQ(QStringLiteral("40.00"), storedValue()->balanceText);
    }

    // One balance pays once, on the store of the sale mode: each sale takes
    // its card part from the card's row in the bill's own transaction, only
    // while the balance covers it; a return paid back to the card credits it;
    // the receipt shows the balance and points after the sale.
    void checkStoredValueMovesOnce()
    {
        addCard(QStringLiteral("S1"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 500.0},
                 {QStringLiteral("UsedCount"), 10.0}});
        const struct {
            double due;             // below 0: a return of one goods at that price
            const char* cardShown;  // the card part the dialog offers
            const char* cash;
            double spentMeanwhile;  // from the card on another till after the dialog opened
            const char* told;       // nullptr: settled
            double cardAfter;       // Amount of the card's row
        } cases[] = {
            {294, "294.00", "0", 0, nullptr, 206},
            {294, "206.00", "0", 0, "卡内余额不够！", 206},
            {100, "100.00", "0", 150, "单据保存失败！原因：卡内余额不够！|保存数据失败！", 56},
            {100, "56.00", "44", 0, nullptr, 0},
            {-50, "-50.00", "0", 0, nullptr, 50},
            {-30, "-30.00", "-10", 0, nullptr, 70}, // 10.00 of it paid out in cash
        };
        int goodsId = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "due " << c.due << " cash " << c.cash);
            engine->newBill();
            engine->clearLines();
            ++goodsId;
            addGoods(goodsId, QStringLiteral("G%1").arg(goodsId), QStringLiteral("69000000%1").arg(goodsId),
                     QStringLiteral("面包"), std::abs(c.due));
            ASSERT_EQ(cashier::EntryResult::Added, scan(QStringLiteral("G%1").arg(goodsId), c.due < 0 ? -1 : 1));
            ASSERT_EQ(QString(), engine->prepareSettlement());
            ASSERT_TRUE(attach(QStringLiteral("S1")));
            const hv::Money pointsBefore = engine->member().points;
            const QString billNo = engine->bill().header().billNo;
            auto s = storedValue();
            EXPECT_EQ(QString::fromLatin1(c.cardShown), s->cardPartText);
            s->cashText = QString::fromLatin1(c.cash);
            s->enterCash();
            if (c.spentMeanwhile != 0)
                goodsDb().exec(QStringLiteral("update B_VIPCards set Amount=Amount-:A where CardNo='S1'"),
                               {{QStringLiteral("A"), c.spentMeanwhile}});
            prompter.clear();
            const bool settled = s->confirm();
            EXPECT_EQ(c.told == nullptr, settled);
            EXPECT_EQ(c.told ? QString::fromUtf8(c.told) : QString(), prompter.texts().join(u'|'));
            EXPECT_DOUBLE_EQ(c.cardAfter, cardValue(goodsDb(), QStringLiteral("Amount"), QStringLiteral("S1")).toDouble());
            EXPECT_EQ(settled, saved(QStringLiteral("BillNo"), billNo).isValid());
            if (!settled)
                continue;
            const devices::ReceiptContext receipt = tenders::ReceiptContextOf(*engine);
            EXPECT_EQ(hv::Money::fromDouble(c.cardAfter), receipt.cardBalance) << "the balance after the sale";
            EXPECT_EQ(pointsBefore + hv::Money::fromDouble(c.due), receipt.memberPoints) << "the points after the sale";
        }
    }

    void TearDown() override
    {
        qunsetenv("TAVMO_IC_CARD");
        qunsetenv("TAVMO_IC_FAIL");
        TenderFixture::TearDown();
    }

    int cardIds = 0;
    qint64 ms = 0; // the swipe check's clock
};

// The acceptance rules, the same on the store of either sale mode.
class MemberRules : public MemberFixture {
protected:
    void addRuleCards()
    {
        const hv::Db& db = goodsDb();
        addBands(db);
        // Online the back office's clock decides.
        const QDate today = link->businessTime().date();
        const QDateTime yesterday(today.addDays(-1), QTime(0, 0));
        addCard(QStringLiteral("M100"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("HolderTel"), QStringLiteral("13900001111")}, {QStringLiteral("UsedCount"), 8.0}});
        addCard(QStringLiteral("S200"), QStringLiteral("储值卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("Password"), QStringLiteral("123456")}, {QStringLiteral("Amount"), 500.0}});
        addCard(QStringLiteral("S201"), QStringLiteral("储值卡"), QStringLiteral("折扣卡"),
                {{QStringLiteral("Password"), QStringLiteral("")}, {QStringLiteral("Amount"), 30.0},
                 {QStringLiteral("Discount"), 95.0}});
        addCard(QStringLiteral("S202"), QStringLiteral("储值卡"), QStringLiteral("折扣卡")); // no password at all
        addCard(QStringLiteral("B300"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("CardState"), QStringLiteral("无效")}, {QStringLiteral("ValidDate"), yesterday}});
        addCard(QStringLiteral("E301"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("ValidDate"), yesterday}});
        addCard(QStringLiteral("V302"), QStringLiteral("普通卡"), QStringLiteral("会员价消费"),
                {{QStringLiteral("ValidDate"), QDateTime(today.addDays(1), QTime(0, 0))},
                 {QStringLiteral("Birthday"), QDateTime(QDate(1980, today.month(), today.day()), QTime(0, 0))}});
        addCard(QStringLiteral("D400"), QStringLiteral("普通卡"), QStringLiteral("累计消费折扣"),
                {{QStringLiteral("TotalAmount"), 5000.0}});
        addCard(QStringLiteral("D401"), QStringLiteral("普通卡"), QStringLiteral("累计消费折扣"),
                {{QStringLiteral("TotalAmount"), 1000.0}});
        addCard(QStringLiteral("D402"), QStringLiteral("普通卡"), QStringLiteral("累计消费折扣"),
                {{QStringLiteral("TotalAmount"), 999.99}});
        addCard(QStringLiteral("D403"), QStringLiteral("普通卡"), QStringLiteral("累计消费折扣"),
                {{QStringLiteral("TotalAmount"), 20000.0}});
        addCard(QStringLiteral("F500"), QStringLiteral("普通卡"), QStringLiteral("折扣卡"),
                {{QStringLiteral("Discount"), 90.0}});
        addCard(QStringLiteral("F501"), QStringLiteral("普通卡"), QStringLiteral("折扣卡"),
                {{QStringLiteral("Discount"), 0.0}});
    }

    // Every refusal of the acceptance in its order, each leaving the member
    // accepted before it as it was; then the discount mode of each kind of card.
    void checkAcceptance()
    {
        addRuleCards();
        const struct {
            const char* typed;
            const char* password; // typed into the password field when it opens
            const char* told;     // nullptr: accepted silently
            const char* cardShown;
        } refusals[] = {
            {"   ", nullptr, "未输入会员卡号！", ""},
            {"NOPE", nullptr, "输入的会员卡号不存在！", ""},
            {"x' or '1'='1", nullptr, "输入的会员卡号不存在！", ""},
            {"S200", "12345", "输入的密码不正确！", "S200"},
            {"S200", "", "输入的密码不正确！", "S200"},
            {"S202", nullptr, "输入的密码不正确！", "S202"},
            {"B300", nullptr, "输入的会员卡号已经不能使用！", "B300"},
            {"E301", nullptr, "输入的会员卡号已经过期！不能再使用。", "E301"},
        };
        ASSERT_TRUE(attach(QStringLiteral("13900001111")));
        ASSERT_EQ(QStringLiteral("M100"), engine->member().cardNo);
        for (const auto& c : refusals) {
            SCOPED_TRACE(c.typed);
            prompter.clear();
            auto s = memberSession();
            typeCard(*s, QString::fromUtf8(c.typed));
            auto focus = s->enterCard();
            if (c.password) {
                ASSERT_EQ(tenders::MemberSession::Focus::Password, focus);
                EXPECT_TRUE(prompter.texts().isEmpty());
                s->passwordText = QString::fromUtf8(c.password);
                focus = s->enterPassword();
                EXPECT_TRUE(s->passwordEnabled());
            }
            EXPECT_EQ(QStringList{QString::fromUtf8(c.told)}, prompter.texts());
            EXPECT_FALSE(s->accepted());
            EXPECT_EQ(QString::fromUtf8(c.cardShown).isEmpty() ? s->cardText : QString::fromUtf8(c.cardShown), s->cardText);
            EXPECT_EQ(QStringLiteral("M100"), engine->member().cardNo) << "the member before stays";
        }

        const struct {
            const char* typed;
            const char* password;
            cashier::MemberDiscount mode;
            double rate;
            cashier::MemberCardKind kind;
            double balance;
            const char* told;
        } accepted[] = {
            {"M100", nullptr, cashier::MemberDiscount::MemberPrice, 100, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"S200", "123456", cashier::MemberDiscount::MemberPrice, 100, cashier::MemberCardKind::StoredValue, 500, nullptr},
            {"S201", nullptr, cashier::MemberDiscount::CardDiscount, 95, cashier::MemberCardKind::StoredValue, 30, nullptr},
            {"D400", nullptr, cashier::MemberDiscount::BySpending, 95, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"D401", nullptr, cashier::MemberDiscount::BySpending, 95, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"D402", nullptr, cashier::MemberDiscount::BySpending, 98, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"D403", nullptr, cashier::MemberDiscount::BySpending, 100, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"F500", nullptr, cashier::MemberDiscount::CardDiscount, 90, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"F501", nullptr, cashier::MemberDiscount::CardDiscount, 100, cashier::MemberCardKind::Ordinary, 0, nullptr},
            {"V302", nullptr, cashier::MemberDiscount::MemberPrice, 100, cashier::MemberCardKind::Ordinary, 0, "该会员今天生日"},
        };
        for (const auto& c : accepted) {
            SCOPED_TRACE(c.typed);
            prompter.clear();
            EXPECT_TRUE(attach(QString::fromUtf8(c.typed), c.password ? QString::fromUtf8(c.password) : QString()));
            const cashier::CurrentMember& m = engine->member();
            EXPECT_EQ(QString::fromUtf8(c.typed), m.cardNo);
            EXPECT_EQ(QStringLiteral("会员") + QString::fromUtf8(c.typed), m.holderName);
            EXPECT_EQ(c.mode, m.discountMode);
            EXPECT_EQ(hv::Money::fromDouble(c.rate), m.rate);
            EXPECT_EQ(c.kind, m.cardKind);
            EXPECT_EQ(hv::Money::fromDouble(c.balance), m.balance);
            EXPECT_EQ(c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList{}, prompter.texts());
        }
    }
};
