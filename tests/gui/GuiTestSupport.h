#pragma once

#include "app/pMain.h"
#include "app/pPaxidVW3.h"
#include "app/pQtMainThread.h"
#include "app/pQtServices.h"
#include "app/pSettings.h"
#include "document/pPageRoot.h"
#include "support/TestSupport.h"

#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace paxid::test {

// A viewer as the program builds it (controller, main window, real loader),
// with settings, temporary files and the program's data folder of its own,
// and message boxes remembered instead of shown.
class TViewerFixture {
public:
    struct TShownMessage {
        std::string Caption;
        std::string Text;
    };

    TViewerFixture()
        : FConfig("PAXID_CONFIG_DIR", Folder / "config"),
          FTemp("PAXID_TEMP_DIR", Folder / "tmp"),
          FProgram("PAXID_PROGRAM_DIR", std::string(PAXID_SOURCE_DIR) + "/data") {
        Messages.Shown = [this](const std::string& caption, const std::string& text, TMessageIcon) {
            Shown.push_back({caption, text});
        };
        Controller = std::make_unique<TPaxidVW3>(MainThread, Messages, Timer, TSettingsStore::User());
        Controller->Initialize({"paxidvw"});
        Window = std::make_unique<TfMain>(*Controller, Controller->SettingsStore(), Messages);
        Controller->CreateMainForm(Window.get());
        Window->ApplySettings();
        Window->resize(900, 700);
        Controller->UpdateControls();
    }

    ~TViewerFixture() { Close(); }

    // What the program does when its window closes: stop the loader, write
    // the settings, free the window, free the document.
    void Close() {
        if (!Window) {
            return;
        }
        Root().StopAllLevelsExpandThread();
        Controller->DestroyMainForm(Window->ExitSettings());
        Window.reset();
        Controller->Finalize();
    }

    TViewerFixture(const TViewerFixture&) = delete;
    TViewerFixture& operator=(const TViewerFixture&) = delete;

    TPageRoot& Root() { return Controller->PageRoot(); }
    bool Closed() const { return !Window; }

    // Replaces the document by sources and starts loading them.
    void Open(const std::vector<std::string>& sources) {
        Root().StopAllLevelsExpandThread();
        Controller->ClearDocument();
        Window->ClearView();
        for (const std::string& source : sources) {
            Controller->AddEntry(source);
        }
        Root().StartAllLevelsExpandThread();
    }

    // Runs the event loop until the loader has finished.
    bool WaitLoaded(int milliseconds = 60000) {
        return QTest::qWaitFor([this] { return !LoaderRunning(); }, milliseconds);
    }

    bool LoaderRunning() {
        return Root().LoaderRunning();
    }

    TScratchFolder Folder;

private:
    TScopedEnv FConfig;
    TScopedEnv FTemp;
    TScopedEnv FProgram;

public:
    TQtMainThread MainThread;
    TQtMessages Messages;
    TQtTimer Timer;
    std::vector<TShownMessage> Shown;
    std::unique_ptr<TPaxidVW3> Controller;
    std::unique_ptr<TfMain> Window;
};

}  // namespace paxid::test
