/*
 * Runs the sync tests under a QApplication passed through ui::PrepareApplication, using the
 * offscreen platform when no display is set.
 */
#include "AppSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ui::PrepareApplication(app);
    return RUN_ALL_TESTS();
}
