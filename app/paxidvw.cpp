// The viewer: the controller with its main window on the Qt event loop.
//
// Options of the program itself (taken out before the controller sees the
// command line): --screenshot=FILE waits until the first page is painted and
// the document has loaded, writes a PNG of the window, prints its path and
// the page list, and quits; --report-first-paint prints the milliseconds from
// start to the first painted page and quits; --first-client-ms=N is how long
// a viewer started for automation waits for its first client before it ends.
#include "app/pSanitizerOptions.h"
#include "app/pMain.h"
#include "app/pThumbStrip.h"
#include "app/pPaxidVW3.h"
#include "app/pQtMainThread.h"
#include "app/pQtServices.h"
#include "app/pSettings.h"
#include "automation/pAutomation.h"
#include "automation/pDragDrop.h"
#include "automation/pRegPatch.h"
#include "document/pPageRoot.h"
#include "foundation/pLog.h"
#include "platform/programdir/ProgramDir.h"
#include "views/pImageCanvas.h"
#include "views/pImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TProgramOptions {
    std::string Screenshot;
    bool ReportFirstPaint = false;
    int FirstClientMs = 0;  // 0: the automation service's own wait
    std::vector<std::string> CommandLine;  // the program and the controller's parameters
};

TProgramOptions ParseOptions(int argc, char** argv) {
    TProgramOptions options;
    for (int index = 0; index < argc; ++index) {
        const std::string argument = argv[index];
        if (index > 0 && argument.rfind("--screenshot=", 0) == 0) {
            options.Screenshot = argument.substr(13);
        } else if (index > 0 && argument.rfind("--first-client-ms=", 0) == 0) {
            options.FirstClientMs = std::max(0, std::atoi(argument.c_str() + 18));
        } else if (index > 0 && argument == "--report-first-paint") {
            options.ReportFirstPaint = true;
        } else {
            options.CommandLine.push_back(argument);
        }
    }
    return options;
}

// Where the page and the strip's pictures lie in the screenshot, in window
// pixels: "page: x y w h" is the whole displayed page (it may reach beyond
// the viewport), "viewport: x y w h" the part of the view that shows it.
void ReportGeometry(paxid::TfMain& window) {
    paxid::TImageCanvas* canvas = window.ImageView()->Canvas();
    if (window.ImageView()->HasImage() && canvas->isVisible()) {
        const QPoint viewport = canvas->viewport()->mapTo(&window, QPoint(0, 0));
        const QPoint origin = viewport + canvas->DisplayOrigin();
        std::printf("page: %d %d %d %d\n", origin.x(), origin.y(), canvas->DisplaySize().width(),
                    canvas->DisplaySize().height());
        std::printf("viewport: %d %d %d %d\n", viewport.x(), viewport.y(), canvas->ViewportSize().width(),
                    canvas->ViewportSize().height());
    }
    paxid::TThumbListView* strip = window.Thumbs();
    int shown = 0;
    for (int row = 0; row < strip->model()->rowCount(); ++row) {
        const QModelIndex index = strip->model()->index(row, 0);
        if (strip->viewport()->rect().intersects(strip->visualRect(index)) &&
            index.data(Qt::DecorationRole).canConvert<QPixmap>()) {
            ++shown;
        }
    }
    std::printf("thumbnails shown: %d\n", shown);
}

// Writes the window once its first page is painted and the loader is done,
// or after the time limit, then ends the event loop.
void ScheduleScreenshot(paxid::TfMain& window, paxid::TPaxidVW3& controller, const std::string& path) {
    auto painted = std::make_shared<bool>(false);
    window.OnFirstPagePainted = [painted] { *painted = true; };
    auto* poll = new QTimer(&window);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout, &window, [&window, &controller, path, painted, poll, clock] {
        paxid::TPageRoot& root = controller.PageRoot();
        const bool loaded = root.LoaderFinished();
        if (!(*painted && loaded) && clock->elapsed() < 60000) {
            return;
        }
        poll->stop();
        delete clock;
        // Let the strip draw the rows that arrived last.
        QTimer::singleShot(300, &window, [&window, &controller, path] {
            window.grab().save(QString::fromStdString(path), "PNG");
            std::printf("screenshot: %s\n", path.c_str());
            ReportGeometry(window);
            paxid::TPageRoot& root = controller.PageRoot();
            for (int index = 0; index < root.ContentCount(); ++index) {
                std::string caption = controller.ThumbCaption(root.ContentItem(index));
                for (char& c : caption) {
                    c = (c == '\r' || c == '\n') ? ' ' : c;
                }
                std::printf("%s\n", caption.c_str());
            }
            std::fflush(stdout);
            window.close();
        });
    });
    poll->start(50);
}

}  // namespace


int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    const TProgramOptions options = ParseOptions(argc, argv);
    // The desktop learns of the program at every start; /REGSERVER and
    // /UNREGSERVER end here, before any display is needed.
    const paxid::TStartAction start = paxid::RegisterAtStart(options.CommandLine, paxid::ProgramExecutablePath());
    if (!start.Continue) {
        return start.ExitCode;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("PaxidVW");

    paxid::TQtMainThread mainThread;
    paxid::TQtMessages messages;
    paxid::TQtTimer fastNextTimer;
    paxid::TPaxidVW3 controller(mainThread, messages, fastNextTimer, paxid::TSettingsStore::User());
    controller.Initialize(options.CommandLine);
    auto window = std::make_unique<paxid::TfMain>(controller, controller.SettingsStore(), messages);
    controller.CreateMainForm(window.get());
    window->ApplySettings();
    controller.UpdateControls();
    new paxid::TKRTDropObject(controller, window.get());  // owned by the window
    paxid::TAutomationServer automation;
    if (options.FirstClientMs > 0) {
        automation.FirstClientTimeout = options.FirstClientMs;
    }
    automation.Start(controller, window.get(), controller.IsEmbedded());
    const auto finish = [&](int result) {
        automation.Stop();
        controller.PageRoot().StopAllLevelsExpandThread();
        controller.DestroyMainForm(window->ExitSettings());
        window.reset();
        controller.Finalize();
        CheckLeaksBeforeQtEnds();
        return result;
    };
    if (controller.IsEmbedded()) {
        // Started for a host: no window until the host asks for one; the
        // process ends when its last client has gone.
        return finish(QApplication::exec());
    }
    if (!options.Screenshot.empty()) {
        ScheduleScreenshot(*window, controller, options.Screenshot);
    } else if (options.ReportFirstPaint) {
        window->OnFirstPagePainted = [&sinceStart, &window] {
            std::printf("first page painted after %lld ms\n", static_cast<long long>(sinceStart.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(0, window.get(), [&window] { window->close(); });
        };
    }
    window->show();
    QApplication::processEvents();
    if (controller.OpenCommandLine()) {
        controller.PageRoot().StartAllLevelsExpandThread();
    }
    return finish(QApplication::exec());
}
