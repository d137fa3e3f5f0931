/*
 * Checks that with a single monitor OpenCustomerScreen returns null and creates no customer screen
 * window under its owner widget.
 */
#include "CustomerScreenWindow.h"
#include "TestEnv.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// With one monitor there is no customer screen.
TEST(CustomerScreenOneMonitor, NoWindow)
{
    ASSERT_EQ(1, QGuiApplication::screens().size());
    testenv::ProgramFolder folder;
    QWidget owner;
    EXPECT_EQ(nullptr, ui::OpenCustomerScreen(folder.path(), &owner));
    EXPECT_TRUE(owner.findChildren<ui::CustomerScreenWindow*>().isEmpty());
}
