#include "AppSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Two virtual monitors side by side: the till's (primary, the first by name)
// and the customer's.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    f.write(R"({"screens":[{"name":"1-till","x":0,"y":0,"width":1024,"height":768},)"
            R"({"name":"2-customer","x":1024,"y":0,"width":800,"height":600}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ui::PrepareApplication(app);
    return RUN_ALL_TESTS();
}
