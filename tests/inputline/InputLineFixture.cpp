/*
 * Sets up each input-line test on top of SaleFixture: two operators, every right for the manager,
 * recording services and an input line showing its start state. TearDown checks that every
 * scripted answer was used. The helpers put text into a screen field and then call the input
 * line's matching method, as pressing Enter would.
 */
#include "InputLineFixture.h"

void InputLineFixture::SetUp()
{
    SaleFixture::SetUp();
    // Operator 7 gets no rights here, so a test grants it what it needs with grant(). Operator 9
    // is a system manager.
    store.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name,Password,SysManager) values(7,'007','收银员','1',0)"));
    store.exec(QStringLiteral("insert into PosOperator(OperatorId,Code,Name,Password,SysManager) values(9,'999','店长','9',1)"));
    // The ids 1 to 17 are cast to cashier::Right, so operator 9 holds every right whose id falls
    // in that range.
    for (int id = 1; id <= 17; ++id)
        grant({static_cast<cashier::Right>(id)}, 9);
    // services must exist before inputLine, which is built with a reference to it.
    services = std::make_unique<RecordingServices>(prompter);
    inputLine = std::make_unique<cashier::InputLine>(*engine, dialogs, *services);
    inputLine->showStart();
}

void InputLineFixture::TearDown()
{
    // The input line is destroyed first, so anything it does on destruction happens before the
    // checks and before SaleFixture tears down.
    inputLine.reset();
    EXPECT_TRUE(prompter.allAnswersUsed());
    // dialogs.admin queues authorisation answers, so one left over means the test expected a
    // prompt that never came.
    EXPECT_TRUE(dialogs.admin.empty()) << "an authorisation the test expected was not asked";
    SaleFixture::TearDown();
}

void InputLineFixture::grant(std::initializer_list<cashier::Right> rights, int operatorId)
{
    // One row is inserted per right, through link->current() rather than store.
    for (cashier::Right right : rights)
        link->current().exec(QStringLiteral("insert into PosOperatorRight(OperatorId,RightId) values(:Op,:Right)"),
                             {{QStringLiteral("Op"), operatorId}, {QStringLiteral("Right"), static_cast<int>(right)}});
}

void InputLineFixture::refuseAuthorisation()
{
    // An answer of false is how a refusal (Cancel) is given.
    dialogs.admin.push_back([](cashier::AdminAuthorisation&) { return false; });
}

void InputLineFixture::approveAuthorisation()
{
    dialogs.adminWith(QStringLiteral("999"), QStringLiteral("9"));
}

void InputLineFixture::enter(const QString& text)
{
    screen().line = text;
    // '\r' is the Enter key.
    inputLine->keyPress(u'\r');
}

void InputLineFixture::finishDiscount(const QString& text)
{
    screen().discount = text;
    inputLine->finishDiscount();
}

void InputLineFixture::finishQuantity(const QString& text)
{
    screen().quantity = text;
    inputLine->finishQuantity();
}

void InputLineFixture::finishPrice(const QString& text)
{
    screen().price = text;
    inputLine->finishPrice();
}

void InputLineFixture::addHotKey(int orderNo, const QString& sysKey, const QString& first, const QString& second)
{
    // A null second key is stored as SQL NULL, while an empty but non-null string is stored as
    // empty text.
    store.exec(QStringLiteral("insert into PosHelp(OrderNo,Function,SysKey,FirClientKey,SecClientKey) "
                              "values(:OrderNo,'测试',:SysKey,:First,:Second)"),
               {{QStringLiteral("OrderNo"), orderNo},
                {QStringLiteral("SysKey"), sysKey},
                {QStringLiteral("First"), first},
                {QStringLiteral("Second"), second.isNull() ? QVariant() : QVariant(second)}});
}
