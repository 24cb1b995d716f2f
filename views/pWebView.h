#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace paxid {

class TOfficeConverter;
class TOfficeJob;
struct TOfficeResult;
class TWebRequestGuard;

// The frame for web pages, XML documents, PDF files and office documents, on
// Qt WebEngine. Documents open with scripts off and may load only files of
// their own folder, nothing from the network (TWebRequestGuard); nothing is
// cached and no history is kept. PDF files show in the engine's PDF viewer;
// office documents are converted to PDF by LibreOffice on a thread of their
// own and then shown as PDF. The engine starts with the first page, not with
// the frame. The engine's page process and LibreOffice run in processes of
// their own: when one of them dies, the frame says so and goes on. Main
// thread only.
class TWebView : public QWidget {
    Q_OBJECT

public:
    enum class TState {
        Empty,       // nothing shown
        Loading,     // the engine loads the page
        Converting,  // LibreOffice converts an office document
        Shown,       // the page is shown
        Message,     // the frame shows why the page cannot be shown
    };

    explicit TWebView(QWidget* parent = nullptr);
    ~TWebView() override;

    // Shows location (a local file or an address); an empty location empties
    // the view. False when the browser failed to take the location.
    bool Navigate(const std::string& location);
    // Shows an office document: converted to PDF by LibreOffice (or taken
    // from the conversions of this document), else a message that offers the
    // desktop's application.
    bool NavigateOffice(const std::string& fileName);
    // The conversions of the closed document are removed.
    void ClearOfficeCache();

    // The browser's print with its print dialog; failures are logged only.
    void Print();
    // Writes the page shown as PDF to fileName (a PDF file or a converted
    // office document is copied as it is); done(true) on the main thread once
    // the file is complete, done(false) when there is nothing to print or the
    // engine failed.
    void PrintToPdf(const std::string& fileName, std::function<void(bool ok)> done);

    // The browser's zoom, kept from page to page (also Ctrl+wheel, Ctrl++, Ctrl+-, Ctrl+0).
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    double ZoomFactor() const { return FZoomFactor; }

    const std::string& Location() const { return FLocation; }
    TState State() const { return FState; }
    // The text of the message page (Message and Converting states).
    QString MessageText() const;
    // The PDF shown: the PDF file itself or an office document's conversion; empty otherwise.
    const std::string& ShownPdf() const { return FShownPdf; }
    // Null until the first page.
    QWebEngineView* Browser() const { return FBrowser; }
    TWebRequestGuard* RequestGuard() const { return FGuard; }
    TOfficeConverter& OfficeConverter();

    // The page is shown, or its message: once per Navigate.
    std::function<void()> OnPageShown;
    // "Open with the desktop's application" of the message page; xdg-open when not set.
    std::function<void(const std::string& fileName)> OnOpenWithDesktop;

private:
    void EnsureBrowser();
    void Load(const QUrl& url, const std::string& pdf);
    void ShowMessage(const QString& text, bool offerDesktop);
    void PageLoaded(bool ok);
    void WaitForPdfPaint(unsigned generation, int attempt);
    void OfficeConverted(unsigned generation, const std::string& fileName, const TOfficeResult& result);
    void RendererDied(int status, int exitCode);
    void ReportShown();
    void ApplyZoom();
    void OpenWithDesktop();

    QToolBar* FToolBar = nullptr;
    QStackedWidget* FStack = nullptr;
    QWidget* FMessagePage = nullptr;
    QLabel* FMessage = nullptr;
    QPushButton* FOpenWithDesktop = nullptr;
    TWebRequestGuard* FGuard = nullptr;
    QWebEngineProfile* FProfile = nullptr;
    QWebEnginePage* FPage = nullptr;
    QWebEngineView* FBrowser = nullptr;

    std::unique_ptr<TOfficeConverter> FConverter;
    std::unique_ptr<TOfficeJob> FJob;

    std::string FLocation;
    std::string FShownPdf;
    std::string FDesktopFile;  // what the message page's button opens
    TState FState = TState::Empty;
    unsigned FGeneration = 0;  // counts navigations; late answers of older ones are dropped
    bool FShownReported = true;
    double FZoomFactor = 1.0;
};

}  // namespace paxid
