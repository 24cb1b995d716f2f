// A viewer process as the program starts it for automation: registration
// step, controller, hidden main window, automation service; it ends when its
// last client has gone. The tests start it by D-Bus activation and by hand.
#include "app/pMain.h"
#include "app/pPaxidVW3.h"
#include "app/pQtMainThread.h"
#include "app/pQtServices.h"
#include "automation/pAutomation.h"
#include "automation/pRegPatch.h"
#include "document/pPageRoot.h"
#include "platform/programdir/ProgramDir.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const std::vector<std::string> commandLine(argv, argv + argc);
    const paxid::TStartAction action = paxid::RegisterAtStart(commandLine, paxid::ProgramExecutablePath());
    if (!action.Continue) {
        return action.ExitCode;
    }
    paxid::TQtMainThread mainThread;
    paxid::TQtMessages messages;
    paxid::TQtTimer timer;
    paxid::TPaxidVW3 controller(mainThread, messages, timer, paxid::TSettingsStore::User());
    controller.Initialize(commandLine);
    auto window = std::make_unique<paxid::TfMain>(controller, controller.SettingsStore(), messages);
    controller.CreateMainForm(window.get());
    paxid::TAutomationServer server;
    if (const char* timeout = std::getenv("PAXID_TEST_FIRST_CLIENT_MS")) {
        server.FirstClientTimeout = std::atoi(timeout);
    }
    if (!server.Start(controller, window.get(), controller.IsEmbedded())) {
        std::fprintf(stderr, "automation service not started\n");
        return 2;
    }
    if (!controller.IsEmbedded()) {
        window->show();
    }
    const int result = QApplication::exec();
    server.Stop();
    controller.PageRoot().StopAllLevelsExpandThread();
    controller.DestroyMainForm(window->ExitSettings());
    window.reset();
    controller.Finalize();
    return result;
}
