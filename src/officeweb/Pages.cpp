/*
 * Builds each back-office HTML page as a string; every page body is wrapped by Page, which adds a
 * header menu filtered by the signed-in operator's rights, a logout form and the Frame's status
 * message. The helpers in the anonymous namespace make the repeated pieces: hidden csrf inputs,
 * labelled inputs, query URLs, money text, bucket tables and chart series. Text that comes from
 * data goes through Escape before it enters markup, while numbers and dates formatted here go in
 * as they are. Every form that posts carries the Frame's csrf token through csrfField, and the GET
 * forms for searching and date ranges carry none.
 */
#include "Pages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace officeweb::pages {

namespace {

using office::Right;

// The token sits inside an attribute value, so it is escaped like any other text.
QString csrfField(const Frame& f)
{
    return QStringLiteral("<input type=\"hidden\" name=\"csrf\" value=\"%1\">").arg(Escape(f.csrf));
}

// The name serves as the id, the name and the label's for target, so clicking the label focuses
// the input. Only label and value are escaped; name, type and extra go in as written, and every
// caller in this file passes literals for them.
QString field(const QString& name, const QString& label, const QString& value, const QString& type = QStringLiteral("text"),
              const QString& extra = {})
{
    return QStringLiteral("<label for=\"%1\">%2</label><input type=\"%3\" id=\"%1\" name=\"%1\" value=\"%4\" %5>")
        .arg(name, Escape(label), type, Escape(value), extra);
}

// Each value is percent-encoded before it is added, so characters such as & or = inside a value
// stay part of that value and cannot start another item. Callers pass the result through Escape,
// because the & that joins items must appear as &amp; inside an href attribute.
QString url(const QString& path, const QList<QPair<QString, QString>>& query)
{
    QUrlQuery q;
    for (const auto& [k, v] : query)
        q.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
    return path + u'?' + q.toString(QUrl::FullyEncoded);
}

// Every amount on these pages is shown with two decimals through this helper.
QString money(const hv::Money& m)
{
    return m.toFixed2();
}

// The middle column always shows b.bills, but its heading comes from countHead: a bill count for
// tenders, tills and cashiers, and a quantity for the top goods table.
QString bucketTable(const QString& title, const QString& labelHead, const QList<office::Bucket>& rows, const QString& countHead)
{
    QString h = QStringLiteral("<h2>%1</h2><div class=\"scroll\"><table><tr><th>%2</th><th class=\"num\">%3</th><th class=\"num\">金额</th></tr>")
                    .arg(Escape(title), Escape(labelHead), Escape(countHead));
    for (const office::Bucket& b : rows)
        h += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td></tr>").arg(Escape(b.label)).arg(b.bills).arg(money(b.amount));
    return h + QStringLiteral("</table></div>");
}

// Builds parallel label and value arrays in the same order as rows, for the chart script. Amounts
// are turned into doubles for JSON, so the charts get floating-point values rather than exact
// money.
QJsonObject series(const QList<office::Bucket>& rows)
{
    QJsonArray labels, values;
    for (const office::Bucket& b : rows) {
        labels.append(b.label);
        values.append(b.amount.toDouble());
    }
    return {{QStringLiteral("labels"), labels}, {QStringLiteral("values"), values}};
}

} // namespace

// toHtmlEscaped turns <, >, & and the double quote into entities; the single quote is added as
// &#39; so escaped text can also sit inside single-quoted attributes without closing them.
QString Escape(const QString& text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

// The menu and the logout form appear only when f.op is set. With a null operator, as on the
// sign-in page, the header holds just the title and an empty nav.
QString Page(const Frame& f, const QString& title, const QString& body)
{
    QString menu;
    if (f.op) {
        // Adds a menu entry only when the operator holds the given right.
        const auto link = [&](Right r, const char* href, const char* text) {
            if (f.op->holds(r))
                menu += QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(href), QString::fromUtf8(text));
        };
        menu += QStringLiteral("<a href=\"/\">首页</a>");
        link(Right::Takings, "/takings", "营业数据");
        link(Right::Goods, "/goods", "商品");
        // An operator without Goods still gets a goods link if they hold Prices or Promotions. For
        // example, with Prices only, link(Prices) adds it. With neither right, link tests
        // Promotions, finds it missing, and adds nothing.
        if (!f.op->holds(Right::Goods))
            link(f.op->holds(Right::Prices) ? Right::Prices : Right::Promotions, "/goods", "商品价格与促销");
        link(Right::Members, "/members", "会员");
        link(Right::Operators, "/operators", "操作员与权限");
        // The tills page is shown under the Operators right, the same right as the operator page.
        link(Right::Operators, "/tills", "收银机");
        link(Right::ChangeLog, "/log", "修改日志");
    }
    QString header = QStringLiteral("<header><b>TavmoPOS 后台</b><nav>%1</nav>").arg(menu);
    // Shows the operator's name and code next to a logout form that posts with the csrf token.
    if (f.op)
        header += QStringLiteral("<span class=\"who\">%1（%2）<form method=\"post\" action=\"/logout\">%3"
                                 "<button class=\"plain\" type=\"submit\">退出</button></form></span>")
                      .arg(Escape(f.op->actor.name), Escape(f.op->actor.code), csrfField(f));
    header += QStringLiteral("</header>");
    QString message;
    // When the message is empty, no message div is added. Otherwise f.error picks the "error" or
    // "ok" class.
    if (!f.message.isEmpty())
        message = QStringLiteral("<div class=\"msg %1\" id=\"message\">%2</div>").arg(f.error ? QStringLiteral("error") : QStringLiteral("ok"), Escape(f.message));
    // The escaped title is used twice, once in the window title and once as the h1.
    return QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 - 后台</title><link rel=\"stylesheet\" href=\"/static/office.css\"></head><body>%2<main><h1>%1</h1>%3%4</main></body></html>")
        .arg(Escape(title), header, message, body);
}

QString SignInForm(const Frame& f, const QString& code)
{
    return Page(f, QStringLiteral("登录"),
                QStringLiteral("<form class=\"card\" method=\"post\" action=\"/login\">%1%2%3<button type=\"submit\" id=\"signin\">登录</button></form>")
                    .arg(csrfField(f), field(QStringLiteral("code"), QStringLiteral("操作员代码"), code, QStringLiteral("text"), QStringLiteral("autocomplete=\"username\" autofocus")),
                         field(QStringLiteral("password"), QStringLiteral("密码"), {}, QStringLiteral("password"), QStringLiteral("autocomplete=\"current-password\""))));
}

QString Home(const Frame& f)
{
    return Page(f, QStringLiteral("后台首页"), QStringLiteral("<p class=\"card\">请从上方菜单选择要使用的功能。</p>"));
}

// Lays out the date-range form, the headline figures, four chart canvases, a link to the bill
// list, four bucket tables and the JSON data block that the chart script reads.
QString Dashboard(const Frame& f, const office::Takings& t)
{
    // Date inputs of type date need a yyyy-MM-dd value, and the bill-list link uses the same form.
    const QString day = QStringLiteral("yyyy-MM-dd");
    QString h = QStringLiteral("<form class=\"card inline\" method=\"get\" action=\"/takings\"><div><label for=\"from\">开始日期</label>"
                               "<input type=\"date\" id=\"from\" name=\"from\" value=\"%1\"></div><div><label for=\"to\">结束日期</label>"
                               "<input type=\"date\" id=\"to\" name=\"to\" value=\"%2\"></div><div><button type=\"submit\">查询</button></div></form>")
                    .arg(t.from.toString(day), t.to.toString(day));
    // The average bill is amount divided by bills, computed in double and turned back into Money.
    // With zero bills it shows 0.00 and avoids dividing by zero. For example, 100.00 over 3 bills
    // gives about 33.33.
    h += QStringLiteral("<div class=\"figures\"><div class=\"figure\">营业额<b id=\"total\">%1</b></div><div class=\"figure\">单数<b id=\"bills\">%2</b></div>"
                        "<div class=\"figure\">客单价<b>%3</b></div><div class=\"figure\">退货<b>%4 单 / %5</b></div></div>")
             .arg(money(t.amount))
             .arg(t.bills)
             .arg(t.bills ? hv::Money::fromDouble(t.amount.toDouble() / t.bills).toFixed2() : QStringLiteral("0.00"))
             .arg(t.returns)
             .arg(money(t.returnAmount));
    h += QStringLiteral("<div class=\"charts\"><div class=\"chart\"><h2>按小时</h2><canvas id=\"chart-hour\"></canvas></div>"
                        "<div class=\"chart\"><h2>按付款方式</h2><canvas id=\"chart-tender\"></canvas></div>"
                        "<div class=\"chart\"><h2>按收银机</h2><canvas id=\"chart-till\"></canvas></div>"
                        "<div class=\"chart\"><h2>按收银员</h2><canvas id=\"chart-cashier\"></canvas></div></div>");
    // The detail link passes the same from and to dates to /bills, so the list covers the range on
    // screen.
    h += QStringLiteral("<p><a class=\"button\" id=\"billlist\" href=\"%1\">查看单据明细</a></p>")
             .arg(Escape(url(QStringLiteral("/bills"), {{QStringLiteral("from"), t.from.toString(day)}, {QStringLiteral("to"), t.to.toString(day)}})));
    h += bucketTable(QStringLiteral("按付款方式"), QStringLiteral("付款方式"), t.byTender, QStringLiteral("单数"));
    h += bucketTable(QStringLiteral("按收银机"), QStringLiteral("收银机"), t.byTill, QStringLiteral("单数"));
    h += bucketTable(QStringLiteral("按收银员"), QStringLiteral("收银员"), t.byCashier, QStringLiteral("单数"));
    // The top goods table is the one whose count column is headed as a quantity.
    h += bucketTable(QStringLiteral("畅销商品"), QStringLiteral("商品"), t.topGoods, QStringLiteral("数量"));
    // byHour appears only in the chart data and topGoods only in a table. "live" is true when the
    // range ends today or later.
    const QJsonObject data{{QStringLiteral("hour"), series(t.byHour)},
                           {QStringLiteral("till"), series(t.byTill)},
                           {QStringLiteral("cashier"), series(t.byCashier)},
                           {QStringLiteral("tender"), series(t.byTender)},
                           {QStringLiteral("live"), t.to >= QDate::currentDate()}};
    // JSON inside a script element: "<" is written as an escape so no text can close the element.
    QString json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    json.replace(u'<', QStringLiteral("\\u003c"));
    h += QStringLiteral("<script type=\"application/json\" id=\"takings-data\">%1</script>"
                        "<script src=\"/static/chart.js\"></script><script src=\"/static/dashboard.js\"></script>")
             .arg(json);
    return Page(f, QStringLiteral("营业数据"), h);
}

// Reads f.op->holds directly, so it needs a signed-in frame. The add and import buttons appear
// only for holders of the Goods right.
QString GoodsList(const Frame& f, const QString& query, const office::GoodsPage& page)
{
    QString h = QStringLiteral("<form class=\"card inline\" method=\"get\" action=\"/goods\"><div><label for=\"q\">代码、条码、名称或其中一部分</label>"
                               "<input type=\"text\" id=\"q\" name=\"q\" value=\"%1\"></div><div><button type=\"submit\">查找</button></div>%2</form>")
                    .arg(Escape(query), f.op->holds(Right::Goods) ? QStringLiteral("<div><a class=\"button\" href=\"/goods/edit\">新增商品</a> "
                                                                            "<a class=\"button\" href=\"/goods/import\">导入商品</a></div>")
                                                         : QString());
    h += QStringLiteral("<div class=\"scroll\"><table id=\"goods\"><tr><th>代码</th><th>条形码</th><th>名称</th><th>规格</th><th>单位</th>"
                        "<th class=\"num\">售价</th><th class=\"num\">会员价</th><th class=\"num\">特价</th></tr>");
    // Each code links to the edit page by goodsId. The special-price cell stays blank unless
    // lowPriceOn is set, even when a lowPrice value exists.
    for (const office::GoodsRow& g : page.rows)
        h += QStringLiteral("<tr><td><a href=\"/goods/edit?id=%1\">%2</a></td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                            "<td class=\"num\">%7</td><td class=\"num\">%8</td><td class=\"num\">%9</td></tr>")
                 .arg(QString::number(g.goodsId), Escape(g.code), Escape(g.barCode), Escape(g.name), Escape(g.model), Escape(g.unit),
                      money(g.price), money(g.memberPrice), g.lowPriceOn ? money(g.lowPrice) : QString());
    h += QStringLiteral("</table></div>");
    if (page.rows.isEmpty())
        h += QStringLiteral("<p>没有找到商品。</p>");
    // A nonzero nextAfter means there is another page. The link keeps the search text and passes
    // nextAfter as the "after" parameter; 0 gives no link.
    if (page.nextAfter)
        h += QStringLiteral("<a class=\"button\" id=\"next\" href=\"%1\">下一页</a>")
                 .arg(Escape(url(QStringLiteral("/goods"), {{QStringLiteral("q"), query}, {QStringLiteral("after"), QString::number(page.nextAfter)}})));
    return Page(f, QStringLiteral("商品"), h);
}

// With canEditGoods, the page shows a full editable form; without it, a one-line read-only
// summary. The price-change form, the promotion list and the promotion form appear only for
// existing goods (goodsId not 0), each under its own flag in extras.
QString GoodsForm(const Frame& f, int goodsId, const office::GoodsDraft& d, const QStringList& units, const GoodsExtras& extras)
{
    const bool canEditGoods = extras.canEditGoods;
    const bool canChangePrice = extras.canChangePrice;
    const QList<office::StoreRow>& stores = extras.stores;
    QString h;
    if (canEditGoods) {
        QString unitOptions;
        // The option equal to the draft's unit is marked selected. If the draft's unit is not in
        // the list, no option is marked and the browser shows the first one.
        for (const QString& u : units)
            unitOptions += QStringLiteral("<option%1>%2</option>").arg(u == d.unit ? QStringLiteral(" selected") : QString(), Escape(u));
        // The hidden id is 0 for new goods, which is also how the page title below tells new goods
        // from existing ones.
        h += QStringLiteral("<form class=\"card\" method=\"post\" action=\"/goods/save\">%1<input type=\"hidden\" name=\"id\" value=\"%2\">")
                 .arg(csrfField(f))
                 .arg(goodsId);
        h += field(QStringLiteral("code"), QStringLiteral("商品代码"), d.code) + field(QStringLiteral("barcode"), QStringLiteral("条形码"), d.barCode) +
             field(QStringLiteral("name"), QStringLiteral("商品名称"), d.name) + field(QStringLiteral("model"), QStringLiteral("规格型号"), d.model) +
             field(QStringLiteral("findcode"), QStringLiteral("助记码"), d.findCode);
        h += QStringLiteral("<label for=\"unit\">单位</label><select id=\"unit\" name=\"unit\">%1</select>").arg(unitOptions);
        h += field(QStringLiteral("price"), QStringLiteral("售价"), d.price, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")) +
             field(QStringLiteral("memberprice"), QStringLiteral("会员价"), d.memberPrice, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")) +
             field(QStringLiteral("lowprice"), QStringLiteral("特价"), d.lowPrice, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\""));
        // Each checkbox posts value 1 only when it is ticked; an unticked box posts nothing at
        // all.
        h += QStringLiteral("<label><input type=\"checkbox\" name=\"lowpriceon\" value=\"1\"%1> 按特价销售</label>"
                            "<label><input type=\"checkbox\" name=\"scale\" value=\"1\"%2> 称重商品（条码秤标签）</label>"
                            "<label for=\"extra\">附加条码（每行一个）</label><textarea id=\"extra\" name=\"extra\" rows=\"3\">%3</textarea>"
                            "<button type=\"submit\" id=\"save\">保存</button></form>")
                 .arg(d.lowPriceOn ? QStringLiteral(" checked") : QString(), d.scale ? QStringLiteral(" checked") : QString(),
                      Escape(d.extraBarcodes.join(u'\n')));
    } else {
        // Every value here comes from the draft and is escaped, including the price text.
        h += QStringLiteral("<div class=\"card\">%1 %2 %3　售价 %4</div>").arg(Escape(d.code), Escape(d.barCode), Escape(d.name), Escape(d.price));
    }
    if (goodsId != 0 && canChangePrice) {
        // Store 0 stands for all stores. It is the first option, so it is chosen unless the user
        // picks a store.
        QString storeOptions = QStringLiteral("<option value=\"0\">所有门店</option>");
        for (const office::StoreRow& s : stores)
            storeOptions += QStringLiteral("<option value=\"%1\">%2 %3</option>").arg(QString::number(s.storeId), Escape(s.code), Escape(s.name));
        h += QStringLiteral("<h2>调整价格</h2><form class=\"card\" method=\"post\" action=\"/goods/price\">%1<input type=\"hidden\" name=\"id\" value=\"%2\">"
                            "<label for=\"store\">门店</label><select id=\"store\" name=\"store\">%3</select>%4%5"
                            "<button type=\"submit\" id=\"changeprice\">调价</button></form>")
                 .arg(csrfField(f), QString::number(goodsId), storeOptions,
                      field(QStringLiteral("newprice"), QStringLiteral("新售价"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")),
                      field(QStringLiteral("newmemberprice"), QStringLiteral("新会员价（可不填）"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")));
    }
    // Each promotion entry is a pair of store text and promotion text, shown as they are after
    // escaping.
    if (goodsId != 0 && !extras.promotions.isEmpty()) {
        h += QStringLiteral("<h2>促销</h2><div class=\"scroll\"><table id=\"promotions\"><tr><th>门店</th><th>促销</th></tr>");
        for (const auto& [store, text] : extras.promotions)
            h += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(Escape(store), Escape(text));
        h += QStringLiteral("</table></div>");
    }
    // One form covers three kinds of promotion window: date-time fields, daily time fields and a
    // no-time-limit choice, chosen with the window select. Both a price and a discount field are
    // offered.
    if (goodsId != 0 && extras.canPromote) {
        QString storeOptions = QStringLiteral("<option value=\"0\">所有门店</option>");
        for (const office::StoreRow& s : stores)
            storeOptions += QStringLiteral("<option value=\"%1\">%2 %3</option>").arg(QString::number(s.storeId), Escape(s.code), Escape(s.name));
        h += QStringLiteral("<form class=\"card\" method=\"post\" action=\"/goods/promotion\">%1<input type=\"hidden\" name=\"id\" value=\"%2\">"
                            "<label for=\"pstore\">门店</label><select id=\"pstore\" name=\"store\">%3</select>"
                            "<label for=\"window\">促销方式</label><select id=\"window\" name=\"window\"><option value=\"dates\">按日期时间</option>"
                            "<option value=\"daily\">每天固定时段</option><option value=\"soldout\">不限时间，售完为止</option></select>"
                            "%4%5%6%7%8%9")
                 .arg(csrfField(f), QString::number(goodsId), storeOptions,
                      field(QStringLiteral("begin"), QStringLiteral("开始（按日期时间）"), {}, QStringLiteral("datetime-local")),
                      field(QStringLiteral("end"), QStringLiteral("结束（按日期时间）"), {}, QStringLiteral("datetime-local")),
                      field(QStringLiteral("begintime"), QStringLiteral("每天开始（时:分）"), {}, QStringLiteral("time")),
                      field(QStringLiteral("endtime"), QStringLiteral("每天结束（时:分）"), {}, QStringLiteral("time")),
                      field(QStringLiteral("spprice"), QStringLiteral("促销价"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")),
                      field(QStringLiteral("spdiscount"), QStringLiteral("或折扣（%，例如 80）"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"numeric\"")));
        // The two submit buttons share the name "action", so the post carries "start" or "end"
        // depending on which button was clicked.
        h += field(QStringLiteral("billlimit"), QStringLiteral("每单限量（可不填）"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")) +
             field(QStringLiteral("totallimit"), QStringLiteral("促销总量（可不填）"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")) +
             QStringLiteral("<button type=\"submit\" name=\"action\" value=\"start\" id=\"promote\">保存促销</button> "
                            "<button type=\"submit\" name=\"action\" value=\"end\" id=\"endpromotion\">结束促销</button></form>");
    }
    // Page escapes the title, so d.name is joined here unescaped.
    return Page(f, goodsId ? QStringLiteral("商品：") + d.name : QStringLiteral("新增商品"), h);
}

// A true value of "more" means the list was cut short. The note then states how many bills are
// listed and asks for a narrower date range.
QString Bills(const Frame& f, const QDate& from, const QDate& to, const QList<office::BillRow>& bills, bool more)
{
    const QString day = QStringLiteral("yyyy-MM-dd");
    QString h = QStringLiteral("<p>%1 至 %2</p><div class=\"scroll\"><table id=\"bills\"><tr><th>单号</th><th>时间</th><th>收银机</th><th>收银员</th>"
                               "<th>会员卡</th><th class=\"num\">实收</th></tr>")
                    .arg(from.toString(day), to.toString(day));
    // Bill numbers go into the view link through url and Escape, because they are free text.
    for (const office::BillRow& b : bills)
        h += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td class=\"num\">%7</td></tr>")
                 .arg(Escape(url(QStringLiteral("/bills/view"), {{QStringLiteral("no"), b.billNo}})), Escape(b.billNo),
                      b.date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), Escape(b.till), Escape(b.cashier), Escape(b.memberCard), money(b.realAmount));
    h += QStringLiteral("</table></div>");
    if (more)
        h += QStringLiteral("<p>只列出最近的 %1 张单据，请缩小日期范围。</p>").arg(bills.size());
    return Page(f, QStringLiteral("单据"), h);
}

// Shows a header card, a table of bill lines, and a tenders table that starts with the amount due
// and the amount received.
QString Bill(const Frame& f, const office::BillRow& b, const QList<office::BillLineRow>& lines)
{
    QString h = QStringLiteral("<div class=\"card\">时间 %1　收银机 %2　收银员 %3%4</div>")
                    .arg(b.date.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), Escape(b.till), Escape(b.cashier),
                         b.memberCard.isEmpty() ? QString() : QStringLiteral("　会员卡 ") + Escape(b.memberCard));
    h += QStringLiteral("<div class=\"scroll\"><table id=\"lines\"><tr><th>#</th><th>代码</th><th>商品</th><th class=\"num\">数量</th>"
                        "<th class=\"num\">单价</th><th class=\"num\">折扣%</th><th class=\"num\">金额</th><th>备注</th></tr>");
    for (const office::BillLineRow& l : lines)
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td class=\"num\">%4</td><td class=\"num\">%5</td><td class=\"num\">%6</td>"
                            "<td class=\"num\">%7</td><td>%8</td></tr>")
                 .arg(QString::number(l.orderId), Escape(l.code), Escape(l.name), l.quantity.toShortText(), money(l.price), l.discount.toShortText(),
                      money(l.amount), Escape(l.memo));
    h += QStringLiteral("</table></div><table id=\"tenders\"><tr><th>应收</th><td class=\"num\">%1</td></tr><tr><th>实收</th><td class=\"num\">%2</td></tr>")
             .arg(money(b.amount), money(b.realAmount));
    // Adds a tender row only for nonzero amounts, so payment methods not used on the bill do not
    // show. The card row takes its name from CardSlotName(payTypeId).
    const auto tender = [&](const QString& name, const hv::Money& m) {
        if (!m.isZero())
            h += QStringLiteral("<tr><th>%1</th><td class=\"num\">%2</td></tr>").arg(Escape(name), money(m));
    };
    tender(QStringLiteral("现金"), b.cash);
    tender(office::CardSlotName(b.payTypeId), b.card);
    tender(QStringLiteral("购物券"), b.coupon);
    tender(QStringLiteral("储值卡"), b.stored);
    h += QStringLiteral("</table>");
    return Page(f, QStringLiteral("单据 ") + b.billNo, h);
}

// With a null preview, only the upload form is shown. A fileError shows just that error. Otherwise
// the page shows a summary, the preview table and, only when importable() holds, a confirm form.
// The upload form always comes last.
QString GoodsImport(const Frame& f, const office::ImportPreview* p)
{
    QString h;
    if (p) {
        if (!p->fileError.isEmpty()) {
            h += QStringLiteral("<div class=\"msg error\" id=\"importerror\">%1</div>").arg(Escape(p->fileError));
        } else {
            h += p->importable()
                     ? QStringLiteral("<div class=\"msg ok\" id=\"importok\">共 %1 行，全部正确。确认后导入。</div>").arg(p->rows.size())
                     : QStringLiteral("<div class=\"msg error\" id=\"importerror\">共 %1 行，其中 %2 行有错误，请改正文件后重新预览；不会导入任何商品。</div>")
                           .arg(p->rows.size())
                           .arg(p->badRows());
            h += QStringLiteral("<div class=\"scroll\"><table id=\"preview\"><tr><th>行</th><th>商品代码</th><th>条形码</th><th>商品名称</th><th>单位</th>"
                                "<th class=\"num\">售价</th><th>导入方式</th><th>错误</th></tr>");
            // shown counts rows of both kinds, and good rows are skipped once it reaches 200,
            // while error rows always appear. For example, if 150 error rows come first, only the
            // next 50 good rows are shown, and error rows further down still appear.
            int shown = 0;
            for (const office::ImportRow& r : p->rows) {
                // Every row with an error; of the good rows the first 200.
                if (r.errors.isEmpty() && shown >= 200)
                    continue;
                ++shown;
                // Cell text is cut with left() to 40, 60, 10 or 20 characters to keep cells short.
                // A nonzero goodsId marks the row as an update of existing goods, and 0 marks it
                // as new.
                h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td class=\"num\">%6</td><td>%7</td><td>%8</td></tr>")
                         .arg(QString::number(r.line), Escape(r.draft.code.left(40)), Escape(r.draft.barCode.left(40)), Escape(r.draft.name.left(60)),
                              Escape(r.draft.unit.left(10)), Escape(r.draft.price.left(20)), r.goodsId ? QStringLiteral("更新") : QStringLiteral("新增"),
                              Escape(r.errors.join(QStringLiteral(" "))));
            }
            h += QStringLiteral("</table></div>");
            // The confirm form posts only the csrf token, with no file and no rows.
            if (p->importable())
                h += QStringLiteral("<form method=\"post\" action=\"/goods/import/confirm\">%1<button type=\"submit\" id=\"confirmimport\">确认导入</button></form>")
                         .arg(csrfField(f));
        }
    }
    h += QStringLiteral("<form class=\"card\" method=\"post\" action=\"/goods/import\" enctype=\"multipart/form-data\">%1"
                        "<label for=\"file\">CSV 文件（UTF-8 或 GBK；第一行为列名：商品代码、条形码、商品名称、规格型号、单位、售价、会员价、助记码）</label>"
                        "<input type=\"file\" id=\"file\" name=\"file\" accept=\".csv,text/csv\"><br><button type=\"submit\" id=\"preview\">预览</button></form>")
             .arg(csrfField(f));
    return Page(f, QStringLiteral("导入商品"), h);
}

// The results table appears only for a non-empty query. An empty query shows just the search form,
// whatever cards holds.
QString Members(const Frame& f, const QString& query, const QList<office::CardInfo>& cards)
{
    QString h = QStringLiteral("<form class=\"card inline\" method=\"get\" action=\"/members\"><div><label for=\"q\">卡号、电话或姓名</label>"
                               "<input type=\"text\" id=\"q\" name=\"q\" value=\"%1\"></div><div><button type=\"submit\">查找</button></div></form>")
                    .arg(Escape(query));
    if (!query.isEmpty()) {
        h += QStringLiteral("<div class=\"scroll\"><table><tr><th>卡号</th><th>类型</th><th>持卡人</th><th>电话</th><th>状态</th>"
                            "<th class=\"num\">储值余额</th><th class=\"num\">积分</th></tr>");
        for (const office::CardInfo& c : cards)
            h += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td class=\"num\">%7</td><td class=\"num\">%8</td></tr>")
                     .arg(Escape(url(QStringLiteral("/members/card"), {{QStringLiteral("no"), c.cardNo}})), Escape(c.cardNo), Escape(c.cardType),
                          Escape(c.holder), Escape(c.tel), Escape(c.state), money(c.amount), money(c.points));
        h += QStringLiteral("</table></div>");
        if (cards.isEmpty())
            h += QStringLiteral("<p>没有找到会员卡。</p>");
    }
    return Page(f, QStringLiteral("会员"), h);
}

// Shows four figures, an adjustment form for the card, and its journal of stored-value and points
// changes. Points are shown through money, so they also get two decimals.
QString Card(const Frame& f, const office::CardInfo& c, const QList<office::JournalEntry>& journal)
{
    QString h = QStringLiteral("<div class=\"figures\"><div class=\"figure\">持卡人<b>%1</b></div><div class=\"figure\">类型<b>%2</b></div>"
                               "<div class=\"figure\">储值余额<b id=\"balance\">%3</b></div><div class=\"figure\">积分<b id=\"points\">%4</b></div></div>")
                    .arg(Escape(c.holder), Escape(c.cardType), money(c.amount), money(c.points));
    // The card number goes in a hidden field, and kind selects top-up, stored-value correction or
    // points correction, topup being the default. The labels say corrections may be negative and
    // need a memo.
    h += QStringLiteral("<form class=\"card\" method=\"post\" action=\"/members/adjust\">%1<input type=\"hidden\" name=\"no\" value=\"%2\">"
                        "<label for=\"kind\">类别</label><select id=\"kind\" name=\"kind\"><option value=\"topup\">储值充值</option>"
                        "<option value=\"stored\">储值更正</option><option value=\"points\">积分更正</option></select>%3%4"
                        "<button type=\"submit\" id=\"adjust\">确定</button></form>")
             .arg(csrfField(f), Escape(c.cardNo),
                  field(QStringLiteral("amount"), QStringLiteral("金额或数量（更正可为负数）"), {}, QStringLiteral("text"), QStringLiteral("inputmode=\"decimal\"")),
                  field(QStringLiteral("memo"), QStringLiteral("说明（更正时必填）"), {}));
    h += QStringLiteral("<h2>储值与积分流水</h2><div class=\"scroll\"><table><tr><th>时间</th><th>类别</th><th class=\"num\">数额</th>"
                        "<th class=\"num\">变动前</th><th class=\"num\">变动后</th><th>操作员</th><th>说明</th></tr>");
    for (const office::JournalEntry& j : journal)
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"num\">%3</td><td class=\"num\">%4</td><td class=\"num\">%5</td><td>%6</td><td>%7</td></tr>")
                 .arg(j.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), Escape(j.kind), money(j.amount), money(j.before), money(j.after),
                      Escape(j.operatorCode), Escape(j.memo));
    h += QStringLiteral("</table></div>");
    return Page(f, QStringLiteral("会员卡 ") + c.cardNo, h);
}

// Draws one column per entry of kAllRights, in that order, and one row per operator. Each cell is
// its own form that toggles one right for one operator.
QString Operators(const Frame& f, const QList<office::Operator>& ops)
{
    QString h = QStringLiteral("<div class=\"scroll\"><table><tr><th>代码</th><th>姓名</th>");
    for (Right r : office::kAllRights)
        h += QStringLiteral("<th>%1</th>").arg(Escape(office::RightName(r)));
    h += QStringLiteral("</tr>");
    for (const office::Operator& op : ops) {
        // The system-manager mark is only a label; the cells still reflect rightIds alone.
        h += QStringLiteral("<tr><td>%1</td><td>%2%3</td>").arg(Escape(op.actor.code), Escape(op.actor.name),
                                                               op.sysManager ? QStringLiteral("（系统管理员）") : QString());
        for (Right r : office::kAllRights) {
            // rightIds holds the integer values of Right, so the enum is cast before the lookup. A
            // held right posts grant=0 and a missing right posts grant=1.
            const bool has = op.rightIds.contains(static_cast<int>(r));
            h += QStringLiteral("<td><form method=\"post\" action=\"/operators/right\">%1<input type=\"hidden\" name=\"id\" value=\"%2\">"
                                "<input type=\"hidden\" name=\"right\" value=\"%3\"><input type=\"hidden\" name=\"grant\" value=\"%4\">"
                                "<button type=\"submit\" style=\"margin:0;padding:2px 8px;font-size:13px\">%5</button></form></td>")
                     .arg(csrfField(f), QString::number(op.actor.operatorId), QString::number(static_cast<int>(r)), has ? QStringLiteral("0") : QStringLiteral("1"),
                          has ? QStringLiteral("✓ 取消") : QStringLiteral("授予"));
        }
        h += QStringLiteral("</tr>");
    }
    h += QStringLiteral("</table></div><p>系统管理员拥有全部后台权限。</p>");
    return Page(f, QStringLiteral("操作员与权限"), h);
}

// Each registered till gets a form that frees its registration by machineId; unregistered tills
// get an empty action cell.
QString Tills(const Frame& f, const QList<office::TillRow>& tills)
{
    QString h = QStringLiteral("<div class=\"scroll\"><table id=\"tills\"><tr><th>编号</th><th>名称</th><th>注册</th><th></th></tr>");
    for (const office::TillRow& t : tills) {
        QString action;
        if (t.registered)
            action = QStringLiteral("<form method=\"post\" action=\"/tills/free\">%1<input type=\"hidden\" name=\"id\" value=\"%2\">"
                                    "<button type=\"submit\" style=\"margin:0;padding:2px 8px;font-size:13px\">解除注册</button></form>")
                         .arg(csrfField(f), QString::number(t.machineId));
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                 .arg(Escape(t.code), Escape(t.name), t.registered ? QStringLiteral("已注册") : QStringLiteral("未注册"), action);
    }
    // The add form takes a code and a name. The note below tells staff to register a new till at
    // the register with that code, and to free a replaced one first.
    h += QStringLiteral("</table></div><form class=\"card\" method=\"post\" action=\"/tills/add\">%1%2%3"
                        "<button type=\"submit\" id=\"addtill\">新增收银机</button></form>"
                        "<p>新增的收银机在收银台上用“注册POS机”输入编号注册；更换或重装的收银机先解除注册。</p>")
             .arg(csrfField(f), field(QStringLiteral("code"), QStringLiteral("编号"), {}), field(QStringLiteral("name"), QStringLiteral("名称"), {}));
    return Page(f, QStringLiteral("收银机"), h);
}

// Entries are shown in the order given. A nextBefore above 0 adds an "earlier" link that passes it
// as the before parameter; 0 or less means there are no older entries.
QString ChangeLog(const Frame& f, const QList<office::LogEntry>& entries, qint64 nextBefore)
{
    QString h = QStringLiteral("<div class=\"scroll\"><table id=\"log\"><tr><th>时间</th><th>操作员</th><th>类别</th><th>内容</th><th>修改前</th><th>修改后</th></tr>");
    for (const office::LogEntry& e : entries)
        h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>")
                 .arg(e.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), Escape(e.operatorCode), Escape(e.kind), Escape(e.subject),
                      Escape(e.oldValue), Escape(e.newValue));
    h += QStringLiteral("</table></div>");
    if (nextBefore > 0)
        h += QStringLiteral("<a class=\"button\" href=\"/log?before=%1\">更早</a>").arg(nextBefore);
    return Page(f, QStringLiteral("修改日志"), h);
}

// Works on a copy of the frame, so setting the message and the error flag does not touch the
// caller's Frame. The body is only a link back to the home page.
QString Refusal(const Frame& f, const QString& title, const QString& text)
{
    Frame framed = f;
    framed.message = text;
    framed.error = true;
    return Page(framed, title, QStringLiteral("<p><a href=\"/\">返回首页</a></p>"));
}

} // namespace officeweb::pages
