/*
 * Runs the viewer's controller. It owns the page root and the thumbnail pool, which Initialize
 * creates, and it reads the settings into them. It turns command-line arguments, dropped names and
 * folders into page-root entries, and it executes text commands. The page root reports through
 * callbacks wired in Initialize, and each handler passes the result to the main window through
 * TMainWindow after checking that a window is attached. ControlStates combines the page-root and
 * view state, and UpdateControls applies the result. The expected order is construction,
 * Initialize, CreateMainForm, then DestroyMainForm and Finalize; the destructor calls Finalize
 * when it has not run.
 */
#include "app/pPaxidVW3.h"

#include "app/pThumbCaption.h"
#include "document/pPageRoot.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "foundation/pURLUtils.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pDL.h"
#include "retrieval/pThumbnailPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace paxid {

// The current controller. The constructor sets it, and the destructor clears it only while it
// still points at that instance.
TPaxidVW3* PaxidVW3 = nullptr;

namespace {

constexpr const char* kClassName = "TPaxidVW3";

void Log(const std::string& message) { WriteLog(kClassName, message); }

const char* BoolText(bool value) { return value ? "True" : "False"; }

// True for "/name" or "-name" where name matches without regard to ASCII case, e.g. "-Embedding";
// a lone "/" or "-" is never a switch.
bool IsSwitch(const std::string& parameter, const char* name) {
    return parameter.size() > 1 && (parameter[0] == '/' || parameter[0] == '-') &&
           SameTextASCII(std::string_view(parameter).substr(1), name);
}

}  // namespace

// ThumbCacheMB from [Settings] in MiB, clamped to 16..65536 and shifted to bytes. For example
// "100" gives 104857600 bytes and "8" gives 16 MiB, while "100MB" (stoll reads only 3 of its 5
// characters) and "abc" (throws) keep the pool's default.
std::size_t ThumbnailCacheBytes(const TSettingsStore& store) {
    constexpr long long kMinimumMiB = 16;
    constexpr long long kMaximumMiB = 64 * 1024;
    long long mebibytes = static_cast<long long>(TThumbnailPool::kDefaultCacheBytes >> 20);
    if (const std::optional<std::string> text = store.ReadString("Settings", "ThumbCacheMB")) {
        try {
            std::size_t used = 0;
            const long long value = std::stoll(*text, &used);
            if (used == text->size()) {
                mebibytes = std::clamp(value, kMinimumMiB, kMaximumMiB);
            }
        } catch (const std::exception&) {
            // Not a number: the default stays.
        }
    }
    return static_cast<std::size_t>(mebibytes) << 20;
}

// A source is a command when it starts with '-', or when it starts with '/', has no later '/' or
// '.', and no such path exists. So "/next" is a command unless a file "/next" exists, and
// "/tmp/a.tif" is a path.
bool IsCommandSource(const std::string& source) {
    if (source.empty()) {
        return false;
    }
    if (source.front() == '-') {
        return true;
    }
    std::error_code error;
    return source.front() == '/' && source.find_first_of("/.", 1) == std::string::npos &&
           !std::filesystem::exists(source, error);
}

// The icon is dropped; the caption and the text are printed on one line and flushed at once.
void TConsoleMessages::ShowMessage(const std::string& caption, const std::string& text, TMessageIcon) {
    FOut << caption << ": " << text << "\n";
    FOut.flush();
}

// The frequency and duration are ignored; only the terminal bell character is written.
void TConsoleMessages::Beep(int, int) {
    FOut << '\a';
    FOut.flush();
}

// Ticks do nothing unless the timer is marked running and a handler is set.
void TManualTimer::Tick() {
    if (FRunning && OnTick) {
        OnTick();
    }
}

// ---- life cycle -------------------------------------------------------------

TPaxidVW3::TPaxidVW3(TMainThread& mainThread, TUserMessages& messages, TViewerTimer& fastNextTimer,
                     TSettingsStore settings)
    : FMainThread(mainThread), FMessages(messages), FFastNextTimer(fastNextTimer), FSettingsStore(std::move(settings)) {
    Log("Create BEGIN");
    // The timer is stopped and set to 250 ms before the handler is attached, so timed paging
    // begins only with an explicit Start.
    FFastNextTimer.Stop();
    FFastNextTimer.SetInterval(250);
    FFastNextTimer.OnTick = [this] { FastNextTimer(); };
    PaxidVW3 = this;
    Log("Create END");
}

TPaxidVW3::~TPaxidVW3() {
    Log("Destroy BEGIN");
    if (!FFinalized) {
        Finalize();
    }
    // The handler captures this, so it is removed before the object goes away.
    FFastNextTimer.OnTick = nullptr;
    if (PaxidVW3 == this) {
        PaxidVW3 = nullptr;
    }
    Log("Destroy END");
}

void TPaxidVW3::Initialize(std::vector<std::string> commandLine) {
    Log("Initialize BEGIN");
    FCommandLine = std::move(commandLine);
    FEmbedded = false;
    // Argument 0 is skipped. Any later AUTOMATION or EMBEDDING switch marks the viewer as
    // embedded, which drops the window bounds from the exit settings and feeds the caption level.
    for (std::size_t i = 1; i < FCommandLine.size(); ++i) {
        FEmbedded = FEmbedded || IsSwitch(FCommandLine[i], "AUTOMATION") || IsSwitch(FCommandLine[i], "EMBEDDING");
    }
    for (const std::string& parameter : FCommandLine) {
        std::string line = "CmdLineSwitch = " + parameter;
        RedactURLCredentials(line);
        Log(line);
    }
    // Created here rather than in the constructor, so Thumbnails() and every page-root call need
    // Initialize to have run first.
    FThumbnails = std::make_unique<TThumbnailPool>(FMainThread);
    FPageRoot = std::make_unique<TPageRoot>(FMainThread);
    FPageRoot->OnNewContent = [this](TPageListObj* page) { OnNewContent(page); };
    Log(std::string("Assigned(FPageRoot.OnNewContent) = ") + BoolText(static_cast<bool>(FPageRoot->OnNewContent)));
    FPageRoot->OnNewContentDone = [this] { OnNewContentDone(); };
    FPageRoot->OnCurrentContentChanged = [this](TPageListObj* page) { OnCurrentContentChanged(page); };
    FPageRoot->OnExpandDone = [this] { OnExpandDone(); };
    FPageRoot->OnProgress = [this](const TProgressInfo& progress) { OnProgress(progress); };
    // Commands reported by the page root go through ExecuteCommand, the same path as command
    // sources passed to AddEntry.
    FPageRoot->OnCommand = [this](const std::string& command) { ExecuteCommand(command); };
    FPageRoot->OnMessage = [this](const std::string& caption, const std::string& text) {
        FMessages.ShowMessage(caption, text, TMessageIcon::Warning);
    };
    FFinalized = false;
    Log("Initialize END");
}

void TPaxidVW3::Finalize() {
    Log("Finalize BEGIN");
    // The timer is stopped first so that no tick reaches the page root while it is released; the
    // pool is reset but kept.
    FFastNextTimer.Stop();
    if (FThumbnails) {
        FThumbnails->Reset();
    }
    FPageRoot.reset();
    FFinalized = true;
    Log("Finalize END");
}

// Dereferenced without a check, so this is valid only after Initialize.
TThumbnailService& TPaxidVW3::Thumbnails() { return *FThumbnails; }

void TPaxidVW3::AppOnException(const std::exception& error) { Log(std::string("AppOnException: ") + error.what()); }

// ---- settings and window ------------------------------------------------------

void TPaxidVW3::LoadSettings() {
    // Reread on every call; the print range and copy count are reset to -1 rather than taken from
    // the store.
    FSettings = ReadViewerSettings(FSettingsStore);
    FLastFileOpen = FSettings.LastFileOpen;
    FJpegQuality = FSettings.JpegQuality;
    FPrintFitToPage = FSettings.PrintFitToPage;
    FPrintFromPage = FPrintToPage = FPrintCopies = -1;
    if (FThumbnails) {
        FThumbnails->SetCacheBytes(ThumbnailCacheBytes(FSettingsStore));
    }
    if (FPageRoot) {
        TDL& downloader = FPageRoot->Downloader();
        downloader.ProxyUser = FSettings.ProxyUser;
        downloader.ProxyPassword = FSettings.ProxyPassword;
        downloader.Limits.StallSeconds = FSettings.DownloadStallTimeout;
        downloader.Limits.MaxBytes = FSettings.MaxDownloadSize;
        // The window's strip has the pages it shows drawn by the thumbnail
        // pool; without a window the pages come with their pictures.
        downloader.DrawPageThumbnails = FMainForm == nullptr;
        FPageRoot->Limits = FSettings.DocumentLimits;
        FPageRoot->SetThumbWidth(FSettings.ThumbWidth);
        FPageRoot->SetThumbHeight(FSettings.ThumbHeight);
        // The caption level depends on whether the viewer runs embedded.
        FPageRoot->SetThumbShowTextLevel(FSettings.CaptionLevel(FEmbedded));
    }
}

// The order matters. The window pointer is set before LoadSettings, which reads it to decide
// whether the downloader draws thumbnails, and the language is loaded and applied before the
// controls are updated.
void TPaxidVW3::CreateMainForm(TMainWindow* window) {
    Log("CreateMainForm BEGIN");
    Lang = TLang();
    FMainForm = window;
    LangMenuSet();
    if (FMainForm != nullptr) {
        FMainForm->Translate(Lang);
    }
    LoadSettings();
    Flags.FTwainAvailable = true;
    UpdateControls();
    Log("CreateMainForm END");
}

void TPaxidVW3::DestroyMainForm(const TExitSettings& windowPart) {
    Log("DestroyMainForm BEGIN");
    // The window's part is completed with the controller's own fields; embedded runs never store
    // window bounds.
    TExitSettings exit = windowPart;
    exit.LastFileOpen = FLastFileOpen;
    exit.LanguageFile = Lang.FileName();
    exit.PrintFitToPage = FPrintFitToPage;
    if (FEmbedded) {
        exit.WindowBounds.reset();
    }
    WriteExitSettings(FSettingsStore, exit);
    if (FMainForm != nullptr) {
        Log("DestroyMainForm ClearView BEFORE");
        FMainForm->ClearView();
        Log("DestroyMainForm ClearView AFTER");
    }
    Log("DestroyMainForm Lang.Free BEFORE");
    Lang = TLang();
    Log("DestroyMainForm Lang.Free AFTER");
    // From here on, every handler skips the window through its null check.
    FMainForm = nullptr;
    Log("DestroyMainForm END");
}

void TPaxidVW3::LangMenuSet() {
    Log("LangMenuSet BEGIN");
    std::vector<TLanguageFileInfo> files;
    for (const std::string& path : LanguageFiles()) {
        files.push_back(ReadLanguageFileInfo(path));
        // Only files with a language name get a menu item, but every file read is offered to
        // ChooseLanguageFile.
        if (!files.back().Language.empty() && FMainForm != nullptr) {
            FMainForm->AddLanguageMenuItem(files.back().Language);
        }
    }
    // The stored choice, the files and the user's locale pick the file; when none is chosen, the
    // empty TLang set in CreateMainForm stays.
    const std::string stored = FSettingsStore.ReadString("Language", "Language").value_or("");
    const std::string chosen = ChooseLanguageFile(stored, files, UserLCIDText());
    if (!chosen.empty()) {
        Lang.LoadFromFile(chosen);
    }
    Log("LangMenuSet END");
}

void TPaxidVW3::LanguageMenuClick(const std::string& caption) {
    for (const std::string& path : LanguageFiles()) {
        const TLanguageFileInfo info = ReadLanguageFileInfo(path);
        // The first file whose language name occurs anywhere in the caption is loaded, and the
        // rest are not read.
        if (!info.Language.empty() && caption.find(info.Language) != std::string::npos) {
            Lang.LoadFromFile(path);
            if (FMainForm != nullptr) {
                FMainForm->Translate(Lang);
            }
            return;
        }
    }
}

// ---- sources -------------------------------------------------------------------

TPageListObj* TPaxidVW3::AddEntry(const std::string& source) {
    // Command sources run at once and add no node; nullptr means either that case or no page root.
    if (IsCommandSource(source)) {
        ExecuteCommand(source);
        return nullptr;
    }
    if (!FPageRoot) {
        return nullptr;
    }
    TPageListObj* node = FPageRoot->AddChild();
    node->URLName = source;
    // Every source added becomes the last file opened that is written at exit.
    FLastFileOpen = source;
    return node;
}

void TPaxidVW3::AddFolder(const std::string& folder) {
    // A '/' is appended unless one is already present, so each entry becomes the folder, a '/' and
    // the file name.
    const std::string withDelimiter = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    std::error_code error;
    // Listing errors land in error instead of being thrown; only regular files are kept, and an
    // entry whose type cannot be read is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(withDelimiter, error)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) {
            names.push_back(entry.path().filename().string());
        }
    }
    if (error) {
        Log("AddFolder cannot list " + withDelimiter + ": " + error.message());
    }
    // As file managers list a folder: page2 before page10, whatever the directory order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareNatural(a, b) < 0; });
    for (const std::string& name : names) {
        AddEntry(withDelimiter + name);
    }
    // The last sorted name becomes the last file opened, or the folder alone when it holds no
    // files.
    FLastFileOpen = withDelimiter + (names.empty() ? std::string() : names.back());
}

// Arguments are joined with blanks until they form a command, an existing file or a URL, so a path
// split across arguments is rebuilt: "my" and then "scan.tif" give "my scan.tif" once that file
// exists.
bool TPaxidVW3::OpenCommandLine() {
    ClearPageRoot();
    std::string accumulated;
    bool added = false;
    for (std::size_t i = 1; i < FCommandLine.size(); ++i) {
        accumulated = std::string(TrimText(accumulated + " " + FCommandLine[i]));
        if (IsCommandSource(accumulated)) {
            AddEntry(accumulated);
            accumulated.clear();
            continue;
        }
        // Text from the first ';' onward is a selector that is not checked on disk: "a.tif;3"
        // checks "a.tif" and adds the resolved path followed by ";3".
        const std::size_t selector = accumulated.find(';');
        const std::string path = accumulated.substr(0, selector);
        if (FileExists(path)) {
            const std::string resolved = ResolveShellPath(path);
            AddEntry((resolved.empty() ? path : resolved) +
                     (selector == std::string::npos ? std::string() : accumulated.substr(selector)));
            accumulated.clear();
            added = true;
        } else if (path.find("://") != std::string::npos) {
            AddEntry(path);
            accumulated.clear();
            added = true;
        }
    }
    // True only when a file or URL was added; command arguments alone give false.
    return added;
}

// Replaces the document with the dropped files, folders and URLs, then starts loading; names that
// are none of these are ignored, and the result is 0 in every case.
int TPaxidVW3::OnDrop(const std::vector<std::string>& names) {
    if (!FPageRoot) {
        return 0;
    }
    ClearPageRoot();
    if (FMainForm != nullptr) {
        FMainForm->ClearView();
    }
    for (const std::string& name : names) {
        std::error_code error;
        if (FileExists(name)) {
            AddEntry(name);
        } else if (std::filesystem::is_directory(name, error)) {
            AddFolder(name);
        } else if (name.find("://") != std::string::npos) {
            AddEntry(name);
        }
    }
    FPageRoot->StartAllLevelsExpandThread();
    return 0;
}

bool TPaxidVW3::ClearDocument() { return ClearPageRoot(); }

bool TPaxidVW3::ClearPageRoot() {
    if (!FPageRoot) {
        return false;
    }
    // Not checked: the pool exists whenever the page root does, since Initialize makes both and
    // Finalize releases only the page root.
    FThumbnails->Reset();
    return FPageRoot->Clear();
}

// Blocks the caller until the loader has finished, then stops the thread; without a page root it
// returns at once.
void TPaxidVW3::LoadAndWait() {
    if (!FPageRoot) {
        return;
    }
    TPageRoot& root = *FPageRoot;
    root.StartAllLevelsExpandThread();
    root.WaitUntilLoaderFinished();
    root.StopAllLevelsExpandThread();
}

// ---- commands and controls -------------------------------------------------------

void TPaxidVW3::ExecuteCommand(const std::string& text) {
    // The observer and the memo see every command text, even an invalid one, before it is parsed.
    if (OnCommandReceived) {
        OnCommandReceived(text);
    }
    if (FMainForm != nullptr) {
        FMainForm->AppendMemoLine("Cmd: " + text);
    }
    const TCommand command = ParseCommand(text);
    switch (command.Kind) {
        case TCommand::TKind::Invalid:
            Log("Invalid command: " + text);
            break;
        case TCommand::TKind::Beep:
            FMessages.Beep(440, 100);
            break;
        case TCommand::TKind::Message:
            FMessages.ShowMessage("Paxid", command.Argument, TMessageIcon::Information);
            break;
        case TCommand::TKind::Lock:
        case TCommand::TKind::Unlock:
            // Lock clears and Unlock sets the flag that the argument names; an unknown word
            // changes no flag, but the controls are refreshed either way.
            if (bool* flag = FlagOfCommandWord(Flags, command.Argument)) {
                *flag = command.Kind == TCommand::TKind::Unlock;
            }
            UpdateControls();
            break;
        case TCommand::TKind::Next:
            if (FPageRoot) {
                FPageRoot->NextContent();
            }
            break;
        case TCommand::TKind::Prev:
            if (FPageRoot) {
                FPageRoot->PrevContent();
            }
            break;
        case TCommand::TKind::Unknown:
            Log("Unknown command: " + command.Argument);
            break;
    }
}

// Without a page root or a window, those inputs keep their defaults.
TControlStates TPaxidVW3::ControlStates() {
    TControlInputs inputs;
    inputs.Flags = Flags;
    if (FPageRoot) {
        inputs.ContentCount = FPageRoot->ContentCount();
        inputs.ImageContentCount = FPageRoot->ImageContentCount();
        inputs.CurrentContentIndex = FPageRoot->CurrentContentIndex();
        inputs.IsFirstContent = FPageRoot->IsFirstContent();
        inputs.IsLastContent = FPageRoot->IsLastContent();
        inputs.IsLoading = FPageRoot->IsLoading();
    }
    inputs.TimerRunning = FFastNextTimer.Running();
    // A printer counts only when FPrinter, its Printer() and HasPrinters() all hold.
    inputs.PrinterAvailable = FPrinter != nullptr && FPrinter->Printer() != nullptr && FPrinter->HasPrinters();
    if (FMainForm != nullptr) {
        const TViewState view = FMainForm->ViewState();
        inputs.Selection = view.Selection;
        inputs.ImageLoaded = view.ImageLoaded;
        inputs.ImageModified = view.ImageModified;
        inputs.TextSheetShown = view.TextSheetShown;
        inputs.TextSelected = view.TextSelected;
        inputs.ClipboardHasImage = view.ClipboardHasImage;
        inputs.CenterImage = view.CenterImage;
        inputs.Capabilities = view.Capabilities;
    }
    return ComputeControlStates(inputs);
}

void TPaxidVW3::UpdateControls() {
    if (FMainForm == nullptr) {
        return;
    }
    FMainForm->ApplyControlStates(ControlStates());
    // The hint text is refreshed only while the hint is on.
    if (FMainForm->ViewState().ImageHintOn && FPageRoot) {
        FMainForm->SetImageHint(ThumbCaption(FPageRoot->CurrentContent()));
    }
    FMainForm->RepaintThumbnails();
}

// ---- events ------------------------------------------------------------------------

std::string TPaxidVW3::ProgressPercentText(int nodeCount, int completedCount) {
    // Zero nodes give no text instead of a division by zero. 1 of 8 is 12.5 and rounds to 12%, 3
    // of 8 is 37.5 and rounds to 38%, and a result of 0 is shown as an empty string.
    const double share = nodeCount <= 0 ? 0.0 : completedCount * 100.0 / nodeCount;
    const int percent = static_cast<int>(std::nearbyint(share));  // halves to the even neighbour
    return percent != 0 ? std::to_string(percent) + "%" : std::string();
}

void TPaxidVW3::OnNewContent(TPageListObj*) {
    // The window is refreshed once for the whole batch, in OnNewContentDone.
    Log("TPaxidVW3.OnNewContent - START");
    Log("TPaxidVW3.OnNewContent - END");
}

void TPaxidVW3::OnNewContentDone() {
    Log("TPaxidVW3.OnNewContentDone - START");
    if (FMainForm == nullptr || !FPageRoot) {
        return;
    }
    const int nodes = FPageRoot->NodeCount();
    const int completed = FPageRoot->CompletedCount();
    // Panel 1 gets the percentage and the bar gets the raw counts.
    FMainForm->SetStatusText(1, ProgressPercentText(nodes, completed));
    FMainForm->SetProgress(nodes, completed);
    const int count = FPageRoot->ContentCount();
    FMainForm->SetThumbnailCount(count);
    // Only when exactly one page exists is it selected with navigation, so the first page to
    // arrive gets shown.
    if (count == 1) {
        FMainForm->SelectThumbnail(0, true);
    }
    UpdateControls();
    const TViewState view = FMainForm->ViewState();
    // Full screen on the image view turns the hint on, and the view state is then read again
    // because that call can change it.
    if (view.ImageViewCurrent && view.FullScreen) {
        FMainForm->SetImageHintOn(true);
    }
    if (FMainForm->ViewState().ImageHintOn) {
        FMainForm->SetImageHint(ThumbCaption(FPageRoot->CurrentContent()));
    }
    Log("TPaxidVW3.OnNewContentDone - END");
}

void TPaxidVW3::OnCurrentContentChanged(TPageListObj* page) {
    Log("TPaxidVW3.OnCurrentContentChanged - START");
    if (FMainForm == nullptr || !FPageRoot) {
        return;
    }
    // Navigate is false because the page root has already made this page current.
    FMainForm->SelectThumbnail(FPageRoot->CurrentContentIndex(), false);
    FMainForm->ShowPageObject(page);
    UpdateControls();
    Log("TPaxidVW3.OnCurrentContentChanged - END");
}

void TPaxidVW3::OnProgress(const TProgressInfo& progress) {
    if (FMainForm != nullptr) {
        // A maximum that is not positive is passed as 0.
        FMainForm->SetProgress(progress.ProgressMax > 0 ? progress.ProgressMax : 0, progress.Progress);
    }
}

void TPaxidVW3::OnExpandDone() {
    if (FMainForm != nullptr) {
        // Loading has finished, so both status panels and the progress bar are cleared.
        FMainForm->SetStatusText(0, "");
        FMainForm->SetStatusText(1, "");
        FMainForm->SetProgress(0, 0);
        UpdateControls();
    }
}

// Each tick moves forward one page. At the last page the timer stops, and with Loop checked paging
// goes back to the first page and restarts. Without a window or page root the timer just stops.
void TPaxidVW3::FastNextTimer() {
    if (FMainForm == nullptr || !FPageRoot) {
        FFastNextTimer.Stop();
        return;
    }
    if (!FPageRoot->IsLastContent()) {
        FPageRoot->NextContent();
        return;
    }
    FFastNextTimer.Stop();
    if (FMainForm->ViewState().LoopChecked) {
        FPageRoot->FirstContent();
        FFastNextTimer.Start();
    }
}

// Empty for a null page or no page root; otherwise the page's index, the page count, the caption
// level and the translated caption go to the free ThumbCaption.
std::string TPaxidVW3::ThumbCaption(TPageListObj* page) {
    if (page == nullptr || !FPageRoot) {
        return {};
    }
    return paxid::ThumbCaption(*page, FPageRoot->IndexOfContent(page), FPageRoot->ContentCount(),
                               FPageRoot->ThumbShowTextLevel(), Lang.Translate("ThumbCaption"));
}

}  // namespace paxid
