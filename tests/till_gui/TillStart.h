#pragma once
#include "BackOffice.h"
#include "GuiHelpers.h"
#include "IniFile.h"
#include "TestEnv.h"
#include "TillShell.h"

#include <QApplication>
#include <QDir>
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

// Puts the program files into FOLDER and beside them an embedded demo back
// office of 20 goods, which POS.ini names, as till 1; returns the back office.
inline bo::Target PutDemoShop(const testenv::ProgramFolder& folder)
{
    folder.putTemplate();
    const bo::Target target{folder.file(QStringLiteral("backoffice")), QStringLiteral("sa"), QString()};
    QDir().mkpath(target.serverName);
    bo::DemoOptions demo;
    demo.goodsCount = 20;
    bo::RecreateBackOffice(target, QStringLiteral("TavmoShop"), demo);
    WriteConnection(folder.file(QStringLiteral("POS.ini")), target);
    return target;
}

// Runs the start-up of a program's shell (the till's or the kiosk's), logging
// cashier 001 in on the first shift and taking the goods download. Check
// HasFatalFailure after it.
template <class Shell>
void StartWithLogin(Shell& shell)
{
    auto keys = guitest::startKeys(QStringLiteral("001{Enter}1{Enter}{Down}{Enter}{Enter}"));
    ASSERT_TRUE(shell.start());
    guitest::waitUntilFinished(*keys);
}

// Shows a program's window as the active one, with the keyboard focus.
inline void ShowActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

// Starts the till of the folder, logs cashier 001 in on the first shift, takes
// the goods download and shows the main window. Check HasFatalFailure after it.
inline void StartLoggedIn(std::unique_ptr<ui::TillShell>& shell, const QString& folder)
{
    shell = std::make_unique<ui::TillShell>(folder);
    ASSERT_NO_FATAL_FAILURE(StartWithLogin(*shell));
    ShowActive(shell->window());
    ASSERT_NE(shell->controller(), nullptr);
}

} // namespace tilltest
