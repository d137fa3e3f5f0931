#pragma once
#include "ChangeLog.h"
#include "Goods.h"
#include "GoodsImport.h"
#include "Members.h"
#include "Operators.h"
#include "Takings.h"
#include "Tills.h"

#include <QString>

// The office's pages as HTML: every text from the database or the request is
// escaped here; forms carry the session's CSRF token.
namespace officeweb::pages {

QString Escape(const QString& text);

struct Frame {
    const office::Operator* op = nullptr; // null before sign-in
    QString csrf;
    QString message;                      // shown on top
    bool error = false;
};

// A whole page: head, the menu the operator's rights allow, the body.
QString Page(const Frame& f, const QString& title, const QString& body);
QString SignInForm(const Frame& f, const QString& code);
QString Home(const Frame& f);
QString Dashboard(const Frame& f, const office::Takings& t);
QString GoodsList(const Frame& f, const QString& query, const office::GoodsPage& page);
// What the goods page shows beside the goods' own fields.
struct GoodsExtras {
    QList<office::StoreRow> stores;
    bool canEditGoods = false, canChangePrice = false, canPromote = false;
    QList<QPair<QString, QString>> promotions; // store name, the promotion in words
};
QString GoodsForm(const Frame& f, int goodsId, const office::GoodsDraft& d, const QStringList& units, const GoodsExtras& extras);
QString Bills(const Frame& f, const QDate& from, const QDate& to, const QList<office::BillRow>& bills, bool more);
QString Bill(const Frame& f, const office::BillRow& bill, const QList<office::BillLineRow>& lines);
// The import form, and the preview of a file when one was sent.
QString GoodsImport(const Frame& f, const office::ImportPreview* preview);
QString Members(const Frame& f, const QString& query, const QList<office::CardInfo>& cards);
QString Card(const Frame& f, const office::CardInfo& card, const QList<office::JournalEntry>& journal);
QString Operators(const Frame& f, const QList<office::Operator>& ops);
QString Tills(const Frame& f, const QList<office::TillRow>& tills);
QString ChangeLog(const Frame& f, const QList<office::LogEntry>& entries, qint64 nextBefore);
// A refusal on a page of its own: no right, an expired form, a bad request.
QString Refusal(const Frame& f, const QString& title, const QString& text);

} // namespace officeweb::pages
