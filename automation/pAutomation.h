#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QDBusServiceWatcher;
class QWindow;

namespace paxid {

class TPaxidVW3;
class TfMain;
class TImageView;

// Names of the automation service.
inline constexpr const char* kAutomationService = "org.verdanta.PaxidViewer";
inline constexpr const char* kAutomationPath = "/PaxidViewer";
inline constexpr const char* kAutomationInterface = "org.verdanta.PaxidViewer";
inline constexpr const char* kAutomationInterface2 = "org.verdanta.PaxidViewer2";
inline constexpr const char* kCallbackInterface = "org.verdanta.PaxidViewerCB";
inline constexpr const char* kDocumentInterface = "org.verdanta.PaxidViewer.Document";
// Errors are named "org.verdanta.PaxidViewer.Error." + the result's name.
inline constexpr const char* kErrorPrefix = "org.verdanta.PaxidViewer.Error.";

// A member's failure: the result's name (E_FAIL, E_INVALIDARG, ...) and the
// message the client receives.
class TAutomationError : public std::runtime_error {
public:
    TAutomationError(std::string resultName, const std::string& message)
        : std::runtime_error(message), ResultName(std::move(resultName)) {}
    std::string ResultName;
};

// The automation object: every member of the two automation interfaces over
// the one controller of the process (and the main window where a member
// needs it). Members run on the main thread between events; none waits for a
// client. Exported on the bus by TAutomationServer, which also holds the
// context of the call being served (the bus gives it to the adaptors' parent).
class TOLEDoc final : public QObject, public QDBusContext {
    Q_OBJECT

public:
    TOLEDoc(TPaxidVW3& controller, TfMain* window, QObject* parent = nullptr);
    ~TOLEDoc() override;

    // IPaxidViewer
    void GetVersionInfo(QString& objName, QString& moduleFilename, QString& verStr, int& buildNum);
    int Status();
    void LoadFromDir(const QString& dir);
    void LoadFromFile(const QString& fileName);
    void LoadFromScanner();
    void LoadFileList();
    void GoToFirstPage();
    void GoToLastPage();
    void GoToPage(int pageNo);
    void GoToPrevPage();
    void GoToNextPage();
    void Clear();
    void Print();
    void PrintCurrentPage();
    void SaveFileTiff(const QString& fileName);
    void SaveFilePaxidCAB(const QString& fileName);
    void ToggleFullScreen();
    void SelectScanner();
    void GetImageRegion(int& left, int& top, int& width, int& height);
    void GetCurrentPageInfo(QString& fileName, int& pageNo);
    void Info();
    int IEAddToPaxid(const QString& url);
    void IESavePaxid();
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    void Stop();

    // IPaxidViewer2 (zones and OCR answer as without an image page until the
    // image view offers them).
    quint32 ZoneCreate(int x1, int y1, int x2, int y2, quint32 color);
    void ZoneDestroy(quint32 handle);
    int ZoneCount();
    void ZoneRect(int index, int& left, int& top, int& right, int& bottom);
    QString ZoneOCR(int index);
    void ZonesClear();
    void ZonesCreateOCRSeg(int left, int top, int width, int height, quint32 color);
    void ZonesCreateOCRSegAll(quint32 color);
    QString OCR(int left, int top, int width, int height, bool autoSeg);
    // The permission flags, by name ("UIOpenEnabled", ...); nullptr when unknown.
    bool* Permission(const char* name) const;
    void DisableClearOnce();

    // The document interface of embedding hosts. The persistent text names
    // each source of the document once, one per line (CR LF).
    void Load(const QString& text);
    QString Save();
    void LoadFile(const QString& fileName);
    // OLE verb numbers: 0, -1, -2, -4, -5 show the window, -3 hides it; the
    // result is S_OK or OLEOBJ_S_INVALIDVERB.
    int DoVerb(int verb);
    // Window bounds in screen pixels (left, top, right, bottom); inside a
    // host, in the host window's pixels.
    void SetObjectRects(int left, int top, int right, int bottom);
    // On X11: the main window becomes a child of the host's window (its X
    // window id); 0 takes it out of the host again, as Close does.
    void SetHostWindow(quint64 windowId);
    // The window's client size in hundredths of a millimetre.
    void GetExtent(int& width, int& height);
    void Close(quint32 saveOption);

    // The window, when there is one.
    TfMain* Window() const;
    // For the name "_IE.Paxid" in the temporary folder.
    static std::string IEListFileName();
    // Replaces the save dialog of IESavePaxid (tests); returns "" for cancel.
    std::function<std::string()> ChooseIESaveName;

private:
    void RequireFileName(const QString& fileName) const;
    void LeaveHost();
    // The image view when it shows the current page, else nullptr.
    TImageView* ZoneView() const;

    TPaxidVW3& FController;
    QPointer<TfMain> FWindow;
    std::unique_ptr<QWindow> FHost;  // the host's window while the main window is inside it
};

// The automation service of the process on the session bus: the object
// /PaxidViewer with the interfaces org.verdanta.PaxidViewer and
// org.verdanta.PaxidViewer2 under the name org.verdanta.PaxidViewer, the
// callbacks of clients, and, in a process started for automation, the end of
// the process when its last client has gone. Main thread.
class TAutomationServer final : public QObject {
    Q_OBJECT

public:
    explicit TAutomationServer(QObject* parent = nullptr);
    ~TAutomationServer() override;

    // Exports the object on connection (the session bus by default) and asks
    // for the service name. window may be nullptr (automation mode). With
    // automationMode the process ends (OnLastClientGone) once every client
    // that called a member or registered a callback has left the bus, or when
    // no client came within the start time-out. False when the bus is not
    // reachable or the object cannot be exported (logged); the viewer runs on.
    bool Start(TPaxidVW3& controller, TfMain* window, bool automationMode,
               const QDBusConnection& connection = QDBusConnection::sessionBus());
    // Withdraws the object and the name.
    void Stop();
    // Whether this process owns the service name.
    bool OwnsServiceName() const { return FOwnsName; }

    // A notification of the user interface (an image view action): emitted as
    // the signal OnUICommand and sent to the registered callback without
    // waiting for it. Codes outside the table of UI commands are dropped.
    void UICommand(int code, const QString& text);
    // Sets or clears (empty busName) the client's callback object; S_OK, or
    // E_NOINTERFACE when no such client is on the bus (no callback then).
    std::int32_t RegisterCallback(const QString& busName, const QString& objectPath);

    // Called by the adaptors for every call: the caller is a client from then on.
    void NoteClient(const QString& uniqueName);
    int ClientCount() const { return static_cast<int>(FClients.size()); }
    TOLEDoc* Document() const { return FDocument; }
    QDBusConnection Connection() const { return FConnection; }

    // What ends an automation process; quits the event loop by default.
    std::function<void()> OnLastClientGone;
    // Milliseconds an automation process waits for its first client.
    int FirstClientTimeout = 60000;
    // Milliseconds a callback may take before it counts as failed.
    int CallbackTimeout = 5000;

signals:
    // Relayed to the adaptor's D-Bus signal.
    void UICommandRaised(int code, const QString& text);

private:
    void ClientGone(const QString& name);
    void EndIfNoClients();

    QDBusConnection FConnection{QString()};
    TOLEDoc* FDocument = nullptr;
    QDBusServiceWatcher* FWatcher = nullptr;
    QSet<QString> FClients;
    QString FCallbackBus;
    QString FCallbackPath;
    bool FAutomationMode = false;
    bool FStarted = false;
    bool FOwnsName = false;
    bool FHadClient = false;
};

// Whether code is one of the UI command codes the callback interface carries.
bool IsKnownUICommand(int code);

}  // namespace paxid
