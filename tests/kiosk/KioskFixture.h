/*
 * Builds a kiosk sale screen on top of the online-payment fixture, over the same engine and
 * printer, and gives it a fresh, empty bill that is already shown before each test. Helpers feed
 * the sale screen keystrokes the way a scanner sends them, insert member cards straight into
 * B_VIPCards, build a payment screen whose played sounds are recorded, and count the saved bills.
 */
#pragma once
// A self-service checkout on a till's store, offline, with the payment
// platforms' fakes over HTTPS on 127.0.0.1 and member cards in the store.
#include "../tenders/OnlinePayFixture.h"
#include "KioskMember.h"
#include "KioskPayment.h"
#include "KioskSale.h"

class KioskTest : public OnlinePayTest {
protected:
    void SetUp() override
    {
        // The base SetUp must pass first. The sale is then created over its engine, and the bill
        // is renewed and emptied before the screen is told it is shown.
        OnlinePayTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        sale = std::make_unique<kiosk::KioskSale>(*engine, printer);
        engine->newBill();
        engine->clearLines();
        sale->shown();
    }
    // A scanner typing the text and Enter into the sale screen.
    void scanText(const QString& text)
    {
        sale->keyDown();
        for (QChar c : text)
            sale->type(c);
        sale->type(u'\r');
    }
    void addCard(const QString& no, const QString& type, const hv::Params& extra = {})
    {
        // Each card takes the next CardID, starting at 1. By default it is a member-price card in
        // the issued state, held by a member named after the number, with a telephone number
        // ending in the card's last four digits.
        hv::Params p{{"CardID", ++cardIds}, {"CardNo", no}, {"CardType", type},
                     {"DiscountType", QStringLiteral("会员价消费")}, {"HolderName", QStringLiteral("会员") + no},
                     {"HolderTel", QStringLiteral("1380000") + no.right(4)}, {"CardState", QStringLiteral("已发卡")}};
        for (const auto& e : extra) {
            // An extra column of the same name replaces its default. Any other extra column is
            // appended.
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
        // Columns and their :column placeholders are built in the same order, so every value is
        // bound by name and never spliced into the statement text.
        goodsDb().exec(QStringLiteral("insert into B_VIPCards(%1) values(%2)").arg(columns.join(u','), names.join(u',')), p);
    }
    std::unique_ptr<kiosk::KioskPayment> payment()
    {
        // Each sound file the payment screen plays is appended to sounds, so tests can compare the
        // whole sequence.
        return std::make_unique<kiosk::KioskPayment>(*engine, tillDevices, channels,
                                                     [this](const QString& f) { sounds << f; });
    }
    int bills() { return goodsDb().scalar("select count(*) from PosBill").toInt(); }

    std::unique_ptr<kiosk::KioskSale> sale;
    QStringList sounds;
    int cardIds = 0;
};
