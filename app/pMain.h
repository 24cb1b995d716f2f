#pragma once

#include "app/pMainKeys.h"
#include "app/pViewerInterfaces.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class QWheelEvent;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace paxid {

class TQtPrinterAccess;

class TFindDialog;
class TImageView;
class TOLEView;
class TPaxidVW3;
class TPageListObj;
class TQtMessages;
class TSettingsStore;
class TTextView;
class TThumbListModel;
class TThumbListView;
class TWebView;
struct TExitSettings;

// The viewer's main window: menu bar, tool bar, thumbnail strip, the page
// area whose sheets hold the page views, and the status bar with its
// progress bar. It turns menu choices, buttons, keys and the wheel into calls
// on the controller, the document and the views; which controls are enabled
// is the controller's decision (ApplyControlStates). Main thread.
class TfMain final : public QMainWindow, public TMainWindow {
    Q_OBJECT

public:
    // controller and settings outlive the window.
    TfMain(TPaxidVW3& controller, TSettingsStore& settings, TQtMessages& messages, QWidget* parent = nullptr);
    ~TfMain() override;

    // Applies the settings the controller read: bounds (unless embedded),
    // thumbnail size, panel width and view mode, image centring.
    void ApplySettings();
    // The window's part of the settings written at exit.
    TExitSettings ExitSettings() const;

    // ---- TMainWindow ----
    TViewState ViewState() const override;
    void ApplyControlStates(const TControlStates& states) override;
    void AddLanguageMenuItem(const std::string& caption) override;
    void Translate(const TLang& lang) override;
    void AppendMemoLine(const std::string& line) override;
    void SetStatusText(int panel, const std::string& text) override;
    void SetProgress(long long maximum, long long position) override;
    void SetThumbnailCount(int count) override;
    void SelectThumbnail(int index, bool navigate) override;
    void RepaintThumbnails() override;
    void ShowPageObject(TPageListObj* page) override;
    void ClearView() override;
    void SetImageHint(const std::string& text) override;
    void SetImageHintOn(bool on) override;
    bool BusyCursor() const override;
    void SetBusyCursor(bool busy) override;
    std::string ChooseSaveFileName(const std::string& filter, const std::string& defaultExt,
                                   const std::string& initialFolder) override;
    void SaveImageViewPageAs(const std::string& fileName) override;

    // View modes: 0 page only, 1 thumbnails only, 2 page and thumbnails.
    void SetViewMode(int mode);
    int ViewMode() const { return FViewMode; }
    void SetFullScreen(bool on);
    bool FullScreen() const { return FFullScreen; }
    // Runs the key's action as the window's key handling does.
    void RunKeyAction(TKeyAction action);

    // The control named as in the language file and the enabled states
    // (menu items, tool buttons, popup items); nullptr when none.
    QObject* Control(const QString& name) const;
    bool ControlEnabled(const QString& name) const;
    // Runs a menu item's click (nothing while it is disabled).
    void Click(const QString& name);

    TImageView* ImageView() const { return FImageView; }
    TTextView* TextView() const { return FTextView; }
    TWebView* WebView() const { return FWebView; }
    // The web page shown, as PDF in fileName (for printing); false when none was written.
    bool WriteWebPagePdf(const std::string& fileName);
    TThumbListView* Thumbs() const { return FThumbs; }
    QTabWidget* Pages() const { return FPages; }
    QWidget* CurrentView() const { return FCurrentView; }
    TQtPrinterAccess* PrinterAccess() const { return FPrinterAccess.get(); }
    QLabel* ErrorLabel() const { return FErrorLabel; }
    QLineEdit* PageNumberBox() const { return FPageNumber; }
    QString StatusText(int panel) const;

    // Open dialogs; tests replace them. Each returns an empty result when cancelled.
    std::function<QStringList()> ChooseFiles;
    std::function<QString()> ChooseFolder;
    std::function<QString(const QString& start)> ChooseServerURL;
    // Asks whether to save the edited page before it is left: 1 save,
    // 2 discard, 0 cancel (only when canCancel). Tests replace it; without
    // it a message box asks.
    std::function<int(const QString& text, bool canCancel)> AskSaveChanges;
    // Save Changes: the edited page written back into its file. False when
    // it was not (the user was told why).
    bool SaveImageChanges();
    // Before the edited page is left: asks to save, discard or (canCancel)
    // stay. False when the user chose to stay or the save failed.
    bool LeaveModifiedPage(bool canCancel);
    // Told each time an image page newly shown has reached the screen.
    std::function<void()> OnFirstPagePainted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The pages of a file written back are drawn again in the strip.
    void ForgetThumbnailsOf(const std::string& fileName);
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildCentre();
    void BuildStatusBar();
    void ConnectHandlers();
    QAction* NewAction(const char* name, const char* caption, const std::function<void()>& onClick = {});
    QToolButton* NewToolButton(const char* name, const char* caption, const char* icon,
                               const std::function<void()>& onClick = {});
    QMenu* NewMenu(const char* name, const char* caption, QWidget* parent);
    void Register(QObject* control);

    // Handlers.
    void OpenFiles();
    void OpenFolder();
    void OpenServer();
    // Starts a new document from sources chosen in a dialog.
    void OpenSources(const std::function<void()>& addSources);
    void SaveAs();
    void SavePageAs();
    void ExitClick();
    void ClearClick();
    void FastNextClick();
    void StopTimerClick();
    void ShowHelp();
    void ShowAbout();
    // The properties of a page's file: its size and, for images, the pages and the first one's format.
    void ShowFileProperties(const std::string& fileName);
    void ShowFind();
    void PasteFromKeyboard();
    void LanguageClick(const QString& caption);
    void ThumbSelected(int row);
    void PageNumberTyped();
    bool HandleKeyPress(QKeyEvent* event);
    bool HandleWheel(QWheelEvent* event, QObject* watched);
    void ShowSheet(QWidget* sheet);
    void SheetChanged(int index);
    void ImageLoaded(bool shown, const std::string& reason);
    bool ClipboardHasImage() const;

    TPaxidVW3& FController;
    TSettingsStore& FSettings;
    TQtMessages& FMessages;
    QHash<QString, QObject*> FControls;

    QMenu* FLanguageMenu = nullptr;
    QMenu* FHelpPopup = nullptr;
    QMenu* FFastNextPopup = nullptr;
    QActionGroup* FFastNextGroup = nullptr;
    QAction* FLoop = nullptr;
    QAction* FCenterImage = nullptr;
    QAction* FViewModeActions[3] = {};
    QToolButton* FViewModeButtons[3] = {};
    QLineEdit* FPageNumber = nullptr;
    QToolBar* FToolBar = nullptr;
    QSplitter* FSplitter = nullptr;
    QFrame* FThumbsPanel = nullptr;
    TThumbListView* FThumbs = nullptr;
    TThumbListModel* FThumbModel = nullptr;
    QFrame* FMainPanel = nullptr;
    QTabWidget* FPages = nullptr;
    QWidget* FSheetImage = nullptr;
    QWidget* FSheetOLE = nullptr;
    QWidget* FSheetText = nullptr;
    QWidget* FSheetPaxid = nullptr;
    QWidget* FSheetProgram = nullptr;
    QWidget* FSheetWeb = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    QWidget* FProgramPanel = nullptr;
    QLabel* FLogo = nullptr;
    QLabel* FErrorLabel = nullptr;
    QLabel* FStatusPanels[3] = {};
    QProgressBar* FProgress = nullptr;
    // The printer of the print commands (CUPS queues through the print dialogs).
    std::unique_ptr<TQtPrinterAccess> FPrinterAccess;
    TImageView* FImageView = nullptr;
    TTextView* FTextView = nullptr;
    TWebView* FWebView = nullptr;
    TOLEView* FOLEView = nullptr;
    TFindDialog* FFindDialog = nullptr;
    QWidget* FCurrentView = nullptr;
    TPageListObj* FImagePage = nullptr;  // the page the image view shows; not owned

    int FViewMode = -1;
    int FThumbsSize = 130;
    bool FFullScreen = false;
    QRect FSavedBounds;
    bool FSavedMaximized = false;
    bool FImageHintOn = false;
    bool FSelectingThumbnail = false;
    int FBusyDepth = 0;
    bool FFirstPaintPending = false;
    // The key event acted on last and where (its address alone may be reused).
    struct THandledKey {
        const QEvent* Event = nullptr;
        quint64 Timestamp = 0;
        int Key = 0;
        QPointer<QWidget> Receiver;
    } FHandledKey;
};

}  // namespace paxid
