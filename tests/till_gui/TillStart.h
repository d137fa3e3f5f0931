#pragma once
#include "BackOffice.h"
#include "GuiHelpers.h"
#include "IniFile.h"
#include "TillShell.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <memory>

namespace tilltest {

// Points the folder's POS.ini at the back office, as till 1.
inline void WriteConnection(const QString& ini, const bo::Target& target)
{
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("ServerName"), target.serverName));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginName"), target.login));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Connection"), QStringLiteral("LoginPwd"),
                                 hv::ScrambleLoginPwd(target.password)));
    EXPECT_TRUE(hv::WriteSetting(ini, QStringLiteral("Options"), QStringLiteral("MachineId"), QStringLiteral("1")));
}

// Starts the till of the folder, logs cashier 001 in on the first shift, takes
// the goods download and shows the main window. Check HasFatalFailure after it.
inline void StartLoggedIn(std::unique_ptr<ui::TillShell>& shell, const QString& folder)
{
    shell = std::make_unique<ui::TillShell>(folder);
    auto keys = guitest::startKeys(QStringLiteral("{Wait 200}001{Enter}1{Enter}{Down}{Enter}{Wait 300}{Enter}"));
    ASSERT_TRUE(shell->start());
    guitest::waitUntilFinished(*keys);
    ui::MainWindow& w = shell->window();
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
    ASSERT_NE(shell->controller(), nullptr);
}

} // namespace tilltest
