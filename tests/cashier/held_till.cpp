// A till that recalls a held bill and is then killed before the settlement:
// "held_till FOLDER HELDNO" recalls HELDNO from the local store of FOLDER,
// writes "recalled LINES" and waits to be killed.
#include "HeldBills.h"
#include "RunTill.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

namespace {

class TakeOne : public cashier::HeldBillChooser {
public:
    explicit TakeOne(QString heldNo) : heldNo_(std::move(heldNo)) {}
    std::optional<QString> chooseHeldBill(const cashier::HeldBills&) override { return heldNo_; }

private:
    QString heldNo_;
};

void Quiet(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString folder = args.at(1).endsWith(u'/') ? args.at(1) : args.at(1) + u'/';
    runtill::RunTill t(folder, 1, QStringLiteral("01"), Quiet);
    t.link.setOnline(false);
    t.engine.newBill();
    TakeOne chooser(args.at(2));
    if (!cashier::HeldBills(t.engine).recall(chooser))
        return 3;
    std::printf("recalled %d\n", t.engine.bill().lineCount());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
