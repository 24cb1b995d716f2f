/*
 * Builds the viewer's main window and forwards its user actions to the TPaxidVW3 controller and
 * the page root. The window holds a menu bar, a tool bar, a splitter with a thumbnail strip and a
 * tab widget of sheets (image, OLE, text, log memo, program panel, web), and a status bar. Each
 * action, menu, sheet and tool button is registered under its object name, so menus, popups and
 * tool buttons find one another through Control and Click, and ApplyControlStates enables them by
 * the same names. When the document changes, the controller calls back into ShowPageObject,
 * SetThumbnailCount, SelectThumbnail and SetProgress. An application-wide event filter sends this
 * window's keys and wheel events to RunKeyAction and to page navigation, and LeaveModifiedPage
 * guards every step that would drop an edited image page.
 */
#include "app/pMain.h"

#include "app/pDialogs.h"
#include "app/pDiagnostics.h"
#include "app/pFindDialog.h"
#include "app/pHelp.h"
#include "app/pIPDialogs.h"
#include "app/pLang.h"
#include "app/pPageEdit.h"
#include "app/pPaxidVW3.h"
#include "app/pPrintDlg.h"
#include "app/pQtLang.h"
#include "app/pQtServices.h"
#include "app/pScanDlg.h"
#include "app/pScanOperations.h"
#include "app/pSendByEmailAsDlg.h"
#include "app/pSendMail.h"
#include "app/pSettings.h"
#include "app/pThumbCaption.h"
#include "app/pThumbStrip.h"
#include "document/pPageConvert.h"
#include "document/pPageObj.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "foundation/pURLUtils.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "retrieval/pThumbnailService.h"
#include "views/pImageView.h"
#include "views/pOLEView.h"
#include "views/pTextView.h"
#include "views/pWebView.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QMessageBox>
#include <QEventLoop>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <filesystem>

#include <unistd.h>

namespace paxid {

namespace {

// Tag that the Log helper below writes under; the window's own lifecycle entries use "TfMain"
// instead.
constexpr const char* kClassName = "TPaxidVW3";

void Log(const std::string& message) { WriteLog(kClassName, message); }

// Passes the byte count explicitly, so the whole std::string is converted, embedded NUL bytes
// included, rather than stopping at the first one.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A tool bar picture drawn here for the three view modes, which the icon
// theme has no pictures for: a page, a grid of pages, a strip beside a page.
QIcon ViewModeIcon(int mode) {
    // A mode outside 0..2 matches none of the branches below and yields a fully transparent 24x24
    // picture.
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(Qt::white);
    // Modes 0 and 2 both draw the page outline; mode 2 moves it right to x=10 to leave room for
    // the small strip drawn on the left.
    if (mode == 0 || mode == 2) {
        painter.drawRect(mode == 0 ? QRect(6, 3, 12, 17) : QRect(10, 3, 11, 17));
    }
    if (mode == 1) {
        // Cells sit at a 10 pixel pitch from 3, so the four outlines start at (3,3), (13,3),
        // (3,13) and (13,13).
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                painter.drawRect(3 + column * 10, 3 + row * 10, 7, 8);
            }
        }
    }
    // The strip is two small 5x7 outlines stacked at x=2, to the left of the shifted page.
    if (mode == 2) {
        painter.drawRect(2, 3, 5, 7);
        painter.drawRect(2, 12, 5, 7);
    }
    return QIcon(picture);
}

// The Delphi-style filter "Text|*.a;*.b|Other|*.c" as a Qt name filter list.
QString QtNameFilters(const std::string& filter) {
    // Example: "Text|*.a;*.b|Other|*.c" splits into [Text, *.a;*.b, Other, *.c] and becomes "Text
    // (*.a *.b);;Other (*.c)".
    const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Items are read in pairs; a trailing description with no pattern after it fails index + 1 <
    // size and is dropped. An empty filter gives one empty part and an empty result.
    for (int index = 0; index + 1 < parts.size(); index += 2) {
        // A pair with an empty description is skipped, even when it has patterns.
        if (parts[index].isEmpty()) {
            continue;
        }
        QString patterns = parts[index + 1];
        // Semicolons become spaces because a Qt filter lists its patterns separated by spaces.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[index] + " (" + patterns + ")";
    }
    return filters.join(";;");
}

}  // namespace

// ---- construction -------------------------------------------------------------------

TfMain::TfMain(TPaxidVW3& controller, TSettingsStore& settings, TQtMessages& messages, QWidget* parent)
    : QMainWindow(parent), FController(controller), FSettings(settings), FMessages(messages) {
    WriteLog("TfMain", "FormCreate");
    setObjectName("fMain");
    setWindowTitle("Paxid Viewer");
    // Only the starting size; ApplySettings later sets the stored geometry unless the window is
    // embedded.
    resize(719, 491);
    setMinimumSize(320, 240);
    // Outside a desktop session Qt knows no icon theme; the freedesktop one is installed with us.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QIcon::setThemeName("Adwaita");
    }
    // The Build steps depend on this order: menus look up actions by name, the tool bar attaches
    // popups made by BuildMenus, and ConnectHandlers needs the strip, page number box and views
    // made earlier.
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildCentre();
    BuildStatusBar();
    ConnectHandlers();
    // Gives the message service this window as its owner; the destructor sets it back to nullptr.
    FMessages.Owner = this;
    // The program panel counts as the current view until a page has been shown in one of the real
    // views.
    FCurrentView = FProgramPanel;
    ShowSheet(FSheetProgram);
    // A filter on qApp sees the events of every object in the application; eventFilter ignores all
    // that do not belong to this window.
    qApp->installEventFilter(this);

    // Starts in the folder of the last opened file and returns an empty list on cancel, which
    // OpenFiles treats as nothing chosen. These pickers are function members, and each caller
    // checks that one is set before calling it.
    ChooseFiles = [this] {
        const std::string folder = ExtractFilePath(FController.FLastFileOpen);
        return QFileDialog::getOpenFileNames(
            this, QString(), FromUtf8(folder),
            "Paxid Files (*.Paxid *.PaxidCab *.paxid *.paxidcab *.tif *.tiff *.jpg *.jpeg *.xml *.pdf);;"
            "Tiff Images (*.tif *.tiff);;All Files (*)");
    };
    // When a dialog is the active window, the picker is parented on it instead of the main window.
    ChooseFolder = [this] {
        return QFileDialog::getExistingDirectory(QApplication::activeWindow() ? QApplication::activeWindow() : this,
                                                 FromUtf8(FController.Lang.Translate("SelectFolder")));
    };
    // The dialog is pre-filled only when a start address is given; cancelling yields an empty
    // string.
    ChooseServerURL = [this](const QString& start) {
        TfOpenServerDlg dialog(this);
        TranslateWidget(FController.Lang, dialog);
        if (!start.isEmpty()) {
            dialog.URLEdit()->setText(start);
        }
        return dialog.exec() == QDialog::Accepted ? dialog.URLEdit()->text() : QString();
    };
    // The printer access object starts with the printer, orientation and paper size saved in the
    // settings.
    const TViewerSettings saved = ReadViewerSettings(FSettings);
    FPrinterAccess = std::make_unique<TQtPrinterAccess>(*this, FController.Lang, saved.CurrentPrinter,
                                                        saved.PrinterLandscape, saved.PrinterPaperSize);
    // Printing a web page is routed to WriteWebPagePdf, which waits for the web view's
    // asynchronous output.
    FPrinterAccess->WebViewPdf = [this](const std::string& fileName) { return WriteWebPagePdf(fileName); };
    // The controller keeps only the raw pointer; the destructor resets it before FPrinterAccess is
    // destroyed.
    FController.SetPrinterAccess(FPrinterAccess.get());
}

// The web view writes its PDF asynchronously: the print path waits for it
// with the events running, a minute at most.
bool TfMain::WriteWebPagePdf(const std::string& fileName) {
    // Without a web view there is nothing to print, and the call reports failure.
    if (FWebView == nullptr) {
        return false;
    }
    // The state is shared with the callback, so it stays alive if the web view reports only after
    // this function has returned following the timeout.
    struct TState {
        bool Finished = false;
        bool Written = false;
        QEventLoop Loop;
    };
    const auto state = std::make_shared<TState>();
    // The callback records the result and ends the wait loop if that loop is running.
    FWebView->PrintToPdf(fileName, [state](bool ok) {
        state->Written = ok;
        state->Finished = true;
        state->Loop.quit();
    });
    // The callback may already have run inside PrintToPdf; a quit issued before exec would be
    // lost, so the loop is entered only when the result is still outstanding.
    if (!state->Finished) {
        // The timer is tied to the loop object, so it is cancelled with it; 60000 ms is the
        // one-minute limit.
        QTimer::singleShot(60000, &state->Loop, &QEventLoop::quit);
        // While this nested loop runs, user input, timers and repaints keep being processed.
        state->Loop.exec();
    }
    if (!state->Finished) {
        Log("WriteWebPagePdf the web view wrote no PDF within a minute");
    }
    // True only when the callback arrived within the wait and reported success.
    return state->Finished && state->Written;
}

// Removes the filter and detaches everything that points back into this window, so the controller
// and message service keep no pointers to the destroyed form.
TfMain::~TfMain() {
    qApp->removeEventFilter(this);
    FController.SetPrinterAccess(nullptr);
    FController.Thumbnails().OnReady = nullptr;
    FMessages.Owner = nullptr;
    WriteLog("TfMain", "FormDestroy");
}

// Keyed by object name; a later control with the same name replaces the earlier entry.
void TfMain::Register(QObject* control) { FControls.insert(control->objectName(), control); }

// An unknown name yields nullptr, which every qobject_cast below turns into "no control".
QObject* TfMain::Control(const QString& name) const { return FControls.value(name, nullptr); }

// Menus are tested before plain widgets because a QMenu is also a QWidget; its menu-bar entry's
// enabled state is what counts. Unknown names report false.
bool TfMain::ControlEnabled(const QString& name) const {
    QObject* control = Control(name);
    if (auto* action = qobject_cast<QAction*>(control)) {
        return action->isEnabled();
    }
    if (auto* menu = qobject_cast<QMenu*>(control)) {
        return menu->menuAction()->isEnabled();
    }
    if (auto* widget = qobject_cast<QWidget*>(control)) {
        return widget->isEnabled();
    }
    return false;
}

// Only actions can be clicked by name, and only while enabled, so popups, keys and tool buttons
// that go through Click obey the same enabling as the menu items.
void TfMain::Click(const QString& name) {
    if (auto* action = qobject_cast<QAction*>(Control(name)); action != nullptr && action->isEnabled()) {
        action->trigger();
    }
}

// Parented to the window and registered by name. When no handler is given the action is only
// registered, as for miGeneralOptions and popiLoop.
QAction* TfMain::NewAction(const char* name, const char* caption, const std::function<void()>& onClick) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    if (onClick) {
        connect(action, &QAction::triggered, this, [onClick] { onClick(); });
    }
    Register(action);
    return action;
}

QMenu* TfMain::NewMenu(const char* name, const char* caption, QWidget* parent) {
    auto* menu = new QMenu(caption, parent);
    menu->setObjectName(name);
    Register(menu);
    return menu;
}

// Tool buttons take no focus, so clicking one leaves keyboard focus where it was. An empty icon
// name gives an empty icon, which the view mode buttons then replace.
QToolButton* TfMain::NewToolButton(const char* name, const char* caption, const char* icon,
                                   const std::function<void()>& onClick) {
    auto* button = new QToolButton(FToolBar);
    button->setObjectName(name);
    button->setToolTip(caption);
    button->setText(caption);
    button->setIcon(QIcon::fromTheme(icon));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    if (onClick) {
        connect(button, &QToolButton::clicked, this, [onClick] { onClick(); });
    }
    FToolBar->addWidget(button);
    Register(button);
    return button;
}

void TfMain::BuildActions() {
    // File
    NewAction("miClear", "Clear", [this] { ClearClick(); });
    // Each new image replaces the shown page, so unsaved edits are settled first.
    NewAction("miNewBWImage", "B/W Image", [this] {
        if (LeaveModifiedPage(true)) {
            NewBlankImage(FController, 1);
        }
    });
    NewAction("miNewColorImage", "Color Image", [this] {
        if (LeaveModifiedPage(true)) {
            NewBlankImage(FController, 24);
        }
    });
    // These shortcut keys mainly label the menu items: eventFilter accepts ShortcutOverride for
    // keys without Alt, so Qt delivers such keys as key presses, and they are acted on through
    // KeyDownAction.
    NewAction("miOpen", "Open", [this] { OpenFiles(); })->setShortcut(QKeySequence("Ctrl+O"));
    NewAction("miOpenFolder", "Open folder", [this] { OpenFolder(); });
    NewAction("miOpenServer", "Open server", [this] { OpenServer(); });
    NewAction("miSave", "Save as...", [this] { FController.SaveAsClick(); })->setShortcut(QKeySequence("Ctrl+S"));
    // The scan front end lives only for this call; the controls are refreshed after the choice.
    NewAction("miFileSelectScanner", "Select scanner", [this] {
        TQtScanFrontEnd scanner(this);
        SelectScanner(FController, scanner);
        FController.UpdateControls();
    });
    // Acquiring starts a new document view, so it is cancelled when the user keeps the unsaved
    // edits.
    NewAction("miFileScan", "Acquire", [this] {
        if (!LeaveModifiedPage(true)) {
            return;
        }
        TQtScanFrontEnd scanner(this);
        FileScanClick(FController, scanner);
    });
    NewAction("miPrintSetup", "Printer setup...", [this] { FController.PrintSetup(); });
    NewAction("miPrint", "Print", [this] { FController.Print(); });
    NewAction("miPrintInRange", "Print in range", [this] { FController.PrintInRange(); });
    NewAction("miFileEmail", "Send to mail recipient", [this] {
        TQtMailFrontEnd mail(this, &FController.Lang);
        FileEmail(FController, mail);
    });
    NewAction("miExit", "Exit", [this] { ExitClick(); });
    // Edit
    NewAction("miImageCut", "Cut", [this] {
        if (FCurrentView == FImageView) {
            FImageView->CutToClipboard();
        }
    })->setShortcut(QKeySequence("Ctrl+X"));
    NewAction("miImageCopy", "Copy", [this] {
        if (FPages->currentWidget() == FSheetText) {
            FTextView->CopyToClipboard();
        } else if (FCurrentView == FImageView) {
            FImageView->CopyToClipboard();
        }
    })->setShortcut(QKeySequence("Ctrl+C"));
    NewAction("miImagePaste", "Paste", [this] {
        if (FCurrentView == FImageView) {
            FImageView->PasteFromClipboard();
        }
    })->setShortcut(QKeySequence("Ctrl+V"));
    NewAction("miImageFind", "Find", [this] { ShowFind(); })->setShortcut(QKeySequence("Ctrl+F"));
    // Page
    const auto navigate = [this](TPageListObj* (TPageRoot::*step)()) {
        return [this, step] {
            if (FController.HasPageRoot()) {
                (FController.PageRoot().*step)();
            }
        };
    };
    NewAction("miPreviousPage", "Previous", navigate(&TPageRoot::PrevContent))->setShortcut(QKeySequence("PgUp"));
    NewAction("miNextPage", "Next", navigate(&TPageRoot::NextContent))->setShortcut(QKeySequence("PgDown"));
    NewAction("miFirstPage", "First", navigate(&TPageRoot::FirstContent))->setShortcut(QKeySequence("Home"));
    NewAction("miLastPage", "Last", navigate(&TPageRoot::LastContent))->setShortcut(QKeySequence("End"));
    NewAction("miPagePrint", "Print", [this] { FController.PrintCurrentPage(); })->setShortcut(QKeySequence("Ctrl+P"));
    NewAction("miPagePrintSelection", "Print Selection", [this] { FController.PrintSelection(); });
    NewAction("miPageEMailPage", "EMail", [this] {
        TQtMailFrontEnd mail(this, &FController.Lang);
        PageEMail(FController, &mail);
    });
    NewAction("miPageSavePage", "Save", [this] { FController.SavePageClick(); });
    // Adds a blank page to the document instead of replacing it, so there is no unsaved-edits
    // prompt here.
    NewAction("miPageAddBW", "B/W Image", [this] { PageAddBlank(FController, 1); });
    NewAction("miPageAddColor", "Color Image", [this] { PageAddBlank(FController, 24); });
    // The chosen names are converted to std::string; cancelling the picker adds nothing.
    NewAction("miPageAddFile", "Open", [this] {
        std::vector<std::string> names;
        for (const QString& name : ChooseFiles ? ChooseFiles() : QStringList()) {
            names.push_back(name.toStdString());
        }
        if (!names.empty()) {
            PageAddFiles(FController, std::move(names));
        }
    });
    NewAction("miPageAddScan", "Acquire", [this] {
        TQtScanFrontEnd scanner(this);
        PageAddScanClick(FController, scanner);
    });
    NewAction("miPageDelete", "Delete", [this] {
        // The edits of the page go with it unless they are saved first.
        if (!LeaveModifiedPage(true)) {
            return;
        }
        PageDelete(FController);
        FController.UpdateControls();
    });
    NewAction("miPageCrop", "Crop", [this] { FImageView->CropToSelection(); });
    // PageProperties receives a callback that shows the file's details in a message box.
    NewAction("miPageProperties", "Properties", [this] {
        PageProperties(FController, [this](const std::string& file) { ShowFileProperties(file); });
    });
    // View
    FViewModeActions[0] = NewAction("miViewPage", "Page", [this] { SetViewMode(0); });
    FViewModeActions[1] = NewAction("miViewThumbnails", "Thumbnails", [this] { SetViewMode(1); });
    FViewModeActions[2] = NewAction("miViewPageThumbnails", "Page and thumbnails", [this] { SetViewMode(2); });
    // An exclusive group, so checking one mode's action unchecks the other two.
    auto* modes = new QActionGroup(this);
    for (QAction* action : FViewModeActions) {
        action->setCheckable(true);
        modes->addAction(action);
    }
    // Flips centring in the image view, then copies the view's resulting state into the check mark
    // instead of assuming the flip took effect.
    FCenterImage = NewAction("miViewCenterImage", "Center Image", [this] {
        FImageView->SetCenterImage(!FImageView->CenterImage());
        FCenterImage->setChecked(FImageView->CenterImage());
    });
    FCenterImage->setCheckable(true);
    NewAction("miViewFullscreen", "Full screen", [this] { SetFullScreen(!FFullScreen); })
        ->setShortcut(QKeySequence("F11"));
    // Hidden and without a handler; it is still registered, so state lists can address it by name.
    NewAction("miGeneralOptions", "General options")->setVisible(false);
    NewAction("miShowHelp", "Help", [this] { ShowHelp(); })->setShortcut(QKeySequence("Ctrl+H"));
    NewAction("miAbout", "About...", [this] { ShowAbout(); });
    // Popup items that are not menu items of their own.
    NewAction("popiFile", "File...", [this] { Click("miOpen"); });
    NewAction("popiFolder", "Folder...", [this] { Click("miOpenFolder"); });
    NewAction("popiServer", "Server...", [this] { Click("miOpenServer"); });
    NewAction("popiAcquire", "Acquire...", [this] { Click("miFileScan"); });
    NewAction("popiSaveChanges", "Save Changes", [this] { SaveImageChanges(); });
    NewAction("popiSaveCAB", "Save Cabinet File", [this] { FController.SaveCabinetClick(); });
    NewAction("popiSaveTiff", "Save Image", [this] { FController.SaveImageClick(); });
    NewAction("popiSavePage", "Save Page", [this] { Click("miPageSavePage"); });
    NewAction("popiPrintPage", "Print page", [this] { Click("miPagePrint"); });
    NewAction("popiPrintDoc", "Print document", [this] { Click("miPrint"); });
    NewAction("popiPrintSelection", "Print selection", [this] { Click("miPagePrintSelection"); });
    NewAction("popiPrintInRange", "Print in range", [this] { Click("miPrintInRange"); });
    NewAction("popiPrintSetup", "Printer setup...", [this] { Click("miPrintSetup"); });
    NewAction("popiEMailPage", "Send page to mail recipient", [this] { Click("miPageEMailPage"); });
    NewAction("popiEMailDoc", "Send document to mail recipient", [this] { Click("miFileEmail"); });
    // Opens the current page's local file in the desktop's default application; pages without a
    // local file do nothing.
    NewAction("popiThumbOpen", "Open", [this] {
        TPageListObj* page = FController.HasPageRoot() ? FController.PageRoot().CurrentContent() : nullptr;
        if (page != nullptr && !page->LocalFileName().empty()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(page->LocalFileName())));
        }
    });
    NewAction("popiThumbPrintPage", "Print page", [this] { Click("miPagePrint"); });
    NewAction("popiThumbPrintPageSelection", "Print selection", [this] { Click("miPagePrintSelection"); });
    NewAction("popiThumbEMail", "EMail page", [this] { Click("miPageEMailPage"); });
    NewAction("popiThumbDeletePage", "Delete page", [this] { Click("miPageDelete"); });
    NewAction("popiThumbSavePage", "Save page", [this] { Click("miPageSavePage"); });
    NewAction("popiThumbProperties", "Properties", [this] { Click("miPageProperties"); });
    // Loop has no handler of its own; its check state is read through ViewState().LoopChecked and
    // cleared by StopTimerClick.
    FLoop = NewAction("popiLoop", "Loop");
    FLoop->setCheckable(true);
}

void TfMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");
    // "-" adds a separator, a registered QMenu is added as a submenu, and any other name is added
    // as an action. Each name must be registered before this runs.
    const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (name[0] == '-') {
                menu->addSeparator();
            } else if (auto* submenu = qobject_cast<QMenu*>(Control(name))) {
                menu->addMenu(submenu);
            } else {
                menu->addAction(qobject_cast<QAction*>(Control(name)));
            }
        }
    };
    QMenu* file = NewMenu("miFile", "File", bar);
    // Submenus are created and filled before the parent's list names them, so add can find them.
    QMenu* newMenu = NewMenu("miNew", "New", file);
    add(newMenu, {"miNewBWImage", "miNewColorImage"});
    add(file, {"miClear", "miNew", "-", "miOpen", "miOpenFolder", "miOpenServer", "miSave", "-",
               "miFileSelectScanner", "miFileScan", "-", "miPrintSetup", "miPrint", "miPrintInRange", "-",
               "miFileEmail", "-", "miExit"});
    QMenu* edit = NewMenu("miEdit", "Edit", bar);
    add(edit, {"miImageCut", "miImageCopy", "miImagePaste", "-", "miImageFind"});
    QMenu* page = NewMenu("miPage", "Page", bar);
    QMenu* addMenu = NewMenu("miPageAdd", "Add", page);
    add(addMenu, {"miPageAddBW", "miPageAddColor", "miPageAddFile", "miPageAddScan"});
    add(page, {"miPreviousPage", "miNextPage", "miFirstPage", "miLastPage", "-", "miPagePrint",
               "miPagePrintSelection", "miPageEMailPage", "miPageSavePage", "-", "miPageAdd", "miPageDelete",
               "miPageCrop", "miPageProperties"});
    QMenu* view = NewMenu("miView", "View", bar);
    add(view, {"miViewPage", "miViewThumbnails", "miViewPageThumbnails", "-", "miViewCenterImage",
               "miViewFullscreen"});
    QMenu* tools = NewMenu("miTools", "Tools", bar);
    // Filled later by AddLanguageMenuItem, one item per language.
    FLanguageMenu = NewMenu("miLanguage", "Language", tools);
    QMenu* processing = NewMenu("miImageProcessing", "Image Processing", tools);
    const char* filters[] = {"miBrightness", "miContrast", "miGamma", "miPosterize", "miMosaic", "miAverage",
                             "miMedian", "miOilify", "miMax", "miMin", "miSolarize", "miHue", "miSharpen",
                             "miSaturation", "miHistoContrast", "miEmboss", "miNoise", "miIntesity", "-", "miSize",
                             "miRotate", "miShear", "miColors", "-", "miGradient", "miLaplacian", "miSobel",
                             "miPrewitt", "miShiftDiff", "miLineSeg", "miErosion", "miDilation", "-", "miIPCustom"};
    for (const char* name : filters) {
        if (name[0] == '-') {
            processing->addSeparator();
        } else {
            // The caption is the name without its "mi"; the language file gives the real one.
            processing->addAction(NewAction(name, name + 2, [this, name] {
                // The handler checks for the image view, which BuildCentre creates only after the
                // menus are built.
                if (FImageView != nullptr) {
                    RunProcessingMenuItem(this, *FImageView, name, ImageViewPageReplacer(*FImageView));
                }
            }));
        }
    }
    add(tools, {"miGeneralOptions", "miLanguage", "miImageProcessing"});
    QMenu* help = NewMenu("miHelp", "Help", bar);
    add(help, {"miShowHelp", "-", "miAbout"});
    for (QMenu* menu : {file, edit, page, view, tools, help}) {
        bar->addMenu(menu);
    }
    // Opening File and Edit adds the enabling that depends on the moment.
    connect(file, &QMenu::aboutToShow, this, [this] {
        const TUIFlags& flags = FController.Flags;
        // Scanning needs the view capability, an available TWAIN source, a writable document and
        // opening allowed; a read-only document turns scanning off even when a scanner is present.
        const bool scan = ViewState().Capabilities.Scanning && flags.FTwainAvailable && !flags.FReadOnly &&
                          flags.FUIOpenEnabled;
        qobject_cast<QAction*>(Control("miFileScan"))->setEnabled(scan);
        // The tool bar's Acquire popup item follows the same rule as the menu item.
        qobject_cast<QAction*>(Control("popiAcquire"))->setEnabled(scan);
    });
    connect(edit, &QMenu::aboutToShow, this, [this] {
        const TUIFlags& flags = FController.Flags;
        // Recomputed each time Edit opens, because the clipboard can change at any moment without
        // the controller refreshing the controls.
        qobject_cast<QAction*>(Control("miImagePaste"))
            ->setEnabled(ViewState().Capabilities.ImageEditing && ClipboardHasImage() && !flags.FReadOnly &&
                         flags.FUIClipboardEnabled);
    });

    // The popups of the tool bar and the strip.
    const auto popup = [this](const char* name, std::initializer_list<const char*> items) {
        QMenu* menu = NewMenu(name, "", this);
        for (const char* item : items) {
            if (item[0] == '-') {
                menu->addSeparator();
            } else {
                menu->addAction(qobject_cast<QAction*>(Control(item)));
            }
        }
        return menu;
    };
    popup("popOpen", {"popiFile", "popiFolder", "popiServer", "popiAcquire"});
    popup("popSave", {"popiSaveChanges", "popiSaveCAB", "popiSaveTiff", "popiSavePage"});
    popup("popPrint", {"popiPrintPage", "popiPrintDoc", "popiPrintSelection", "popiPrintInRange", "popiPrintSetup"});
    popup("popEMail", {"popiEMailPage", "popiEMailDoc"});
    popup("popThumbs", {"popiThumbOpen", "popiThumbPrintPage", "popiThumbPrintPageSelection", "popiThumbEMail",
                        "popiThumbDeletePage", "popiThumbSavePage", "popiThumbProperties"});
    // Shown under the Help tool button; AddLanguageMenuItem fills it with the same language items
    // as the Tools menu.
    FHelpPopup = NewMenu("popHelp", "", this);
    FFastNextPopup = NewMenu("popFastNext", "", this);
    FFastNextGroup = new QActionGroup(this);
    // Intervals in milliseconds; the captions use decimal commas.
    const std::pair<const char*, int> intervals[] = {{"0,1 sec", 100}, {"0,25 sec", 250}, {"0,5 sec", 500},
                                                     {"0,75 sec", 750}, {"1 sec", 1000},     {"1,5 sec", 1500},
                                                     {"5 sec", 5000}};
    for (const auto& [caption, milliseconds] : intervals) {
        QAction* item = FFastNextPopup->addAction(caption);
        item->setCheckable(true);
        // Only the check mark starts on 250 ms; the timer's interval is set here only when an item
        // is triggered.
        item->setChecked(milliseconds == 250);
        FFastNextGroup->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, ms = milliseconds] { FController.FastNextTimerObject().SetInterval(ms); });
    }
    FFastNextPopup->addSeparator();
    // Loop is appended to the fast-next popup, below a separator.
    FFastNextPopup->addAction(FLoop);
}

void TfMain::BuildToolBar() {
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName("ToolBar");
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    FToolBar->setIconSize(QSize(20, 20));
    FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(Qt::TopToolBarArea, FToolBar);
    // With MenuButtonPopup, the button face runs the default handler and the arrow opens the named
    // popup.
    const auto dropDown = [this](QToolButton* button, const char* popupName) {
        button->setMenu(qobject_cast<QMenu*>(Control(popupName)));
        button->setPopupMode(QToolButton::MenuButtonPopup);
    };
    dropDown(NewToolButton("tbOpen", "Open", "document-open", [this] { Click("miOpen"); }), "popOpen");
    dropDown(NewToolButton("tbSave", "Save", "document-save", [this] { Click("popiSaveChanges"); }), "popSave");
    dropDown(NewToolButton("tbPrint", "Print", "document-print", [this] { Click("miPagePrint"); }), "popPrint");
    dropDown(NewToolButton("tbEMail", "E-Mail", "mail-send", [this] { Click("miPageEMailPage"); }), "popEMail");
    // Stops the page root's loading threads; nothing happens without a page root.
    NewToolButton("tbStop", "Stop", "process-stop", [this] {
        if (FController.HasPageRoot()) {
            FController.PageRoot().StopAllLevelsExpandThread();
            FController.UpdateControls();
        }
    });
    FToolBar->addSeparator();
    NewToolButton("tbCut", "Cut", "edit-cut", [this] { Click("miImageCut"); });
    NewToolButton("tbCopy", "Copy", "edit-copy", [this] { Click("miImageCopy"); });
    NewToolButton("tbPaste", "Paste", "edit-paste", [this] { Click("miImagePaste"); });
    FToolBar->addSeparator();
    NewToolButton("tbFirst", "First", "go-first", [this] { Click("miFirstPage"); });
    NewToolButton("tbPrev", "Previous", "go-previous", [this] { Click("miPreviousPage"); });
    // The page number box: five characters at most, and ClickFocus keeps Tab from moving into it.
    // HandleKeyPress lets only digits and Backspace reach it.
    FPageNumber = new QLineEdit(FToolBar);
    FPageNumber->setObjectName("eThumbNo");
    FPageNumber->setFixedWidth(48);
    FPageNumber->setMaxLength(5);
    FPageNumber->setAlignment(Qt::AlignCenter);
    FPageNumber->setFocusPolicy(Qt::ClickFocus);
    FToolBar->addWidget(FPageNumber);
    NewToolButton("tbNext", "Next", "go-next", [this] { Click("miNextPage"); });
    dropDown(NewToolButton("tbFastNext", "Fast next", "media-seek-forward", [this] { FastNextClick(); }),
             "popFastNext");
    NewToolButton("tbStopTimer", "Stop", "media-playback-stop", [this] { StopTimerClick(); });
    FToolBar->addSeparator();
    const char* modeNames[] = {"tbImage", "tbThumbnails", "tbImageAndThumbnails"};
    const char* modeCaptions[] = {"Page", "Thumbnails", "Page and thumbnails"};
    const char* modeItems[] = {"miViewPage", "miViewThumbnails", "miViewPageThumbnails"};
    // The mode buttons forward to the view menu actions, and SetViewMode then sets the check state
    // of both the buttons and the actions.
    for (int mode = 0; mode < 3; ++mode) {
        QToolButton* button = NewToolButton(modeNames[mode], modeCaptions[mode], "",
                                            [this, item = QString(modeItems[mode])] { Click(item); });
        // The theme icon name is empty, so the drawn picture is set afterwards.
        button->setIcon(ViewModeIcon(mode));
        button->setCheckable(true);
        FViewModeButtons[mode] = button;
    }
    FToolBar->addSeparator();
    dropDown(NewToolButton("tbHelp", "Help", "help-browser", [this] { Click("miShowHelp"); }), "popHelp");
    // A hidden button that only refreshes the controls when clicked.
    NewToolButton("tbSignature", "Signature", "", [this] { FController.UpdateControls(); })->setVisible(false);
    // A hidden button's widget action keeps it out of the bar.
    for (QAction* action : FToolBar->actions()) {
        // The bar wraps each widget in its own action, so hiding the widget alone does not remove
        // its slot; the wrapping action is hidden too.
        if (auto* widget = FToolBar->widgetForAction(action); widget != nullptr && widget->objectName() == "tbSignature") {
            action->setVisible(false);
        }
    }
}

void TfMain::BuildCentre() {
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName("Splitter");
    FSplitter->setHandleWidth(2);
    // Neither pane can be dragged down to zero width.
    FSplitter->setChildrenCollapsible(false);

    FThumbsPanel = new QFrame(FSplitter);
    FThumbsPanel->setObjectName("pThumbs");
    FThumbsPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FThumbsPanel->setMinimumSize(30, 30);
    auto* thumbsLayout = new QVBoxLayout(FThumbsPanel);
    thumbsLayout->setContentsMargins(1, 1, 1, 1);
    FThumbs = new TThumbListView(FThumbsPanel);
    // The model reads pages and captions through callbacks: row to page through the page root
    // (nullptr without one), and page to caption through the controller.
    FThumbModel = new TThumbListModel(
        FController.Thumbnails(),
        [this](int row) -> TPageListObj* {
            return FController.HasPageRoot() ? FController.PageRoot().ContentItem(row) : nullptr;
        },
        [this](TPageListObj* page) { return FController.ThumbCaption(page); }, FThumbs);
    FThumbs->SetModel(FThumbModel);
    FThumbs->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup position arrives in viewport coordinates and is mapped to the screen.
    connect(FThumbs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        qobject_cast<QMenu*>(Control("popThumbs"))->popup(FThumbs->viewport()->mapToGlobal(at));
    });
    thumbsLayout->addWidget(FThumbs);
    Register(FThumbs);

    FMainPanel = new QFrame(FSplitter);
    FMainPanel->setObjectName("pMain");
    FMainPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* mainLayout = new QVBoxLayout(FMainPanel);
    mainLayout->setContentsMargins(1, 1, 1, 1);
    FPages = new QTabWidget(FMainPanel);
    FPages->setObjectName("pcMain");
    FPages->setDocumentMode(true);
    mainLayout->addWidget(FPages);
    // Each sheet gets a zero-margin layout, its caption as the tab text, a "paxidSheet" dynamic
    // property, and a registration under its name.
    const auto sheet = [this](const char* name, const char* caption) {
        auto* page = new QWidget;
        page->setObjectName(name);
        page->setWindowTitle(caption);
        page->setProperty("paxidSheet", true);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        FPages->addTab(page, caption);
        Register(page);
        return page;
    };
    // Tab indices follow the order of creation here, and SheetChanged receives these indices.
    FSheetImage = sheet("tsImage", "Image");
    FSheetOLE = sheet("tsOLE", "OLE");
    FSheetText = sheet("tsText", "Text");
    FSheetPaxid = sheet("tsPaxid", "Paxid");
    FSheetProgram = sheet("tsProgram", "Program");
    FSheetWeb = sheet("tsWeb", "Web");

    // Each view is tagged with a "paxidFrame" dynamic property and fills its sheet.
    FImageView = new TImageView(FSettings, FSheetImage);
    FImageView->setProperty("paxidFrame", true);
    FSheetImage->layout()->addWidget(FImageView);
    FTextView = new TTextView(FController.Lang, FSheetText);
    FTextView->setProperty("paxidFrame", true);
    FSheetText->layout()->addWidget(FTextView);
    FWebView = new TWebView(FSheetWeb);
    FWebView->setProperty("paxidFrame", true);
    FSheetWeb->layout()->addWidget(FWebView);
    FOLEView = new TOLEView(FSheetOLE);
    FOLEView->setProperty("paxidFrame", true);
    FSheetOLE->layout()->addWidget(FOLEView);

    // A read-only, non-wrapping memo in the system fixed font; SheetChanged fills it with the log,
    // and AppendMemoLine adds to it.
    FMemo = new QPlainTextEdit(FSheetPaxid);
    FMemo->setObjectName("PaxidMemo");
    FMemo->setReadOnly(true);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FSheetPaxid->layout()->addWidget(FMemo);

    // The program sheet shows the logo with the red error label beneath it, both kept centred by
    // the stretches above and below.
    FProgramPanel = new QWidget(FSheetProgram);
    FProgramPanel->setObjectName("pProgram");
    FProgramPanel->setAutoFillBackground(true);
    QPalette white = FProgramPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    FProgramPanel->setPalette(white);
    auto* programLayout = new QVBoxLayout(FProgramPanel);
    FLogo = new QLabel(FProgramPanel);
    FLogo->setObjectName("imgLogo");
    FLogo->setPixmap(LogoPicture());
    FLogo->setAlignment(Qt::AlignCenter);
    FErrorLabel = new QLabel(FProgramPanel);
    FErrorLabel->setObjectName("lblError");
    FErrorLabel->setAlignment(Qt::AlignCenter);
    FErrorLabel->setWordWrap(true);
    FErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont errorFont = FErrorLabel->font();
    errorFont.setPixelSize(19);
    FErrorLabel->setFont(errorFont);
    QPalette red = FErrorLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    FErrorLabel->setPalette(red);
    programLayout->addStretch();
    programLayout->addWidget(FLogo);
    programLayout->addWidget(FErrorLabel);
    programLayout->addStretch();
    FSheetProgram->layout()->addWidget(FProgramPanel);

    // The sheets are switched only by the program; their tabs show in the debug mode.
    FPages->tabBar()->setVisible(DebugEnabled());
    FSplitter->addWidget(FThumbsPanel);
    FSplitter->addWidget(FMainPanel);
    // When the window is resized, only the main panel grows or shrinks; the strip keeps its width.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    setCentralWidget(FSplitter);
}

void TfMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(true);
    // Panels 0 and 1 are fixed at 120 pixels. Panel 2, marked by width 0, is left unfixed and gets
    // stretch 1, so it takes the remaining space; the views' status texts go there.
    const int widths[] = {120, 120, 0};
    for (int panel = 0; panel < 3; ++panel) {
        FStatusPanels[panel] = new QLabel(bar);
        FStatusPanels[panel]->setObjectName(QString("StatusPanel%1").arg(panel));
        FStatusPanels[panel]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (widths[panel] > 0) {
            FStatusPanels[panel]->setFixedWidth(widths[panel]);
        }
        bar->addWidget(FStatusPanels[panel], panel == 2 ? 1 : 0);
    }
    FProgress = new QProgressBar(bar);
    FProgress->setObjectName("prg");
    FProgress->setFixedSize(100, 13);
    FProgress->setTextVisible(false);
    // Starts as 0..100; SetProgress replaces the maximum once it knows the real one.
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    bar->addPermanentWidget(FProgress);
}

void TfMain::ConnectHandlers() {
    // FSelectingThumbnail is set while SelectThumbnail moves the selection from code, so only the
    // user's own selection changes navigate.
    connect(FThumbs->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!FSelectingThumbnail && current.isValid()) {
                    ThumbSelected(current.row());
                }
            });
    // textEdited fires only for the user's typing, not for setText, so refreshing the number in
    // ApplyControlStates never navigates.
    connect(FPageNumber, &QLineEdit::textEdited, this, [this] { PageNumberTyped(); });
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) { SheetChanged(index); });
    FImageView->OnStatus = [this](const std::string& text) { SetStatusText(2, text); };
    FTextView->OnStatus = [this](const std::string& text) { SetStatusText(2, text); };
    FImageView->OnButtonsChanged = [this] { FController.UpdateControls(); };
    // The image view starts with the controller's JPEG quality.
    FImageView->SetJpegQuality(FController.FJpegQuality);
    FImageView->OnLoaded = [this](bool shown, const std::string& reason) { ImageLoaded(shown, reason); };
    FWebView->OnPageShown = [this] {
        // The web sheet's page (or its message) is drawn.
        if (FCurrentView == FWebView && OnFirstPagePainted) {
            OnFirstPagePainted();
        }
    };
    // Fires OnFirstPagePainted once per image load: ShowPageObject sets the pending flag and the
    // first paint clears it.
    FImageView->OnPagePainted = [this] {
        if (FFirstPaintPending) {
            FFirstPaintPending = false;
            if (OnFirstPagePainted) {
                OnFirstPagePainted();
            }
        }
    };
}

// ---- settings -----------------------------------------------------------------------

void TfMain::ApplySettings() {
    const TViewerSettings& settings = FController.Settings();
    // An embedded window gets a fixed-size hint and keeps the host's geometry; otherwise the
    // stored window bounds are restored.
    if (FController.IsEmbedded()) {
        setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    } else {
        setGeometry(settings.WndLeft, settings.WndTop, settings.WndWidth, settings.WndHeight);
    }
    const TThumbSize size{settings.ThumbWidth, settings.ThumbHeight};
    FThumbs->SetThumbSize(size);
    FThumbsSize = settings.ThumbPanelWidth;
    // FViewMode is reset to -1 so SetViewMode(2) always runs and applies the stored strip width to
    // the splitter, even when mode 2 is already set.
    FViewMode = -1;
    SetViewMode(2);
    FImageView->SetCenterImage(settings.CenterImage);
    FCenterImage->setChecked(settings.CenterImage);
}

TExitSettings TfMain::ExitSettings() const {
    TExitSettings exit;
    // Bounds are stored only for a normal, unembedded window, so the size of a maximized,
    // minimized or full-screen window is never kept.
    if (!FController.IsEmbedded() && !FFullScreen && !isMaximized() && !isMinimized()) {
        const QRect bounds = geometry();
        exit.WindowBounds = TWindowBounds{bounds.left(), bounds.top(), bounds.width(), bounds.height()};
    }
    // The strip width is stored only when strip and page are shown side by side; in other modes
    // the panel's width is not meaningful.
    if (FViewMode == 2) {
        exit.ThumbPanelWidth = FThumbsPanel->width();
    }
    exit.CenterImage = FImageView->CenterImage();
    return exit;
}

// ---- TMainWindow ----------------------------------------------------------------------

bool TfMain::ClipboardHasImage() const {
    // Reads the clipboard at the moment of the call; a missing mime data object counts as no
    // image.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasImage();
}

// A fresh snapshot of the view on each call; the File and Edit menus and PasteFromKeyboard also
// read its Capabilities.
TViewState TfMain::ViewState() const {
    TViewState state;
    state.Selection = FImageView->HasSelection();
    state.ImageLoaded = FImageView->HasImage();
    state.ImageModified = FImageView->IsModified();
    state.TextSheetShown = FPages->currentWidget() == FSheetText;
    state.TextSelected = FTextView->HasSelection();
    state.ClipboardHasImage = ClipboardHasImage();
    state.CenterImage = FImageView->CenterImage();
    state.ImageViewCurrent = FCurrentView == FImageView;
    state.ImageHintOn = FImageHintOn;
    state.FullScreen = FFullScreen;
    state.LoopChecked = FLoop->isChecked();
    return state;
}

void TfMain::ApplyControlStates(const TControlStates& states) {
    for (const TControlState& state : states.Controls) {
        // Names are converted as Latin-1; the registered object names are plain ASCII.
        QObject* control = Control(QString::fromLatin1(state.Name.data(), static_cast<qsizetype>(state.Name.size())));
        // Same order as ControlEnabled: action, then menu through its menu-bar entry, then widget.
        // Names that are not registered are skipped.
        if (auto* action = qobject_cast<QAction*>(control)) {
            action->setEnabled(state.Enabled);
        } else if (auto* menu = qobject_cast<QMenu*>(control)) {
            menu->menuAction()->setEnabled(state.Enabled);
        } else if (auto* widget = qobject_cast<QWidget*>(control)) {
            widget->setEnabled(state.Enabled);
        }
    }
    // While the user is typing in the page number box, its text is not overwritten.
    if (!FPageNumber->hasFocus()) {
        FPageNumber->setText(FromUtf8(states.PageNumberText));
    }
    FCenterImage->setChecked(states.CenterImageChecked);
}

void TfMain::AddLanguageMenuItem(const std::string& caption) {
    const QString text = FromUtf8(caption);
    // Each language is added to both the Tools menu and the Help popup.
    for (QMenu* menu : {FLanguageMenu, FHelpPopup}) {
        QAction* item = menu->addAction(text);
        // The item's text is read when the item is clicked, so the controller receives the caption
        // the item has at that moment.
        connect(item, &QAction::triggered, this, [this, item] { LanguageClick(item->text()); });
    }
}

void TfMain::Translate(const TLang& lang) {
    TranslateWidget(lang, *this);
    TranslateWidget(lang, *FImageView);
}

void TfMain::AppendMemoLine(const std::string& line) { FMemo->appendPlainText(FromUtf8(line)); }

void TfMain::SetStatusText(int panel, const std::string& text) {
    // Panels outside 0..2 are ignored; StatusText returns an empty string for them.
    if (panel >= 0 && panel < 3) {
        FStatusPanels[panel]->setText(FromUtf8(text));
    }
}

QString TfMain::StatusText(int panel) const { return panel >= 0 && panel < 3 ? FStatusPanels[panel]->text() : QString(); }

void TfMain::SetProgress(long long maximum, long long position) {
    // The bar counts in int; larger documents are scaled down together.
    long long top = maximum > 0 ? maximum : FProgress->maximum();
    int shift = 0;
    while ((top >> shift) > 0x3FFFFFFF) {
        ++shift;
    }
    // A maximum of zero or less keeps the bar's current maximum and updates only the position.
    if (maximum > 0) {
        FProgress->setMaximum(static_cast<int>(maximum >> shift));
    }
    // The scaled position is capped at the bar's maximum.
    FProgress->setValue(static_cast<int>(std::min(position >> shift, static_cast<long long>(FProgress->maximum()))));
}

void TfMain::SetThumbnailCount(int count) { FThumbModel->SetCount(count); }

void TfMain::SelectThumbnail(int index, bool navigate) {
    // The model can hold rows it has not yet published (PendingCount above rowCount); when the
    // target is among them, they are published first so the row exists.
    if (index >= FThumbModel->rowCount() && index < FThumbModel->PendingCount()) {
        FThumbModel->FlushCount();
    }
    const bool wasSelecting = FSelectingThumbnail;
    // With navigate false, the selection change sets FSelectingThumbnail and does not move the
    // page root; the previous value is restored afterwards, so nested calls keep the outer
    // setting.
    FSelectingThumbnail = !navigate;
    // An index outside the published rows clears the selection.
    if (index < 0 || index >= FThumbModel->rowCount()) {
        FThumbs->selectionModel()->clearSelection();
    } else {
        const QModelIndex item = FThumbModel->index(index);
        FThumbs->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
        FThumbs->scrollTo(item);
    }
    FSelectingThumbnail = wasSelecting;
}

void TfMain::RepaintThumbnails() { FThumbs->viewport()->update(); }

void TfMain::ShowSheet(QWidget* sheet) { FPages->setCurrentWidget(sheet); }

void TfMain::ShowPageObject(TPageListObj* page) {
    // The error label is cleared even for a null page, which otherwise changes nothing.
    FErrorLabel->clear();
    Log("TPaxidVW3.ShowPageObject - START");
    Log("TPaxidVW3.ShowPageObject - FMainForm<>nil True");
    Log(std::string("TPaxidVW3.ShowPageObject - PageObj<>nil ") + (page != nullptr ? "True" : "False"));
    if (page == nullptr) {
        return;
    }
    // Being asked to show the same edited page again keeps the view untouched, edits included.
    if (page == FImagePage && FImageView->IsModified() && FImageView->HasImage()) {
        // The edited page again (a cancelled change of page): it stays as it is.
        ShowSheet(FSheetImage);
        FCurrentView = FImageView;
        return;
    }
    // When the user cancels, the edited page is looked up and reselected on a zero-delay timer,
    // after the page root has finished the change it is making; a page no longer in the list gives
    // -1, and nothing is reselected.
    if (!LeaveModifiedPage(true)) {
        // Cancelled: back to the edited page, once this change has finished.
        const int index = FController.PageRoot().IndexOfContent(FImagePage);
        if (index >= 0) {
            QTimer::singleShot(0, this, [this, index] { FController.PageRoot().SetCurrentContentIndex(index); });
        }
        return;
    }
    // From here on the previous page has been left, and the program panel counts as current until
    // a view shows the new one.
    FImagePage = nullptr;
    FCurrentView = FProgramPanel;
    switch (ViewForType(page->DLType)) {
        case TPageView::Web:
            Log("TPaxidVW3.ShowPageObject - dltFileWeb");
            // Every view not being used is closed or emptied, so only one view holds content at a
            // time.
            FImageView->CloseImage();
            FOLEView->CloseOLE();
            FTextView->Clear();
            // Office documents are shown as PDF converted by LibreOffice.
            if (page->DLType == dltFileOLE) {
                FWebView->NavigateOffice(page->LocalFileName());
            } else {
                FWebView->Navigate(page->LocalFileName());
            }
            ShowSheet(FSheetWeb);
            FCurrentView = FWebView;
            break;
        case TPageView::Text:
            Log("TPaxidVW3.ShowPageObject - dltFileText, dltIndexDat");
            FImageView->CloseImage();
            FOLEView->CloseOLE();
            FTextView->Clear();
            FWebView->Navigate("");
            FTextView->LoadFile(page->LocalFileName());
            ShowSheet(FSheetText);
            FCurrentView = FTextView;
            break;
        case TPageView::Image: {
            const std::string fileName = page->LocalFileName();
            Log("TPaxidVW3.ShowPageObject - dltImage LocalFileName=" + fileName);
            FOLEView->CloseOLE();
            FTextView->Clear();
            FWebView->Navigate("");
            // A first-paint notice is needed only when someone listens for it, and one already
            // pending is kept.
            FFirstPaintPending = FFirstPaintPending || OnFirstPagePainted != nullptr;
            // A non-zero result means the load failed. FCurrentView stays the program panel and
            // FImagePage stays null, so no edit checks apply to this page.
            if (FImageView->LoadImage(fileName, page->PageNo, -1) != 0) {
                // The file is gone: the program sheet names the page.
                FErrorLabel->setText(FromUtf8(ExtractFileName(fileName.empty() ? page->URLName : fileName)) +
                                     "\nFile not found");
                ShowSheet(FSheetProgram);
                break;
            }
            ShowSheet(FSheetImage);
            FCurrentView = FImageView;
            // Remembered so the edited-page checks above can recognise this page.
            FImagePage = page;
            break;
        }
        case TPageView::Program: {
            Log("TPaxidVW3.ShowPageObject - None");
            ShowSheet(FSheetProgram);
            // Without an error code, the fallback text is, for example, "a.tif" followed on a new
            // line by "File not found" for a missing page, or by the page's content type
            // otherwise. Credentials are stripped from a URL before it is shown.
            std::string text = ErrorLabelText(*page, FController.Lang);
            if (text.empty()) {
                // No error code: still say which file this is and why it is not shown.
                const std::string name = ExtractFileName(page->LocalFileName().empty() ? StripURLCredentials(page->URLName)
                                                                                       : page->LocalFileName());
                text = name + "\n" + (page->DLType == dltMissing ? std::string("File not found") : page->ContentType);
            }
            FErrorLabel->setText(FromUtf8(text));
            break;
        }
    }
    // The image view reports its first paint through OnPagePainted and the web view through
    // OnPageShown. A failed image load leaves the program panel current, so it is notified here as
    // well.
    if (FCurrentView != FImageView && FCurrentView != FWebView && OnFirstPagePainted) {
        // Sheets other than the image view show their page at the next paint.
        QTimer::singleShot(0, this, [this] {
            if (OnFirstPagePainted) {
                OnFirstPagePainted();
            }
        });
    }
    Log("TPaxidVW3.ShowPageObject - END");
}

void TfMain::ImageLoaded(bool shown, const std::string& reason) {
    // A successful load, or a result that arrives after another view has taken over, only
    // refreshes the controls.
    if (shown || FCurrentView != FImageView) {
        FController.UpdateControls();
        return;
    }
    // The page could not be decoded: say so on the program sheet.
    FCurrentView = FProgramPanel;
    // The error text is the file name, a new line, and the view's reason.
    FErrorLabel->setText(FromUtf8(ExtractFileName(FImageView->FileName())) + "\n" + FromUtf8(reason));
    ShowSheet(FSheetProgram);
    FController.UpdateControls();
}

void TfMain::ClearView() {
    Log("DestroyMainForm ClearView START");
    // The document is going: edits can still be saved, no longer kept.
    LeaveModifiedPage(false);
    FImagePage = nullptr;
    Log("DestroyMainForm FMainForm.pcMain.ActivePage");
    // The program sheet is shown before the views are emptied.
    ShowSheet(FSheetProgram);
    Log("DestroyMainForm FImageView.CloseImage");
    FImageView->CloseImage();
    Log("DestroyMainForm FOLEView.CloseOLE");
    FOLEView->CloseOLE();
    Log("DestroyMainForm FTextView.RichEdit.Clear");
    FTextView->Clear();
    Log("DestroyMainForm FWebView.WebBrowser.Navigate('')");
    FWebView->Navigate("");
    // The document's office conversions go with it.
    FWebView->ClearOfficeCache();
    Log("DestroyMainForm OnStatusEvent('')");
    SetStatusText(2, "");
    FErrorLabel->clear();
    FCurrentView = FProgramPanel;
    Log("DestroyMainForm ClearView END");
}

void TfMain::SetImageHint(const std::string& text) { FImageView->setToolTip(FromUtf8(text)); }

void TfMain::SetImageHintOn(bool on) {
    // Turning the hint off clears the tooltip; turning it on does not restore the text, so
    // SetImageHint has to provide it, as SetFullScreen does just before.
    FImageHintOn = on;
    if (!on) {
        FImageView->setToolTip(QString());
    }
}

bool TfMain::BusyCursor() const { return FBusyDepth > 0; }

// Counts nesting: only the first busy call sets the wait cursor, and only the matching last
// release restores it. Two nested busy calls therefore push one cursor, and a release at depth 0
// is ignored.
void TfMain::SetBusyCursor(bool busy) {
    if (busy) {
        if (FBusyDepth++ == 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    } else if (FBusyDepth > 0 && --FBusyDepth == 0) {
        QApplication::restoreOverrideCursor();
    }
}

std::string TfMain::ChooseSaveFileName(const std::string& filter, const std::string& defaultExt,
                                       const std::string& initialFolder) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The filter is converted to Qt's format, and the default suffix is added when the user types
    // a name without an extension.
    dialog.setNameFilter(QtNameFilters(filter));
    dialog.setDefaultSuffix(FromUtf8(defaultExt));
    dialog.setDirectory(FromUtf8(initialFolder));
    // Cancelling, or accepting with no selection, returns an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front().toStdString();
}

void TfMain::SaveImageViewPageAs(const std::string& fileName) {
    // An edited page is saved from the view's own image, so the changes are written.
    if (FImageView->IsModified()) {
        // The page as it is shown, with its changes.
        FImageView->SavePageAs(fileName);
        return;
    }
    // An unedited page is converted from its source file and page number at the controller's JPEG
    // quality. Nothing happens without a current page.
    TPageListObj* page = FController.HasPageRoot() ? FController.PageRoot().CurrentContent() : nullptr;
    if (page != nullptr) {
        TBusyCursor busy(this);
        ConvertToTiff(page->LocalFileName(), page->PageNo, fileName, FController.FJpegQuality);
    }
}

// ---- view modes and full screen --------------------------------------------------------

void TfMain::SetViewMode(int mode) {
    // A request for the current mode, or for a mode outside 0..2, does nothing.
    if (mode == FViewMode || mode < 0 || mode > 2) {
        return;
    }
    // Leaving mode 2 remembers the strip's width, so returning to mode 2 restores it.
    if (FViewMode == 2) {
        FThumbsSize = FThumbsPanel->width();
    }
    FViewMode = mode;
    for (int index = 0; index < 3; ++index) {
        FViewModeButtons[index]->setChecked(index == mode);
        FViewModeActions[index]->setChecked(index == mode);
    }
    // Mode 0 hides the strip and mode 1 hides the main panel; mode 2 shows both.
    FThumbsPanel->setVisible(mode != 0);
    FMainPanel->setVisible(mode != 1);
    if (mode == 2) {
        // Example: a 700 pixel splitter with a 150 pixel strip gives sizes {150, 550}. The max
        // keeps the main pane at least 1 pixel wide when the stored width fills the splitter.
        FSplitter->setSizes({FThumbsSize, std::max(1, FSplitter->width() - FThumbsSize)});
    }
}

void TfMain::SetFullScreen(bool on) {
    // An embedded window never goes full screen, and a request for the current state does nothing.
    if (on == FFullScreen || FController.IsEmbedded()) {
        return;
    }
    FFullScreen = on;
    if (on) {
        // Mode 2 makes sure the main panel is visible, because mode 1 hides it; the strip is
        // hidden a few lines below.
        SetViewMode(2);
        // The bounds and the maximized state are saved before showFullScreen changes them.
        FSavedBounds = geometry();
        FSavedMaximized = isMaximized();
        // In full screen, the image tooltip carries the current page's caption, and only while the
        // image view is current.
        SetImageHint(FController.HasPageRoot() ? FController.ThumbCaption(FController.PageRoot().CurrentContent())
                                               : std::string());
        SetImageHintOn(FCurrentView == FImageView);
        // Only the page remains: frame, menu, tool bar, strip and status bar go.
        menuBar()->hide();
        FToolBar->hide();
        statusBar()->hide();
        FThumbsPanel->hide();
        showFullScreen();
    } else {
        SetImageHintOn(false);
        menuBar()->show();
        FToolBar->show();
        statusBar()->show();
        FThumbsPanel->setVisible(FViewMode != 0);
        // showNormal first leaves the full-screen state; then the window is maximized again or
        // returns to the saved bounds.
        showNormal();
        if (FSavedMaximized) {
            showMaximized();
        } else {
            setGeometry(FSavedBounds);
        }
    }
}

// ---- opening ---------------------------------------------------------------------------

void TfMain::OpenSources(const std::function<void()>& addSources) {
    // Nothing is cleared when the user keeps the unsaved edits.
    if (!LeaveModifiedPage(true)) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    // Order: clear the document, empty the views, reset the strip to zero rows, add the new
    // sources, then restart the loader. The callers have already stopped the loader.
    FController.ClearDocument();
    ClearView();
    SetThumbnailCount(0);
    addSources();
    root.StartAllLevelsExpandThread();
    FController.UpdateControls();
}

void TfMain::OpenFiles() {
    // Ignored while the wait cursor is shown.
    if (!FController.HasPageRoot() || BusyCursor()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    // Remembered so a cancelled choice can resume the loading that was interrupted.
    const bool wasLoading = root.LoaderRunning();
    root.StopAllLevelsExpandThread();
    const QStringList names = ChooseFiles ? ChooseFiles() : QStringList();
    if (names.isEmpty()) {
        // Nothing chosen: the document goes on loading where it stopped.
        if (wasLoading) {
            root.StartAllLevelsExpandThread();
        }
        FController.UpdateControls();
        return;
    }
    // names is captured by reference; OpenSources calls addSources before it returns.
    OpenSources([this, &names] {
        for (const QString& name : names) {
            FController.AddEntry(name.toStdString());
        }
    });
}

void TfMain::OpenFolder() {
    if (!FController.HasPageRoot() || BusyCursor()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    const bool wasLoading = root.LoaderRunning();
    root.StopAllLevelsExpandThread();
    QString folder = ChooseFolder ? ChooseFolder() : QString();
    std::error_code error;
    // A folder that is empty, missing or not a directory is treated like a cancel. The error_code
    // overload keeps is_directory from throwing.
    if (folder.isEmpty() || !std::filesystem::is_directory(folder.toStdString(), error)) {
        if (wasLoading) {
            root.StartAllLevelsExpandThread();
        }
        FController.UpdateControls();
        return;
    }
    // A trailing slash is added, so "docs" becomes "docs/".
    if (!folder.endsWith('/')) {
        folder += '/';
    }
    OpenSources([this, &folder] { FController.AddFolder(folder.toStdString()); });
}

void TfMain::OpenServer() {
    if (!FController.HasPageRoot() || BusyCursor()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    const bool wasLoading = root.LoaderRunning();
    root.StopAllLevelsExpandThread();
    const QString clipboard = QGuiApplication::clipboard()->text();
    // The clipboard text is offered as the starting address only when it looks like a URL, meaning
    // it contains "://".
    const QString address =
        ChooseServerURL ? ChooseServerURL(clipboard.contains("://") ? clipboard : QString()) : QString();
    if (address.trimmed().isEmpty()) {
        if (wasLoading) {
            root.StartAllLevelsExpandThread();
        }
        FController.UpdateControls();
        return;
    }
    // The address goes to the clipboard for the next time, never with a password.
    QGuiApplication::clipboard()->setText(FromUtf8(StripURLCredentials(address.toStdString())));
    // The address is trimmed before it is added.
    OpenSources([this, &address] { FController.AddEntry(address.trimmed().toStdString()); });
}

void TfMain::ClearClick() {
    if (!FController.HasPageRoot() || !LeaveModifiedPage(true)) {
        return;
    }
    // The loader is stopped before the document it works on is cleared.
    FController.PageRoot().StopAllLevelsExpandThread();
    FController.ClearDocument();
    ClearView();
    SetThumbnailCount(0);
    FController.UpdateControls();
}

void TfMain::ExitClick() {
    if (FController.HasPageRoot()) {
        // The loader is stopped first; close() still goes through closeEvent, which can refuse to
        // close over unsaved edits.
        FController.PageRoot().StopAllLevelsExpandThread();
    }
    close();
}

// ---- timed paging ------------------------------------------------------------------------

void TfMain::FastNextClick() {
    TViewerTimer& timer = FController.FastNextTimerObject();
    // Once the timer runs, fast next is disabled; while it is stopped, fast next follows the Next
    // button's state. The Stop button is enabled.
    timer.Start();
    auto* fastNext = qobject_cast<QWidget*>(Control("tbFastNext"));
    fastNext->setEnabled(ControlEnabled("tbNext") && !timer.Running());
    qobject_cast<QWidget*>(Control("tbStopTimer"))->setEnabled(true);
}

void TfMain::StopTimerClick() {
    // Unchecking Loop belongs to stopping, so a later start does not loop unless Loop is checked
    // again.
    FLoop->setChecked(false);
    FController.FastNextTimerObject().Stop();
    // Fast next stays disabled at the last page or without a page root.
    const bool last = !FController.HasPageRoot() || FController.PageRoot().IsLastContent();
    qobject_cast<QWidget*>(Control("tbFastNext"))->setEnabled(!last);
    qobject_cast<QWidget*>(Control("tbStopTimer"))->setEnabled(false);
}

// ---- help, about, find, language --------------------------------------------------------------

void TfMain::ShowHelp() {
    // The help file is looked up by the translated "Help" text; when none is found, nothing opens.
    const std::string file = FindHelpFile(FController.Lang.Translate("Help"));
    if (!file.empty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(file)));
    }
}

void TfMain::ShowFileProperties(const std::string& fileName) {
    TImageFileInfo info;
    // The size is always shown; the page count, dimensions, depth and resolution are added only
    // when FileInfo reports success.
    const bool image = FileInfo(fileName, 0, info) == kImagingSuccess;
    QString text = "File: " + FromUtf8(fileName) + "\nSize: " +
                   QString::number(static_cast<qlonglong>(FileSizeOf(fileName))) + " bytes";
    if (image) {
        text += QString("\nPages: %1\nFirst page: %2 x %3 pixels, %4 bits per pixel, %5 x %6 dpi")
                    .arg(info.TotalPages)
                    .arg(info.Width)
                    .arg(info.Height)
                    .arg(info.BitsPerPixel)
                    .arg(info.XResolution)
                    .arg(info.YResolution);
    }
    FMessages.ShowMessage("Paxid Viewer", text.toStdString(), TMessageIcon::Information);
}

void TfMain::ShowAbout() {
    TfAbout about(this);
    TranslateWidget(FController.Lang, about);
    // The version dialog opens on top of the About dialog. Capturing &about and &info by reference
    // works because each dialog is modal and lives on the stack while exec runs.
    about.OnFiles = [this, &about] {
        TfVerInfo info(&about);
        // The debug package includes the page root only when one exists.
        info.OnSave = [this] { CreateDebugPackage(FController.HasPageRoot() ? &FController.PageRoot() : nullptr); };
        info.OnEMail = [this, &info] {
            TQtMailFrontEnd mail(&info, &FController.Lang);
            SendDebugPackage(FController, &mail);
        };
        info.exec();
    };
    about.exec();
}

void TfMain::ShowFind() {
    // Created once and then reused. It is parented to the window, so it lives as long as the
    // window and keeps its search text between uses.
    if (FFindDialog == nullptr) {
        FFindDialog = new TFindDialog(this);
        FFindDialog->OnFind = [this] {
            // Each search starts from the text view's current selection.
            FTextView->FindFromSelection(FFindDialog->FindText(), FFindDialog->MatchCase(), FFindDialog->WholeWord());
        };
    }
    FFindDialog->move(100, 100);
    FFindDialog->show();
    FFindDialog->raise();
}

void TfMain::LanguageClick(const QString& caption) { FController.LanguageMenuClick(caption.toStdString()); }

// ---- thumbnails and the page number box ---------------------------------------------------------

void TfMain::ThumbSelected(int row) {
    // Selecting the row of the page already shown does not navigate, so the page is not loaded
    // again.
    if (FController.HasPageRoot() && row != FController.PageRoot().CurrentContentIndex()) {
        FController.PageRoot().GoToContent(row);
    }
}

void TfMain::PageNumberTyped() {
    if (!FController.HasPageRoot()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    bool isNumber = false;
    const int typed = FPageNumber->text().toInt(&isNumber);
    // Text that is not a number, such as an empty box, falls back to the current page's number,
    // which then causes no move.
    const int number = isNumber ? typed : root.CurrentContentIndex() + 1;
    // Example: typing "3" with 5 pages goes to index 2; typing "9" with 5 pages is ignored.
    if (number - 1 < root.ContentCount() && number - 1 != root.CurrentContentIndex()) {
        root.GoToContent(number - 1);
    }
}

void TfMain::SheetChanged(int) {
    // Only the log sheet reacts. It is refilled on each visit, so it shows the log as it is at
    // that moment.
    if (FPages->currentWidget() == FSheetPaxid) {
        const std::vector<std::string> lines = LogLines();
        QStringList text;
        text.reserve(static_cast<qsizetype>(lines.size()) + 2);
        for (const std::string& line : lines) {
            text << FromUtf8(line);
        }
        // Three log lines, for example, end with an empty line and then "Lines: 3".
        text << QString() << "Lines: " + QString::number(static_cast<qulonglong>(lines.size()));
        FMemo->setPlainText(text.join('\n'));
    }
}

// ---- keys and the wheel -----------------------------------------------------------------------------

void TfMain::PasteFromKeyboard() {
    const TUIFlags& flags = FController.Flags;
    // A host that locked the clipboard is not bypassed by the key.
    const bool pastable = ViewState().Capabilities.ImageEditing && ClipboardHasImage() && !flags.FReadOnly &&
                          flags.FUIClipboardEnabled;
    // The Edit menu's aboutToShow has not run for a key press, so the enabled state is recomputed
    // here, before Click checks it.
    qobject_cast<QAction*>(Control("miImagePaste"))->setEnabled(pastable);
    Click("miImagePaste");
}

void TfMain::RunKeyAction(TKeyAction action) {
    // Read once, before any action can change the document.
    const bool hasRoot = FController.HasPageRoot();
    switch (action) {
        case TKeyAction::None: break;
        case TKeyAction::Diagnostics: {
            TQtMailFrontEnd mail(this, &FController.Lang);
            SendDebugPackage(FController, &mail);
            break;
        }
        case TKeyAction::Cut: Click("miImageCut"); break;
        case TKeyAction::Copy: Click("miImageCopy"); break;
        case TKeyAction::Paste: PasteFromKeyboard(); break;
        case TKeyAction::Open: Click("miOpen"); break;
        case TKeyAction::Save: Click("miSave"); break;
        case TKeyAction::Print: Click("miPagePrint"); break;
        case TKeyAction::Find: Click("miImageFind"); break;
        case TKeyAction::Help: ShowHelp(); break;
        case TKeyAction::About: Click("miAbout"); break;
        case TKeyAction::ZoomIn50: FImageView->ZoomStep(50); break;
        case TKeyAction::ZoomOut50: FImageView->ZoomStep(-50); break;
        case TKeyAction::FullScreen: SetFullScreen(!FFullScreen); break;
        // Space stops a running timer; otherwise it moves to the next page while the Next button
        // is enabled.
        case TKeyAction::SpaceKey:
            if (FController.FastNextTimerObject().Running()) {
                StopTimerClick();
            } else if (ControlEnabled("tbNext")) {
                Click("miNextPage");
            }
            break;
        case TKeyAction::FastNext:
            // Timed paging is navigation: a host that locked it is not bypassed.
            if (FController.Flags.FUINavigationEnabled) {
                FastNextClick();
            }
            break;
        case TKeyAction::ScrollLeft: FImageView->ScrollLeft(); break;
        case TKeyAction::ScrollRight: FImageView->ScrollRight(); break;
        case TKeyAction::ScrollUp: FImageView->ScrollUp(); break;
        case TKeyAction::ScrollDown: FImageView->ScrollDown(); break;
        case TKeyAction::ZoomIn20: FImageView->ZoomStep(20); break;
        case TKeyAction::ZoomOut20: FImageView->ZoomStep(-20); break;
        case TKeyAction::PreviousPage:
            if (hasRoot) {
                FController.PageRoot().PrevContent();
            }
            break;
        case TKeyAction::NextPage:
            if (hasRoot) {
                FController.PageRoot().NextContent();
            }
            break;
        case TKeyAction::FirstPage:
            if (hasRoot) {
                FController.PageRoot().FirstContent();
            }
            break;
        case TKeyAction::LastPage:
            if (hasRoot) {
                FController.PageRoot().LastContent();
            }
            break;
        case TKeyAction::LeaveFullScreen: SetFullScreen(false); break;
    }
}

bool TfMain::HandleKeyPress(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    // Keys typed into a dialog of ours belong to it.
    if (focus != nullptr && focus->window() != this) {
        return false;
    }
    // Every key is first mapped to an action; the filtering below only decides whether the focused
    // widget also receives the key.
    RunKeyAction(KeyDownAction(event->key(), event->modifiers()));
    // Typed characters reach no control but the page number box's digits.
    const QString text = event->text();
    const bool backspace = event->key() == Qt::Key_Backspace;
    // A typed character is Backspace, or any printable text without Ctrl.
    const bool character = backspace || (!text.isEmpty() && text.at(0).isPrint() &&
                                         !event->modifiers().testFlag(Qt::ControlModifier));
    // Other keys, such as arrows or Ctrl combinations, go on to the focused widget.
    if (!character) {
        return false;
    }
    // Digits and Backspace typed into the page number box reach it, and PageNumberTyped acts on
    // them.
    if (focus == FPageNumber && (backspace || text.at(0).isDigit())) {
        return false;
    }
    // Backspace anywhere else goes back one page while the Previous button is enabled.
    if (backspace && ControlEnabled("tbPrev")) {
        Click("miPreviousPage");
    }
    // All other characters are swallowed, so letters never appear in the page number box or any
    // other field of the window.
    return true;
}

bool TfMain::HandleWheel(QWheelEvent* event, QObject* watched) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The strip itself or any widget inside it, such as its viewport.
    const bool overThumbs = widget != nullptr && (widget == FThumbs || FThumbs->isAncestorOf(widget));
    const int delta = event->angleDelta().y();
    // Outside the strip, and not in full screen, the wheel scrolls the image view, but only while
    // the image sheet is shown.
    if (!overThumbs && !FFullScreen) {
        if (FPages->currentWidget() != FSheetImage) {
            return false;  // the text and other sheets scroll themselves
        }
        FImageView->FrameMouseWheel(delta);
        return true;
    }
    // Over the strip, or in full screen, the wheel turns pages: away from the user (delta at most
    // 0) moves forward, toward the user moves back, with no wrap at either end.
    if (FController.HasPageRoot()) {
        TPageRoot& root = FController.PageRoot();
        if (delta <= 0 && !root.IsLastContent()) {
            root.NextContent();
        } else if (delta > 0 && !root.IsFirstContent()) {
            root.PrevContent();
        }
    }
    return true;
}

bool TfMain::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Non-widgets, and widgets of other windows such as dialogs, are not handled here.
    if (widget == nullptr || widget->window() != this) {
        return false;
    }
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The window handles its keys itself, so no shortcut fires twice;
            // Alt with a letter still opens the menu bar's menus.
            const Qt::KeyboardModifiers modifiers = static_cast<QKeyEvent*>(event)->modifiers();
            // An accepted ShortcutOverride makes Qt deliver the key as a key press instead of
            // firing a shortcut, so Ctrl+O arrives as a key press and is acted on once through
            // KeyDownAction. Alt without Ctrl is left alone, so Alt+F still opens the File menu.
            if (!(modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier))) {
                event->accept();
            }
            return false;
        }
        case QEvent::KeyPress:
        {
            // A key not taken by its widget travels on to the parents as the
            // same event: act on it once, where it arrived first.
            auto* key = static_cast<QKeyEvent*>(event);
            // A repeat is recognised as the same event object, timestamp and key arriving at an
            // ancestor of the widget that took it first; that copy is passed on untouched.
            if (event == FHandledKey.Event && key->timestamp() == FHandledKey.Timestamp &&
                key->key() == FHandledKey.Key && FHandledKey.Receiver != nullptr && FHandledKey.Receiver != widget &&
                widget->isAncestorOf(FHandledKey.Receiver)) {
                return false;
            }
            // Recorded before handling, so the propagated copies of this event can be recognised.
            FHandledKey = {event, key->timestamp(), key->key(), widget};
            return HandleKeyPress(key);
        }
        case QEvent::Wheel:
            return HandleWheel(static_cast<QWheelEvent*>(event), watched);
        default:
            return false;
    }
}

void TfMain::closeEvent(QCloseEvent* event) {
    WriteLog("TfMain", "FormClose");
    // When the user keeps the unsaved edits, the window stays open.
    if (!LeaveModifiedPage(true)) {
        event->ignore();
        return;
    }
    FController.FastNextTimerObject().Stop();
    if (FFullScreen) {
        // Full screen is left first so the window's frame is restored; the flag is then set back,
        // so ExitSettings still sees full screen and skips the bounds.
        SetFullScreen(false);
        FFullScreen = true;  // the bounds of full screen are not stored
    }
    event->accept();
}

void TfMain::showEvent(QShowEvent* event) {
    WriteLog("TfMain", "FormShow BEGIN");
    // The base class runs first; winId() then gives the page root the native window id, creating
    // the native window if needed.
    QMainWindow::showEvent(event);
    if (FController.HasPageRoot()) {
        FController.PageRoot().SetWindowHandle(static_cast<std::uintptr_t>(winId()));
    }
    WriteLog("TfMain", "FormShow END");
}

// ---- edited image pages -----------------------------------------------------------------

bool TfMain::SaveImageChanges() {
    const std::string fileName = FImageView->FileName();
    // There is nothing to save without an image or a file name.
    if (!FImageView->HasImage() || fileName.empty()) {
        return false;
    }
    // A file that cannot be written (or is gone) gets the read-only message.
    if (::access(fileName.c_str(), W_OK) != 0) {
        FMessages.ShowMessage("Paxid Viewer", FController.Lang.Translate("ReadOnly"), TMessageIcon::Error);
        return false;
    }
    std::string reason;
    TBusyCursor busy(this);
    // A non-zero result means failure; a message appears only when the view supplied a reason.
    if (FImageView->SaveChanges(fileName, FImageView->PageNo(), &reason) != 0) {
        if (!reason.empty()) {
            FMessages.ShowMessage("Paxid Viewer", reason, TMessageIcon::Error);
        }
        return false;
    }
    // Every thumbnail taken from this file is dropped so the strip no longer shows the old
    // pictures.
    ForgetThumbnailsOf(fileName);
    FController.UpdateControls();
    return true;
}

void TfMain::ForgetThumbnailsOf(const std::string& fileName) {
    TPageRoot& root = FController.PageRoot();
    // A multi-page file has one content item per page, all sharing the local file name, so all of
    // them are forgotten.
    for (int index = 0; index < root.ContentCount(); ++index) {
        if (const TPageListObj* page = root.ContentItem(index); page != nullptr && page->LocalFileName() == fileName) {
            FController.Thumbnails().Forget(*page);
        }
    }
    RepaintThumbnails();
}

bool TfMain::LeaveModifiedPage(bool canCancel) {
    // With no edits, or no image, the page can always be left.
    if (!FImageView->IsModified() || !FImageView->HasImage()) {
        return true;
    }
    const QString text = "The page has changes that are not saved.\nSave them?";
    int answer = 0;
    // The AskSaveChanges hook replaces the message box and uses the same answers: 1 save, 2
    // discard, 0 cancel.
    if (AskSaveChanges) {
        answer = AskSaveChanges(text, canCancel);
    } else {
        QMessageBox::StandardButtons buttons = QMessageBox::Save | QMessageBox::Discard;
        if (canCancel) {
            buttons |= QMessageBox::Cancel;
        }
        const auto choice = QMessageBox::question(this, "Paxid Viewer", text, buttons, QMessageBox::Save);
        // Any other button, such as a closed dialog, counts as 0.
        answer = choice == QMessageBox::Save ? 1 : choice == QMessageBox::Discard ? 2 : 0;
    }
    // Cancel counts only when it was offered; with canCancel false, an answer of 0 falls through
    // and is treated like a discard.
    if (answer == 0 && canCancel) {
        WriteLog("TfMain", "leaving the edited page cancelled");
        return false;
    }
    // With canCancel, a failed save keeps the page and its edits. Without it, the code goes on and
    // the edits are dropped even though saving failed.
    if (answer == 1 && !SaveImageChanges() && canCancel) {
        return false;  // the page stays with its changes, the message said why
    }
    if (answer != 1) {
        WriteLog("TfMain", "the changes of the page were discarded");
    }
    // The modified flag is cleared on every path that returns true, so the next check lets the
    // page go; after a discard, the image still shows the edits but no longer counts as changed.
    FImageView->SetModified(false);
    return true;
}

}  // namespace paxid
