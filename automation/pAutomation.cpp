/*
 * Lets other processes drive the viewer over D-Bus. TOLEDoc carries out each request on the
 * controller and the main window: loading and clearing pages, navigation, saving, zones and OCR,
 * permission flags, and placing the window inside a host window. Three adaptors, all built on
 * TGuardedAdaptor, export those methods as three D-Bus interfaces. Every call passes through
 * Guard, which records the caller as a client and turns any exception into an error reply.
 * TAutomationServer must be started before anything is exported: Start creates the document and
 * its adaptors, claims the object path and service name, watches clients (in automation mode the
 * process ends when the last one leaves), and forwards image-view UI commands as a signal and to
 * one registered callback object; Stop, also run by the destructor, undoes all of this.
 */
#include "automation/pAutomation.h"

#include "app/pMain.h"
#include "app/pPaxidVW3.h"
#include "app/pScanDlg.h"
#include "app/pScanOperations.h"
#include "document/pCabinet.h"
#include "document/pPageConvert.h"
#include "document/pPageObj.h"
#include "document/pPageRoot.h"
#include "foundation/pContentTypes.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "views/pImageView.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QWindow>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <type_traits>
#include <vector>

namespace paxid {

namespace {

// Tag for the document's log lines, including Guard's failure lines; the server's own messages use
// the tag "TAutomationServer" instead.
constexpr const char* kClassName = "TOLEDoc";

void Log(const std::string& message) { WriteLog(kClassName, message); }

// toStdString yields UTF-8, so every path and URL handed to the controller is UTF-8 encoded.
std::string Text(const QString& text) { return text.toStdString(); }

// The identity of a file at a moment: a save replaces the file, so a
// different inode or time tells that it happened.
struct TFileStamp {
    // Stays false when stat fails or the path is not a regular file; in that case Inode and
    // Modified keep their zero values.
    bool Exists = false;
    ino_t Inode = 0;
    // Seconds and nanoseconds, so two writes within the same second still differ when the file
    // system records sub-second times.
    struct timespec Modified {};
};

// A missing path, an unreadable one or a directory all yield the default stamp with Exists false.
TFileStamp StampOf(const std::string& path) {
    TFileStamp stamp;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        stamp.Exists = true;
        stamp.Inode = info.st_ino;
        stamp.Modified = info.st_mtim;
    }
    return stamp;
}

// True only when the file exists afterwards and either did not exist before or has a new inode or
// modification time. Traced: missing before and present after gives true; identical stamps give
// false; missing after gives false, whatever it was before.
bool Replaced(const TFileStamp& before, const TFileStamp& after) {
    return after.Exists && (!before.Exists || before.Inode != after.Inode ||
                            before.Modified.tv_sec != after.Modified.tv_sec ||
                            before.Modified.tv_nsec != after.Modified.tv_nsec);
}

// Opened in binary mode so a trailing '\r' survives getline and is stripped here; CRLF lists
// written by IEAddToPaxid therefore read back clean. A file that cannot be opened yields an empty
// vector, and a final "\r\n" adds no empty last entry.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// ---- the automation object ----------------------------------------------------------

TOLEDoc::TOLEDoc(TPaxidVW3& controller, TfMain* window, QObject* parent)
    : QObject(parent), FController(controller), FWindow(window) {
    // Only logs; the controller and window passed in are what every later request acts on.
    Log("Initialize BEGIN");
    Log("Initialize END");
}

TOLEDoc::~TOLEDoc() { Log("Destroy"); }

TfMain* TOLEDoc::Window() const { return FWindow.data(); }

// Whitespace counts as empty: "  " trims to nothing and raises E_INVALIDARG. Folder names and URLs
// are checked the same way.
void TOLEDoc::RequireFileName(const QString& fileName) const {
    if (fileName.trimmed().isEmpty()) {
        throw TAutomationError("E_INVALIDARG", "The file name is empty.");
    }
}

// The object name is fixed; the module file name, version string and build number come from
// GetProgramVersionInfo.
void TOLEDoc::GetVersionInfo(QString& objName, QString& moduleFilename, QString& verStr, int& buildNum) {
    const TProgramVersionInfo info = GetProgramVersionInfo();
    objName = "PaxidVW";
    moduleFilename = QString::fromStdString(info.ModuleFilename);
    verStr = QString::fromStdString(info.VerStr);
    buildNum = info.BuildNum;
}

// Reports the page root's LoadingCount, and 0 when there is no page root yet.
int TOLEDoc::Status() {
    if (!FController.HasPageRoot()) {
        return 0;
    }
    return FController.PageRoot().LoadingCount();
}

// The error_code overload keeps a file-system failure from throwing; such a failure counts as
// "does not exist". The current document is not cleared here and the expand thread is not touched,
// so the folder is added to the entries already present.
void TOLEDoc::LoadFromDir(const QString& dir) {
    RequireFileName(dir);
    std::error_code error;
    if (!std::filesystem::is_directory(Text(dir), error)) {
        throw TAutomationError("E_INVALIDARG", "The folder does not exist: " + Text(dir));
    }
    FController.AddFolder(Text(dir));
}

// After the name is checked, a missing page root makes this a silent no-op. The expand thread is
// stopped before the document and view are cleared and started again only once the new entry is
// added, so it then runs over the new entry.
void TOLEDoc::LoadFromFile(const QString& fileName) {
    Log("LoadFromFile");
    RequireFileName(fileName);
    if (!FController.HasPageRoot()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    root.StopAllLevelsExpandThread();
    FController.ClearDocument();
    // With no main window only the document is cleared.
    if (FController.MainWindow() != nullptr) {
        FController.MainWindow()->ClearView();
    }
    FController.AddEntry(Text(fileName));
    root.StartAllLevelsExpandThread();
}

// Follows the same stop, clear, add and restart sequence as LoadFromFile, except that here the
// view is cleared before the document.
void TOLEDoc::LoadFromScanner() {
    Log("LoadFromScanner");
    if (!FController.HasPageRoot()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    root.StopAllLevelsExpandThread();
    if (FController.MainWindow() != nullptr) {
        FController.MainWindow()->ClearView();
    }
    FController.ClearDocument();
    // With the window the scan shows its progress and can be cancelled there;
    // without it the caller waits for the scan.
    std::unique_ptr<TScanFrontEnd> frontEnd;
    if (FWindow != nullptr) {
        frontEnd = std::make_unique<TQtScanFrontEnd>(FWindow.data());
    } else {
        frontEnd = std::make_unique<TDirectScanFrontEnd>();
    }
    // The front end chosen above decides whether progress is shown in the window or the call
    // simply waits; an empty result also leaves the expand thread stopped, because the return
    // below comes before the restart.
    const std::string fileName = Acquire(FController, *frontEnd);
    if (fileName.empty()) {
        return;  // no scanner, or the scan was cancelled: the document stays empty
    }
    FController.AddEntry(fileName);
    root.StartAllLevelsExpandThread();
}

// Adds nothing itself: it only starts the expand thread over whatever entries were added before.
void TOLEDoc::LoadFileList() {
    Log("LoadFileList");
    if (FController.HasPageRoot()) {
        FController.PageRoot().StartAllLevelsExpandThread();
    }
}

// Every navigation call is ignored while there is no page root; otherwise it goes straight to the
// page root.
void TOLEDoc::GoToFirstPage() {
    if (FController.HasPageRoot()) {
        FController.PageRoot().FirstContent();
    }
}

void TOLEDoc::GoToLastPage() {
    if (FController.HasPageRoot()) {
        FController.PageRoot().LastContent();
    }
}

// The page number is passed through unchanged; any range handling is left to GoToContent.
void TOLEDoc::GoToPage(int pageNo) {
    if (FController.HasPageRoot()) {
        FController.PageRoot().GoToContent(pageNo);
    }
}

void TOLEDoc::GoToPrevPage() {
    if (FController.HasPageRoot()) {
        FController.PageRoot().PrevContent();
    }
}

void TOLEDoc::GoToNextPage() {
    if (FController.HasPageRoot()) {
        FController.PageRoot().NextContent();
    }
}

// The same stop-and-clear sequence the loads use, but nothing is added and the expand thread stays
// stopped until the next load.
void TOLEDoc::Clear() {
    Log("Clear");
    if (!FController.HasPageRoot()) {
        return;
    }
    FController.PageRoot().StopAllLevelsExpandThread();
    FController.ClearDocument();
    if (FController.MainWindow() != nullptr) {
        FController.MainWindow()->ClearView();
    }
}

// Both print calls go straight to the controller, with no page-root check here.
void TOLEDoc::Print() { FController.Print(); }

void TOLEDoc::PrintCurrentPage() { FController.PrintCurrentPage(); }

// The extension test ignores case: "SCAN.TIF" gives ".tif" and passes, while "scan.tiff.bak" gives
// ".bak" and is rejected. At least one image page is required.
void TOLEDoc::SaveFileTiff(const QString& fileName) {
    RequireFileName(fileName);
    const std::string name = Text(fileName);
    const std::string ext = LowerASCII(ExtractFileExt(name));
    if (ext != ".tif" && ext != ".tiff") {
        throw TAutomationError("E_INVALIDARG", "A TIFF file name ends in .tif or .tiff: " + name);
    }
    if (!FController.HasPageRoot() || FController.PageRoot().ImageContentCount() == 0) {
        throw TAutomationError("E_FAIL", "The document has no image pages to save.");
    }
    // SaveFileEx reports nothing back here, so success is judged by the file stamp. A save that
    // leaves an existing file untouched keeps the same inode and time and raises E_FAIL; a new
    // file counts as saved.
    const TFileStamp before = StampOf(name);
    FController.SaveFileEx(name, 0, 0);
    if (!Replaced(before, StampOf(name))) {
        throw TAutomationError("E_FAIL", "The document could not be saved as " + name);
    }
}

// Unlike the TIFF save, any page counts, not just image pages. An exception from ZipList is
// rethrown as E_FAIL carrying its message, and success is then judged only by the file existing
// afterwards.
void TOLEDoc::SaveFilePaxidCAB(const QString& fileName) {
    RequireFileName(fileName);
    const std::string name = Text(fileName);
    if (!FController.HasPageRoot() || FController.PageRoot().ContentCount() == 0) {
        throw TAutomationError("E_FAIL", "The document has no pages to save.");
    }
    try {
        ZipList(name, CabinetPagesOf(FController.PageRoot()), 0, 0, &ExtractImagePage);
    } catch (const std::exception& error) {
        throw TAutomationError("E_FAIL", "The cabinet could not be saved as " + name + ": " + error.what());
    }
    if (!FileExists(name)) {
        throw TAutomationError("E_FAIL", "The cabinet could not be saved as " + name);
    }
}

// A no-op without a window or while the controller is embedded.
void TOLEDoc::ToggleFullScreen() {
    if (FWindow == nullptr || FController.IsEmbedded()) {
        return;
    }
    FWindow->SetFullScreen(!FWindow->FullScreen());
}

// Always uses the windowed front end. UpdateControls runs afterwards so the controls reflect
// whatever was chosen.
void TOLEDoc::SelectScanner() {
    Log("SelectScanner");
    if (FWindow == nullptr) {
        return;  // the choice is the window's dialog
    }
    TQtScanFrontEnd frontEnd(FWindow.data());
    paxid::SelectScanner(FController, frontEnd);
    FController.UpdateControls();
}

void TOLEDoc::GetImageRegion(int& left, int& top, int& width, int& height) {
    // The outputs are zeroed first, so every early return reports an empty region.
    left = top = width = height = 0;
    if (FWindow == nullptr || !FWindow->ViewState().ImageViewCurrent || FWindow->ImageView() == nullptr) {
        return;
    }
    // A false result zeroes again, discarding anything GetSelectionRect may have written before it
    // failed.
    if (!FWindow->ImageView()->GetSelectionRect(left, top, width, height)) {
        left = top = width = height = 0;
    }
}

// Gives the local file behind the current page, not the source name that Save writes out. The name
// stays empty and the number 0 when there is no page root or no current page.
void TOLEDoc::GetCurrentPageInfo(QString& fileName, int& pageNo) {
    fileName.clear();
    pageNo = 0;
    if (!FController.HasPageRoot()) {
        return;
    }
    if (TPageListObj* page = FController.PageRoot().CurrentContent()) {
        fileName = QString::fromStdString(page->LocalFileName());
        pageNo = page->PageNo;
    }
}

void TOLEDoc::Info() {
    const TProgramVersionInfo info = GetProgramVersionInfo();
    // The instance number is included so that several running viewers can be told apart.
    const QString text = QString("Paxid Viewer\r\nVersion: %1 Build: %2\r\nInstance: %3")
                             .arg(QString::fromStdString(info.VerStr))
                             .arg(info.BuildNum)
                             .arg(InstanceNumber());
    // Shown without waiting: the caller's call returns while the box is open.
    auto* box = new QMessageBox(QMessageBox::Information, "Paxid Viewer", text, QMessageBox::Ok, FWindow.data());
    // The box deletes itself when closed. With no window it has no parent and opens as a top-level
    // box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// A fixed name appended directly to the temp directory, so every call in every instance shares one
// list file.
std::string TOLEDoc::IEListFileName() { return GetTempDir() + "_IE.Paxid"; }

// Rewrites the whole list on each call: it reads the existing lines, appends the URL, writes them
// all back with CRLF endings and returns the new line count. Example: a list of 2 lines returns 3;
// an unreadable or missing list starts empty and returns 1.
int TOLEDoc::IEAddToPaxid(const QString& url) {
    RequireFileName(url);
    const std::string list = IEListFileName();
    std::vector<std::string> lines = CanOpenForRead(list) ? ReadLines(list) : std::vector<std::string>{};
    lines.push_back(Text(url));
    std::string content;
    for (const std::string& line : lines) {
        content += line + "\r\n";
    }
    std::ofstream out(list, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // Checked after close, so a failure while flushing is caught as well as one while opening.
    if (!out) {
        throw TAutomationError("E_FAIL", "The list " + list + " could not be written.");
    }
    return static_cast<int>(lines.size());
}

// Does nothing when no list has been collected. ChooseIESaveName, when set, replaces the file
// dialog. An empty choice counts as cancelled and leaves the list in place.
void TOLEDoc::IESavePaxid() {
    const std::string list = IEListFileName();
    if (!FileExists(list)) {
        return;
    }
    std::string chosen;
    if (ChooseIESaveName) {
        chosen = ChooseIESaveName();
    } else {
        chosen = Text(QFileDialog::getSaveFileName(FWindow.data(), QString(), QString(), "Paxid Files (*.Paxid)"));
    }
    if (chosen.empty()) {
        return;
    }
    // The test ignores case: "list" becomes "list.paxid", "list.PAXID" is kept, and "list.txt"
    // becomes "list.txt.paxid".
    if (LowerASCII(ExtractFileExt(chosen)) != ".paxid") {
        chosen += ".paxid";
    }
    std::error_code error;
    std::filesystem::copy_file(list, chosen, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        // The collected addresses stay in the list for another try.
        throw TAutomationError("E_FAIL", "The list could not be saved as " + chosen + ": " + error.message());
    }
    // Only reached after a successful copy; the list is removed so the next IEAddToPaxid starts a
    // new one.
    std::filesystem::remove(list, error);
}

bool TOLEDoc::ReadOnly() const { return FController.Flags.FReadOnly; }

void TOLEDoc::SetReadOnly(bool value) { FController.Flags.FReadOnly = value; }

// Only stops the expand thread; the document and view are left as they are.
void TOLEDoc::Stop() {
    if (FController.HasPageRoot()) {
        FController.PageRoot().StopAllLevelsExpandThread();
    }
}

// Zones and OCR act on the image view only while it shows the current page.
TImageView* TOLEDoc::ZoneView() const {
    // The image view may still be null, and then null is returned too. Every zone and OCR member
    // below turns null into zero, an empty string or no action.
    if (FWindow == nullptr || !FWindow->ViewState().ImageViewCurrent) {
        return nullptr;
    }
    return FWindow->ImageView();
}

// Returns 0 without a current image view. The handle crosses the bus as 32 bits; ZoneDestroy
// widens it back to intptr_t for the view.
quint32 TOLEDoc::ZoneCreate(int x1, int y1, int x2, int y2, quint32 color) {
    TImageView* view = ZoneView();
    return view != nullptr ? static_cast<quint32>(view->ZoneCreate(x1, y1, x2, y2, color)) : 0;
}
void TOLEDoc::ZoneDestroy(quint32 handle) {
    if (TImageView* view = ZoneView()) {
        view->ZoneDestroy(static_cast<std::intptr_t>(handle));
    }
}
int TOLEDoc::ZoneCount() {
    TImageView* view = ZoneView();
    return view != nullptr ? view->ZoneCount() : 0;
}
// The zone's left, top, right and bottom (the last two are not a size).
void TOLEDoc::ZoneRect(int index, int& left, int& top, int& right, int& bottom) {
    // Zeroed first, so a caller gets an empty rectangle when there is no current image view.
    left = top = right = bottom = 0;
    if (TImageView* view = ZoneView()) {
        view->ZoneRect(index, left, top, right, bottom);
    }
}
// An empty string both when there is no view and when the view finds no text cannot be told apart.
QString TOLEDoc::ZoneOCR(int index) {
    TImageView* view = ZoneView();
    return view != nullptr ? QString::fromStdString(view->ZoneOCR(index)) : QString();
}
void TOLEDoc::ZonesClear() {
    if (TImageView* view = ZoneView()) {
        view->ZonesClear();
    }
}
void TOLEDoc::ZonesCreateOCRSeg(int left, int top, int width, int height, quint32 color) {
    if (TImageView* view = ZoneView()) {
        view->ZonesCreateOCRSeg(left, top, width, height, color);
    }
}
void TOLEDoc::ZonesCreateOCRSegAll(quint32 color) {
    if (TImageView* view = ZoneView()) {
        view->ZonesCreateOCRSegAll(color);
    }
}
QString TOLEDoc::OCR(int left, int top, int width, int height, bool autoSeg) {
    TImageView* view = ZoneView();
    return view != nullptr ? QString::fromStdString(view->OCR(left, top, width, height, autoSeg)) : QString();
}

// One lookup serves both reading and writing, because it returns a pointer into the controller's
// flags. The keys are the exact property names, since the adaptor macro passes #name. An unknown
// name gives nullptr, which Flag reads as false and SetFlag ignores.
bool* TOLEDoc::Permission(const char* name) const {
    TUIFlags& flags = FController.Flags;
    const std::string key = name;
    if (key == "UIOpenEnabled") return &flags.FUIOpenEnabled;
    if (key == "UISaveEnabled") return &flags.FUISaveEnabled;
    if (key == "UIPrintEnabled") return &flags.FUIPrintEnabled;
    if (key == "UIEMailEnabled") return &flags.FUIEMailEnabled;
    if (key == "UIClipboardEnabled") return &flags.FUIClipboardEnabled;
    if (key == "UINavigationEnabled") return &flags.FUINavigationEnabled;
    if (key == "UIViewEnabled") return &flags.FUIViewEnabled;
    if (key == "UIImgProcEnabled") return &flags.FUIImgProcEnabled;
    if (key == "UIOCREnabled") return &flags.FUIOCREnabled;
    if (key == "DisableClear") return &flags.FDisableClear;
    return nullptr;
}

// Sets the same flag that the DisableClear property reads and writes.
void TOLEDoc::DisableClearOnce() { FController.Flags.FDisableClear = true; }

// One source per line. Trimming also removes the '\r' of CRLF lines, so text produced by Save
// loads back as it was. Example: "a.tif\r\n\r\nb.pdf" adds a.tif and then b.pdf, skipping the
// blank line.
void TOLEDoc::Load(const QString& text) {
    Log("LoadFromStream");
    if (!FController.HasPageRoot()) {
        return;
    }
    TPageRoot& root = FController.PageRoot();
    root.StopAllLevelsExpandThread();
    FController.ClearDocument();
    if (FController.MainWindow() != nullptr) {
        FController.MainWindow()->ClearView();
    }
    // Blank lines name no source.
    for (const QString& line : text.split('\n')) {
        const QString source = line.trimmed();
        if (!source.isEmpty()) {
            FController.AddEntry(Text(source));
        }
    }
    root.StartAllLevelsExpandThread();
}

// Writes one source per line with CRLF endings, in PageEnum order, and skips entries with an empty
// URLName. Without a page root it returns an empty string.
QString TOLEDoc::Save() {
    Log("SaveToStream");
    QString text;
    if (!FController.HasPageRoot()) {
        return text;
    }
    // The sources as they were given (with their page selection), never the
    // temporary files they were fetched into: those are gone with the process.
    TPageRoot& root = FController.PageRoot();
    for (int index = 0; index < root.PageEnum.Count(); ++index) {
        if (const TPageListObj* source = root.PageEnum.Items(index); source != nullptr && !source->URLName.empty()) {
            text += QString::fromStdString(source->URLName) + "\r\n";
        }
    }
    return text;
}

// Identical to LoadFromFile apart from the extra log line.
void TOLEDoc::LoadFile(const QString& fileName) {
    Log("IPersistFile.Load " + Text(fileName));
    LoadFromFile(fileName);
}

// Verb -3 hides the window and succeeds even without a window. The verbs 0, -1, -2, -4 and -5
// show, raise and activate the window. Any other verb returns kInvalidVerb as a result, not an
// error. Example: 1 returns kInvalidVerb, and -1 shows the window.
int TOLEDoc::DoVerb(int verb) {
    constexpr int kInvalidVerb = 0x00040180;
    Log("IOleObject.DoVerb iVerb=" + std::to_string(verb));
    if (verb == -3) {
        if (FWindow != nullptr) {
            FWindow->hide();
        }
        return 0;
    }
    if (verb != 0 && verb != -1 && verb != -2 && verb != -4 && verb != -5) {
        return kInvalidVerb;
    }
    // Only the accepted showing verbs need the window; without one they raise OLE_E_NOTRUNNING.
    if (FWindow == nullptr) {
        throw TAutomationError("OLE_E_NOTRUNNING", "The viewer has no window.");
    }
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
    return 0;
}

// Right and bottom are edges, not a size. Example: (10, 20, 110, 70) sets position 10,20 and size
// 100 by 50. An equal or reversed pair of edges is rejected before the window is checked.
void TOLEDoc::SetObjectRects(int left, int top, int right, int bottom) {
    Log("IOleInPlaceObject.SetObjectRects");
    if (right <= left || bottom <= top) {
        throw TAutomationError("E_INVALIDARG", "The rectangle is empty.");
    }
    if (FWindow == nullptr) {
        throw TAutomationError("OLE_E_NOTRUNNING", "The viewer has no window.");
    }
    FWindow->setGeometry(left, top, right - left, bottom - top);
}

void TOLEDoc::GetExtent(int& width, int& height) {
    Log("IOleObject.GetExtent ");
    if (FWindow == nullptr) {
        throw TAutomationError("OLE_E_NOTRUNNING", "The viewer has no window.");
    }
    // Clamped to 1 so that a zero DPI cannot divide by zero.
    const int dpiX = std::max(1, FWindow->logicalDpiX());
    const int dpiY = std::max(1, FWindow->logicalDpiY());
    // Pixels divided by dots per inch give inches, and times 2540 give hundredths of a millimetre.
    // Example: 960 pixels at 96 dpi is 10 inches, which gives 25400.
    width = static_cast<int>(std::lround(FWindow->width() * 2540.0 / dpiX));
    height = static_cast<int>(std::lround(FWindow->height() * 2540.0 / dpiY));
}

void TOLEDoc::Close(quint32 saveOption) {
    char option[16];
    // Eight hex digits plus the terminator fit in the 16-byte buffer; the option is only logged.
    std::snprintf(option, sizeof option, "%08X", saveOption);
    // The document is never saved on close.
    Log(std::string("IOleObject.Close dwSaveOption=") + option);
    // Closing only releases any host window. It hides the window only when one was hosted.
    LeaveHost();
}

// A window id of 0 detaches from the current host. Embedding works only on the xcb platform, and
// an id that QWindow cannot wrap is rejected as E_INVALIDARG.
void TOLEDoc::SetHostWindow(quint64 windowId) {
    Log("IOleObject.SetHostWindow " + std::to_string(windowId));
    if (FWindow == nullptr) {
        throw TAutomationError("OLE_E_NOTRUNNING", "The viewer has no window.");
    }
    if (windowId == 0) {
        LeaveHost();
        return;
    }
    if (QGuiApplication::platformName() != "xcb") {
        throw TAutomationError("E_NOTIMPL", "Embedding into a host window needs an X11 display.");
    }
    // fromWinId wraps a foreign window; FHost owns that wrapper and frees it in LeaveHost.
    std::unique_ptr<QWindow> host(QWindow::fromWinId(static_cast<WId>(windowId)));
    if (host == nullptr) {
        throw TAutomationError("E_INVALIDARG", "No window " + std::to_string(windowId) + " to embed into.");
    }
    // Releasing the old host before taking the new one means at most one host is ever held.
    LeaveHost();  // a previous host, if any
    FHost = std::move(host);
    // Set before winId and the reparenting so that the native window used below already has the
    // frameless flag.
    FWindow->setWindowFlag(Qt::FramelessWindowHint, true);
    FWindow->winId();  // a native window of its own, to be re-parented
    FWindow->windowHandle()->setParent(FHost.get());
    // A host whose size is still empty leaves the window's geometry untouched until SetObjectRects
    // sets it.
    if (!FHost->size().isEmpty()) {
        FWindow->setGeometry(0, 0, FHost->width(), FHost->height());
    }
}

// A no-op when nothing is hosted. The window is hidden, detached from the host and given its frame
// back before the wrapper is freed; it reappears only when DoVerb shows it again.
void TOLEDoc::LeaveHost() {
    if (FHost == nullptr) {
        return;
    }
    if (FWindow != nullptr && FWindow->windowHandle() != nullptr) {
        FWindow->hide();
        FWindow->windowHandle()->setParent(nullptr);
        FWindow->setWindowFlag(Qt::FramelessWindowHint, false);
    }
    FHost.reset();
}

// ---- the adaptors ----------------------------------------------------------------------

namespace {

// Runs a member for a D-Bus caller: the caller becomes a client; a failure
// becomes an error reply named after its result.
class TGuardedAdaptor : public QDBusAbstractAdaptor {
public:
    // The document is the adaptor's parent, so every adaptor is destroyed together with its
    // document.
    TGuardedAdaptor(TOLEDoc* document, TAutomationServer& server)
        : QDBusAbstractAdaptor(document), FDoc(*document), FServer(server) {
        // None of the document's own signals are relayed to the bus; OnUICommand reaches it only
        // through the connection made in Start.
        setAutoRelaySignals(false);
    }

protected:
    // Deduces the body's result type so one wrapper serves both void and value-returning calls. On
    // failure it logs and, for a bus call, sends an error reply named kErrorPrefix plus the result
    // name, E_UNEXPECTED for other exceptions; it then returns a default value such as 0, false or
    // an empty QString. Example: SaveFileTiff("a.png") fails with the name kErrorPrefix plus
    // "E_INVALIDARG".
    template <typename F>
    auto Guard(const char* member, F&& body) -> decltype(body()) {
        using TResult = decltype(body());
        // The sender's unique name becomes a client, so that its disconnection can end the process
        // in automation mode.
        if (FDoc.calledFromDBus()) {
            FServer.NoteClient(FDoc.message().service());
        }
        QString errorName;
        QString errorText;
        try {
            return body();
        } catch (const TAutomationError& error) {
            errorName = QString(kErrorPrefix) + QString::fromStdString(error.ResultName);
            errorText = QString::fromStdString(error.what());
        } catch (const std::exception& error) {
            errorName = QString(kErrorPrefix) + "E_UNEXPECTED";
            errorText = QString::fromStdString(error.what());
        } catch (...) {
            errorName = QString(kErrorPrefix) + "E_UNEXPECTED";
            errorText = "Unexpected failure";
        }
        WriteLog(kClassName, std::string(member) + " failed: " + errorText.toStdString());
        // Calls made from inside the process get no error reply; for them only the log line and
        // the default value remain.
        if (FDoc.calledFromDBus()) {
            FDoc.sendErrorReply(errorName, errorText);
        }
        if constexpr (std::is_void_v<TResult>) {
            return;
        } else {
            return TResult{};
        }
    }

    // Reads through Permission; an unknown name reads as false instead of failing.
    bool Flag(const char* name) {
        return Guard(name, [&] {
            bool* flag = FDoc.Permission(name);
            return flag != nullptr && *flag;
        });
    }
    // Writes through Permission; an unknown name is silently ignored.
    void SetFlag(const char* name, bool value) {
        Guard(name, [&] {
            if (bool* flag = FDoc.Permission(name)) {
                *flag = value;
            }
        });
    }

    // The parent document, so the reference stays valid for the adaptor's whole life.
    TOLEDoc& FDoc;
    // The server that created the document; it records clients and holds the callback.
    TAutomationServer& FServer;
};

}  // namespace

// The main interface: loading, navigation, saving, printing and scanning, plus the Status and
// ReadOnly properties. Non-const reference parameters become D-Bus output arguments, and the
// slot's return value becomes the first output.
class TPaxidViewerAdaptor final : public TGuardedAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.verdanta.PaxidViewer")
    Q_PROPERTY(int Status READ Status)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    using TGuardedAdaptor::TGuardedAdaptor;

    int Status() { return Guard("Status", [&] { return FDoc.Status(); }); }
    bool ReadOnly() { return Guard("ReadOnly", [&] { return FDoc.ReadOnly(); }); }
    void SetReadOnly(bool value) { Guard("ReadOnly", [&] { FDoc.SetReadOnly(value); }); }

public slots:
    // The object name becomes the reply's first value, followed by the module file name, version
    // string and build number.
    QString GetVersionInfo(QString& ModuleFilename, QString& VerStr, int& BuildNum) {
        return Guard("GetVersionInfo", [&] {
            QString objName;
            FDoc.GetVersionInfo(objName, ModuleFilename, VerStr, BuildNum);
            return objName;
        });
    }
    void LoadFromDir(const QString& Dir) { Guard("LoadFromDir", [&] { FDoc.LoadFromDir(Dir); }); }
    void LoadFromFile(const QString& Filename) { Guard("LoadFromFile", [&] { FDoc.LoadFromFile(Filename); }); }
    void LoadFromScanner() { Guard("LoadFromScanner", [&] { FDoc.LoadFromScanner(); }); }
    void LoadFileList() { Guard("LoadFileList", [&] { FDoc.LoadFileList(); }); }
    void GoToFirstPage() { Guard("GoToFirstPage", [&] { FDoc.GoToFirstPage(); }); }
    void GoToLastPage() { Guard("GoToLastPage", [&] { FDoc.GoToLastPage(); }); }
    void GoToPage(int PageNo) { Guard("GoToPage", [&] { FDoc.GoToPage(PageNo); }); }
    void GoToPrevPage() { Guard("GoToPrevPage", [&] { FDoc.GoToPrevPage(); }); }
    void GoToNextPage() { Guard("GoToNextPage", [&] { FDoc.GoToNextPage(); }); }
    void Clear() { Guard("Clear", [&] { FDoc.Clear(); }); }
    void Print() { Guard("Print", [&] { FDoc.Print(); }); }
    void PrintCurrentPage() { Guard("PrintCurrentPage", [&] { FDoc.PrintCurrentPage(); }); }
    void SaveFileTiff(const QString& Filename) { Guard("SaveFileTiff", [&] { FDoc.SaveFileTiff(Filename); }); }
    void SaveFilePaxidCAB(const QString& Filename) {
        Guard("SaveFilePaxidCAB", [&] { FDoc.SaveFilePaxidCAB(Filename); });
    }
    void ToggleFullScreen() { Guard("ToggleFullScreen", [&] { FDoc.ToggleFullScreen(); }); }
    void SelectScanner() { Guard("SelectScanner", [&] { FDoc.SelectScanner(); }); }
    // The left edge becomes the return value, so the caller receives left, top, width and height
    // in that order.
    int GetImageRegion(int& Top, int& Width, int& Height) {
        return Guard("GetImageRegion", [&] {
            int left = 0;
            FDoc.GetImageRegion(left, Top, Width, Height);
            return left;
        });
    }
    QString GetCurrentPageInfo(int& PageNo) {
        return Guard("GetCurrentPageInfo", [&] {
            QString fileName;
            FDoc.GetCurrentPageInfo(fileName, PageNo);
            return fileName;
        });
    }
    void Info() { Guard("Info", [&] { FDoc.Info(); }); }
    int IEAddToPaxid(const QString& URL) { return Guard("IEAddToPaxid", [&] { return FDoc.IEAddToPaxid(URL); }); }
    void IESavePaxid() { Guard("IESavePaxid", [&] { FDoc.IESavePaxid(); }); }
    void Stop() { Guard("Stop", [&] { FDoc.Stop(); }); }
};

// The second interface: the permission properties, zones and OCR, the callback registration and
// the OnUICommand signal.
class TPaxidViewer2Adaptor final : public TGuardedAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.verdanta.PaxidViewer2")
    Q_PROPERTY(bool UIOpenEnabled READ UIOpenEnabled WRITE SetUIOpenEnabled)
    Q_PROPERTY(bool UISaveEnabled READ UISaveEnabled WRITE SetUISaveEnabled)
    Q_PROPERTY(bool UIPrintEnabled READ UIPrintEnabled WRITE SetUIPrintEnabled)
    Q_PROPERTY(bool UIEMailEnabled READ UIEMailEnabled WRITE SetUIEMailEnabled)
    Q_PROPERTY(bool UIClipboardEnabled READ UIClipboardEnabled WRITE SetUIClipboardEnabled)
    Q_PROPERTY(bool UINavigationEnabled READ UINavigationEnabled WRITE SetUINavigationEnabled)
    Q_PROPERTY(bool UIViewEnabled READ UIViewEnabled WRITE SetUIViewEnabled)
    Q_PROPERTY(bool UIImgProcEnabled READ UIImgProcEnabled WRITE SetUIImgProcEnabled)
    Q_PROPERTY(bool UIOCREnabled READ UIOCREnabled WRITE SetUIOCREnabled)
    Q_PROPERTY(bool DisableClear READ DisableClear WRITE SetDisableClear)

public:
    using TGuardedAdaptor::TGuardedAdaptor;

// Builds a getter and a setter whose string key equals the property name. Example:
// PAXID_PERMISSION(UIOCREnabled) gives UIOCREnabled(), which returns Flag("UIOCREnabled"). A new
// permission needs a Q_PROPERTY line, a macro line here and a branch in TOLEDoc::Permission.
#define PAXID_PERMISSION(name)                         \
    bool name() { return Flag(#name); }                \
    void Set##name(bool value) { SetFlag(#name, value); }
    PAXID_PERMISSION(UIOpenEnabled)
    PAXID_PERMISSION(UISaveEnabled)
    PAXID_PERMISSION(UIPrintEnabled)
    PAXID_PERMISSION(UIEMailEnabled)
    PAXID_PERMISSION(UIClipboardEnabled)
    PAXID_PERMISSION(UINavigationEnabled)
    PAXID_PERMISSION(UIViewEnabled)
    PAXID_PERMISSION(UIImgProcEnabled)
    PAXID_PERMISSION(UIOCREnabled)
    PAXID_PERMISSION(DisableClear)
#undef PAXID_PERMISSION

public slots:
    uint ZoneCreate(int X1, int Y1, int X2, int Y2, uint Color) {
        return Guard("ZoneCreate", [&] { return FDoc.ZoneCreate(X1, Y1, X2, Y2, Color); });
    }
    void ZoneDestroy(uint Hnd) { Guard("ZoneDestroy", [&] { FDoc.ZoneDestroy(Hnd); }); }
    int ZoneCount() { return Guard("ZoneCount", [&] { return FDoc.ZoneCount(); }); }
    // The reply is left, then the outputs named Top, Width and Height, which carry top, right and
    // bottom from TOLEDoc::ZoneRect.
    int ZoneRect(int Index, int& Top, int& Width, int& Height) {
        return Guard("ZoneRect", [&] {
            int left = 0;
            FDoc.ZoneRect(Index, left, Top, Width, Height);
            return left;
        });
    }
    QString ZoneOCR(int Index) { return Guard("ZoneOCR", [&] { return FDoc.ZoneOCR(Index); }); }
    void ZonesClear() { Guard("ZonesClear", [&] { FDoc.ZonesClear(); }); }
    void ZonesCreateOCRSeg(int Left, int Top, int Width, int Height, uint Color) {
        Guard("ZonesCreateOCRSeg", [&] { FDoc.ZonesCreateOCRSeg(Left, Top, Width, Height, Color); });
    }
    void ZonesCreateOCRSegAll(uint Color) { Guard("ZonesCreateOCRSegAll", [&] { FDoc.ZonesCreateOCRSegAll(Color); }); }
    QString OCR(int Left, int Top, int Width, int Height, bool AutoSeg) {
        return Guard("OCR", [&] { return FDoc.OCR(Left, Top, Width, Height, AutoSeg); });
    }
    // The object path is handed on as plain text; the server itself checks the name and the path.
    int RegisterCallback(const QString& BusName, const QDBusObjectPath& ObjectPath) {
        return Guard("RegisterCallback", [&] { return FServer.RegisterCallback(BusName, ObjectPath.path()); });
    }
    void DisableClearOnce() { Guard("DisableClearOnce", [&] { FDoc.DisableClearOnce(); }); }

signals:
    // Emitted only through the connection to TAutomationServer::UICommandRaised made in Start.
    void OnUICommand(int code, const QString& text);
};

// The third interface: loading and saving the source list as text, verbs, geometry, extent,
// closing and the host window.
class TDocumentAdaptor final : public TGuardedAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.verdanta.PaxidViewer.Document")

public:
    using TGuardedAdaptor::TGuardedAdaptor;

public slots:
    void Load(const QString& Text) { Guard("Load", [&] { FDoc.Load(Text); }); }
    QString Save() { return Guard("Save", [&] { return FDoc.Save(); }); }
    void LoadFile(const QString& Filename) { Guard("LoadFile", [&] { FDoc.LoadFile(Filename); }); }
    int DoVerb(int Verb) { return Guard("DoVerb", [&] { return FDoc.DoVerb(Verb); }); }
    void SetObjectRects(int Left, int Top, int Right, int Bottom) {
        Guard("SetObjectRects", [&] { FDoc.SetObjectRects(Left, Top, Right, Bottom); });
    }
    // The width becomes the return value and the height the single output argument.
    int GetExtent(int& Height) {
        return Guard("GetExtent", [&] {
            int width = 0;
            FDoc.GetExtent(width, Height);
            return width;
        });
    }
    void Close(uint SaveOption) { Guard("Close", [&] { FDoc.Close(SaveOption); }); }
    void SetHostWindow(qulonglong WindowId) { Guard("SetHostWindow", [&] { FDoc.SetHostWindow(WindowId); }); }
};

// ---- the server ------------------------------------------------------------------------

namespace {

// The UI command codes: groups 1 to 7 of the main window and 257 of the image view.
bool KnownCode(int code) {
    // The shift is done on the unsigned value, so a negative code lands in a large group and is
    // rejected; without that cast the sign would be extended. Example: 0x00010005 is group 1,
    // index 5, and known; 0x0101000A is group 257, index 10, and known; 0 is group 0, index 0, and
    // also known.
    const int group = static_cast<int>(static_cast<unsigned>(code) >> 16);
    const int index = code & 0xFFFF;
    switch (group) {
        case 0: return index == 0;
        case 1: return index >= 1 && index <= 13;
        case 2: return index >= 1 && index <= 4;
        case 3: return index >= 1 && index <= 14;
        case 4: return index >= 1 && index <= 5;
        case 5: return index >= 1 && index <= 2;
        case 6: return index >= 1 && index <= 2;
        case 7: return index >= 1 && index <= 7;
        case 257: return index >= 1 && index <= 22;
        default: return false;
    }
}

}  // namespace

// The public entry point to the code check that UICommand uses.
bool IsKnownUICommand(int code) { return KnownCode(code); }

TAutomationServer::TAutomationServer(QObject* parent) : QObject(parent) {
    // By default the last client leaving ends the event loop with exit code 0; the hook can be
    // replaced.
    OnLastClientGone = [] { QCoreApplication::exit(0); };
}

// Stopping here unregisters the object and name before the server's members go away.
TAutomationServer::~TAutomationServer() { Stop(); }

bool TAutomationServer::Start(TPaxidVW3& controller, TfMain* window, bool automationMode,
                              const QDBusConnection& connection) {
    WriteLog("TAutomationServer", "Start BEGIN");
    // Stops a previous start first, so Start can be called again.
    Stop();
    FConnection = connection;
    FAutomationMode = automationMode;
    if (!FConnection.isConnected()) {
        WriteLog("TAutomationServer", "Start no session bus: " + FConnection.lastError().message().toStdString());
        return false;
    }
    // The adaptors' members are read from their meta-objects when exported:
    // a member whose argument type is not yet known to the meta-type system
    // is left out without an error (RegisterCallback takes an object path).
    qRegisterMetaType<QDBusObjectPath>();
    // The document is created before registering, and its adaptors with it, because ExportAdaptors
    // exports only the adaptors that already exist at registration.
    FDocument = new TOLEDoc(controller, window, this);
    new TPaxidViewerAdaptor(FDocument, *this);
    new TDocumentAdaptor(FDocument, *this);
    auto* second = new TPaxidViewer2Adaptor(FDocument, *this);
    connect(this, &TAutomationServer::UICommandRaised, second, &TPaxidViewer2Adaptor::OnUICommand);
    if (!FConnection.registerObject(kAutomationPath, FDocument, QDBusConnection::ExportAdaptors)) {
        WriteLog("TAutomationServer", "Start cannot export " + std::string(kAutomationPath));
        // Deleting the document also deletes the three adaptors, which are its children. FStarted
        // is still false, so Stop will not undo anything.
        delete FDocument;
        FDocument = nullptr;
        return false;
    }
    FStarted = true;
    // Owning the name is not required: if another viewer holds it, Start still succeeds and this
    // object is reachable only under the connection's unique name. DontQueueService keeps the name
    // from passing to this process later.
    const auto reply = FConnection.interface()->registerService(
        kAutomationService, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    FOwnsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    WriteLog("TAutomationServer", std::string("Start service name ") + (FOwnsName ? "owned" : "held by another viewer"));

    // Watches the unique names that NoteClient adds and calls ClientGone when one leaves the bus.
    FWatcher = new QDBusServiceWatcher(this);
    FWatcher->setConnection(FConnection);
    FWatcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TAutomationServer::ClientGone);

    if (window != nullptr && window->ImageView() != nullptr) {
        // The lambda captures this; Stop clears the hook before the server goes away.
        window->ImageView()->FOnUICommand = [this](int code, const std::string& text) {
            UICommand(code, QString::fromStdString(text));
        };
    }
    if (FAutomationMode) {
        // Started by hand or by a client that left before its call arrived.
        QTimer::singleShot(FirstClientTimeout, this, [this] {
            if (!FHadClient) {
                WriteLog("TAutomationServer", "no client came; ending");
                EndIfNoClients();
            }
        });
    }
    WriteLog("TAutomationServer", "Start END");
    return true;
}

// Clears the image-view hook first so that no UI command reaches a half-dismantled server. The
// service name is released only if it was owned. Deleting the document frees the adaptors.
// FHadClient is not reset.
void TAutomationServer::Stop() {
    if (!FStarted) {
        return;
    }
    FStarted = false;
    if (FDocument != nullptr && FDocument->Window() != nullptr && FDocument->Window()->ImageView() != nullptr) {
        FDocument->Window()->ImageView()->FOnUICommand = nullptr;
    }
    FConnection.unregisterObject(kAutomationPath);
    if (FOwnsName) {
        FConnection.interface()->unregisterService(kAutomationService);
        FOwnsName = false;
    }
    delete FWatcher;
    FWatcher = nullptr;
    delete FDocument;
    FDocument = nullptr;
    FClients.clear();
    FCallbackBus.clear();
    FCallbackPath.clear();
}

// The name is the sender's unique bus name. Empty names, names already known, and calls made while
// no watcher exists (before Start or after Stop) are ignored. Setting FHadClient stops the
// first-client timer from ending the process.
void TAutomationServer::NoteClient(const QString& uniqueName) {
    if (uniqueName.isEmpty() || FClients.contains(uniqueName) || FWatcher == nullptr) {
        return;
    }
    FClients.insert(uniqueName);
    FHadClient = true;
    FWatcher->addWatchedService(uniqueName);
    WriteLog("TAutomationServer", "client " + uniqueName.toStdString());
}

// Clears the callback if it belonged to the departing name. The ending check runs only when that
// name was a recorded client.
void TAutomationServer::ClientGone(const QString& name) {
    if (FWatcher != nullptr) {
        FWatcher->removeWatchedService(name);
    }
    if (name == FCallbackBus) {
        WriteLog("TAutomationServer", "callback client gone: " + name.toStdString());
        FCallbackBus.clear();
        FCallbackPath.clear();
    }
    if (FClients.remove(name)) {
        WriteLog("TAutomationServer", "client gone: " + name.toStdString());
        EndIfNoClients();
    }
}

// Acts only in automation mode. It is deferred by a zero timer so that the current call can return
// and send its reply first. The condition is checked again when the timer fires, in case a new
// client arrived in the meantime.
void TAutomationServer::EndIfNoClients() {
    if (FAutomationMode && FClients.isEmpty() && OnLastClientGone) {
        WriteLog("TAutomationServer", "last client gone; ending");
        // Leave the current call first.
        QTimer::singleShot(0, this, [this] {
            if (FClients.isEmpty() && OnLastClientGone) {
                OnLastClientGone();
            }
        });
    }
}

// Holds one callback at a time: the old one is dropped first, even when the new one is then
// rejected. An empty bus name simply unregisters and returns 0. A name that no one owns, or a path
// not starting with '/', returns kENoInterface.
std::int32_t TAutomationServer::RegisterCallback(const QString& busName, const QString& objectPath) {
    constexpr std::int32_t kENoInterface = static_cast<std::int32_t>(0x80004002u);
    FCallbackBus.clear();
    FCallbackPath.clear();
    if (busName.isEmpty()) {
        return 0;
    }
    // Asking the bus (never the client, which may be waiting for this reply).
    const auto owned = FConnection.interface()->isServiceRegistered(busName);
    if (!owned.isValid() || !owned.value() || !QDBusObjectPath(objectPath).path().startsWith('/')) {
        return kENoInterface;
    }
    // The unique owner is stored so that it matches the name ClientGone receives. Example: a
    // well-known name owned by ":1.42" is stored as ":1.42". If the owner lookup fails, the given
    // name is kept.
    const auto owner = FConnection.interface()->serviceOwner(busName);
    FCallbackBus = owner.isValid() ? owner.value() : busName;
    FCallbackPath = objectPath;
    // The callback owner also counts as a client, so its leaving can end the process.
    NoteClient(FCallbackBus);
    WriteLog("TAutomationServer", "RegisterCallback " + FCallbackBus.toStdString() + " " + objectPath.toStdString());
    return 0;
}

// Unknown codes are logged and dropped before the started check. The signal goes out even when no
// callback is registered.
void TAutomationServer::UICommand(int code, const QString& text) {
    if (!KnownCode(code)) {
        WriteLog("TAutomationServer", "UICommand unknown code " + std::to_string(code) + " dropped");
        return;
    }
    if (!FStarted) {
        return;
    }
    emit UICommandRaised(code, text);
    if (FCallbackBus.isEmpty()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(FCallbackBus, FCallbackPath, kCallbackInterface, "OnUICommand");
    call << code << text;
    // Keeps the bus from starting a service for a callback name whose owner has gone.
    call.setAutoStartService(false);
    // Never waited for: the reply or the time-out arrives as an event.
    auto* watcher = new QDBusPendingCallWatcher(FConnection.asyncCall(call, CallbackTimeout), this);
    // Failures are only logged; each watcher deletes itself once its call has finished.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            WriteLog("TAutomationServer", "OnUICommand callback failed: " + finished->error().message().toStdString());
        }
        finished->deleteLater();
    });
}

}  // namespace paxid

#include "pAutomation.moc"
