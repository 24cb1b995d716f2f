/*
 * Shows documents in a QWebEngineView that is created on first use, or a message page, both held
 * in one stacked widget. Navigate, NavigateOffice and Load move FState through Empty, Converting,
 * Loading, Shown and Message. FGeneration grows on each navigation and on a renderer crash, and
 * queued work (office conversions, PDF paint polls) compares the generation it saved, so answers
 * for a page the view has left are dropped. ReportShown fires OnPageShown once per navigation. The
 * zoom factor belongs to the view and is applied again after each load. Printing works only in the
 * Shown state.
 */
#include "views/pWebView.h"

#include "foundation/pLog.h"
#include "platform/office/OfficeConverter.h"
#include "views/pViewIcons.h"
#include "views/pWebEngine.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <exception>

namespace paxid {

namespace {

constexpr const char* kLogName = "TWebView";
// Each step multiplies or divides by 1.25: 1.0, then 1.25, then 1.5625.
constexpr double kZoomStep = 1.25;
constexpr double kSmallestZoom = 0.25;  // the engine's own limits
constexpr double kLargestZoom = 5.0;

// Only the file's name, for messages.
QString FileNameOf(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// Tests the first five bytes for the PDF signature; an unreadable or shorter file gives false.
bool IsPdfFile(const std::string& fileName) {
    QFile file(QString::fromStdString(fileName));
    return file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
}

}  // namespace

TWebView::TWebView(QWidget* parent) : QWidget(parent) {
    setObjectName("WebView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FToolBar = new QToolBar(this);
    FToolBar->setObjectName("ToolBar");
    FToolBar->setIconSize(QSize(16, 16));
    // Shows the icon alone when the theme has one, and the text alone otherwise. Visibility is set
    // on the action that addWidget returns, because a tool bar shows or hides its widgets through
    // their actions.
    const auto button = [this](const char* name, const char* caption, std::initializer_list<const char*> icons,
                               bool visible) {
        auto* result = new QToolButton(FToolBar);
        result->setObjectName(name);
        result->setText(caption);
        result->setToolTip(caption);
        result->setIcon(ViewIcon(icons));
        result->setToolButtonStyle(result->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        FToolBar->addWidget(result)->setVisible(visible);
        return result;
    };
    // The zoom buttons stay hidden: the browser zooms with Ctrl+wheel and Ctrl++/-/0.
    auto* tbZoomIn = button("tbZoomIn", "Zoom in", {"zoom-in-symbolic", "zoom-in"}, false);
    auto* tbZoomOut = button("tbZoomOut", "Zoom out", {"zoom-out-symbolic", "zoom-out"}, false);
    button("tbZoomWidth", "Fit width", {"zoom-fit-width", "zoom-fit-best"}, false);
    button("tbZoomAll", "Fit page", {"zoom-fit-best-symbolic", "zoom-fit-best"}, false);
    auto* tbZoom11 = button("tbZoom11", "Actual size", {"zoom-original-symbolic", "zoom-original"}, false);
    button("ToolButton1", "", {}, false);
    FToolBar->addSeparator()->setVisible(false);
    auto* tbPrint = button("ToolButton3", "tbPrint", {"document-print-symbolic", "document-print"}, true);
    layout->addWidget(FToolBar);

    // A sunken panel with 5-pixel margins around the stack of the message page and the browser.
    auto* panel = new QFrame(this);
    panel->setObjectName("pWebView");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(5, 5, 5, 5);
    FStack = new QStackedWidget(panel);
    panelLayout->addWidget(FStack);
    layout->addWidget(panel, 1);

    // A centred label with selectable text. The desktop button stays hidden until ShowMessage
    // offers it.
    FMessagePage = new QWidget(FStack);
    FMessagePage->setObjectName("pWebMessage");
    auto* messageLayout = new QVBoxLayout(FMessagePage);
    messageLayout->addStretch();
    FMessage = new QLabel(FMessagePage);
    FMessage->setObjectName("lblWebMessage");
    FMessage->setAlignment(Qt::AlignCenter);
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(FMessage);
    FOpenWithDesktop = new QPushButton("Open with the desktop's application", FMessagePage);
    FOpenWithDesktop->setObjectName("btnOpenWithDesktop");
    FOpenWithDesktop->hide();
    messageLayout->addWidget(FOpenWithDesktop, 0, Qt::AlignHCenter);
    messageLayout->addStretch();
    FStack->addWidget(FMessagePage);

    connect(tbZoomIn, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(tbZoomOut, &QToolButton::clicked, this, [this] { ZoomOut(); });
    connect(tbZoom11, &QToolButton::clicked, this, [this] { ZoomReset(); });
    connect(tbPrint, &QToolButton::clicked, this, [this] { Print(); });
    connect(FOpenWithDesktop, &QPushButton::clicked, this, [this] { OpenWithDesktop(); });
    const auto shortcut = [this](const QKeySequence& keys, void (TWebView::*action)()) {
        auto* result = new QShortcut(keys, this);
        // The shortcuts act while the focus is in the view or in any child, the browser included.
        result->setContext(Qt::WidgetWithChildrenShortcut);
        connect(result, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence::ZoomIn, &TWebView::ZoomIn);
    // Ctrl+= as a second zoom-in key, for keyboards where + needs Shift.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &TWebView::ZoomIn);
    shortcut(QKeySequence::ZoomOut, &TWebView::ZoomOut);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &TWebView::ZoomReset);
}

// FPage is a child of FBrowser and is deleted with it, so its pointer is only cleared. The guard
// goes last, after the profile that uses it.
TWebView::~TWebView() {
    // LibreOffice first (the job waits for it), then the engine's objects in
    // the order it wants them: pages before their profile.
    FJob.reset();
    delete FBrowser;
    FBrowser = nullptr;
    FPage = nullptr;
    delete FProfile;
    FProfile = nullptr;
    delete FGuard;
    FGuard = nullptr;
}

// Created on the first office document and kept for the view's lifetime, cache included.
TOfficeConverter& TWebView::OfficeConverter() {
    if (!FConverter) {
        FConverter = std::make_unique<TOfficeConverter>();
    }
    return *FConverter;
}

QString TWebView::MessageText() const { return FMessage->text(); }

// Creates the guard, the profile, the view and the page once. Each later call returns at once.
void TWebView::EnsureBrowser() {
    if (FBrowser != nullptr) {
        return;
    }
    WriteLog(kLogName, "starting the web engine");
    FGuard = new TWebRequestGuard(this);
    FProfile = CreateDocumentProfile(FGuard, this);
    FBrowser = new QWebEngineView(FStack);
    FBrowser->setObjectName("WebBrowser");
    FPage = new QWebEnginePage(FProfile, FBrowser);
    QWebEngineSettings* settings = FPage->settings();
    // Plugins and the built-in PDF viewer let PDF files show inside the page.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    // Local files reach other files only through the guard, which keeps them to their folder.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    // Failed loads show the engine's own error page, which PageLoaded counts as shown.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    FBrowser->setPage(FPage);
    FBrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FBrowser, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Copying only: no back, reload, save or view-source.
        QMenu menu(this);
        menu.addAction(FPage->action(QWebEnginePage::Copy));
        menu.addAction(FPage->action(QWebEnginePage::SelectAll));
        menu.exec(FBrowser->mapToGlobal(at));
    });
    FStack->addWidget(FBrowser);
    // The start of a load is ignored. When a load ends, history is cleared and the zoom is applied
    // again. PageLoaded runs only for the URL that Load requested, and only while the state is
    // still Loading, so later link navigations do not report again.
    connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            return;
        }
        // Every finished navigation, clicked links included, leaves no history.
        FPage->history()->clear();
        ApplyZoom();
        if (FState == TState::Loading && info.url().matches(FPage->requestedUrl(), QUrl::NormalizePathSegments)) {
            PageLoaded(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        }
    });
    // A crash of the page process replaces the page with a message.
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RendererDied(static_cast<int>(status), exitCode);
            });
}

// Resets the per-navigation state; the new generation voids queued answers for the previous page.
// An empty location shows an empty message page. A location containing "://" is loaded as a URL; a
// file: URL then counts as a local document in Load. Anything else must name an existing file.
// Returns false only when an exception is thrown.
bool TWebView::Navigate(const std::string& location) {
    FToolBar->setVisible(true);
    FJob.reset();  // a conversion for the page before is no longer wanted
    ++FGeneration;
    FLocation = location;
    FShownPdf.clear();
    FDesktopFile.clear();
    FShownReported = false;
    try {
        if (location.empty()) {
            FState = TState::Empty;
            FShownReported = true;
            FMessage->clear();
            FOpenWithDesktop->hide();
            FStack->setCurrentWidget(FMessagePage);
            // The page is emptied only when the browser already exists, so clearing the view never
            // starts the engine. The guard's empty document still lets about:blank through.
            if (FPage != nullptr) {
                FGuard->SetDocument(QUrl());
                FPage->setUrl(QUrl("about:blank"));
            }
            return true;
        }
        const QString text = QString::fromStdString(location);
        if (location.find("://") != std::string::npos) {
            Load(QUrl(text), std::string());
            return true;
        }
        const QFileInfo file(text);
        if (!file.isFile()) {
            ShowMessage("The file cannot be found:\n" + file.fileName(), false);
            return true;
        }
        // The path is passed on only for PDF files; it drives the paint wait and PrintToPdf's
        // copy.
        Load(QUrl::fromLocalFile(file.absoluteFilePath()), IsPdfFile(location) ? location : std::string());
        return true;
    } catch (const std::exception& error) {
        WriteLog(kLogName, "Navigate " + location + ": " + error.what());
        return false;
    }
}

// Navigate("") stops any earlier job, bumps the generation and empties the view. It also marks the
// page as reported, so the flag is reset here for the message or the page that follows.
bool TWebView::NavigateOffice(const std::string& fileName) {
    if (!Navigate(std::string())) {
        return false;
    }
    FLocation = fileName;
    FShownReported = false;
    if (!QFileInfo(QString::fromStdString(fileName)).isFile()) {
        ShowMessage("The file cannot be found:\n" + FileNameOf(fileName), false);
        return true;
    }
    TOfficeConverter& converter = OfficeConverter();
    // A PDF from an earlier conversion of this file is loaded directly.
    if (const std::string cached = converter.Cached(fileName); !cached.empty()) {
        Load(QUrl::fromLocalFile(QString::fromStdString(cached)), cached);
        return true;
    }
    if (!converter.Available()) {
        FDesktopFile = fileName;
        ShowMessage("LibreOffice is not installed, so office documents cannot be shown here.\n" + FileNameOf(fileName),
                    true);
        return true;
    }
    // The engine starts while LibreOffice converts.
    EnsureBrowser();
    FState = TState::Converting;
    FMessage->setText("Converting " + FileNameOf(fileName) + " to PDF with LibreOffice\u2026");
    FOpenWithDesktop->hide();
    FStack->setCurrentWidget(FMessagePage);
    // The generation at the job's start; OfficeConverted drops the answer when the view has moved
    // on since then.
    const unsigned generation = FGeneration;
    FJob = std::make_unique<TOfficeJob>(converter, fileName, [this, generation, fileName](const TOfficeResult& result) {
        // On the job's thread: the answer goes to the main thread, and is
        // dropped there when the view has moved on (or is gone).
        QMetaObject::invokeMethod(
            this, [this, generation, fileName, result] { OfficeConverted(generation, fileName, result); },
            Qt::QueuedConnection);
    });
    return true;
}

void TWebView::ClearOfficeCache() {
    if (FConverter) {
        FConverter->ClearCache();
    }
}

// The guard learns the new document before setUrl, so the first request is judged against it. The
// browser page is shown at once, and the load then runs in it.
void TWebView::Load(const QUrl& url, const std::string& pdf) {
    EnsureBrowser();
    FGuard->SetDocument(url);
    // Documents (local files) never run scripts; a page opened by address runs
    // its own, held to its origin by the guard.
    const bool document = url.isLocalFile();
    FPage->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !document);
    FPage->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, !document);
    FShownPdf = pdf;
    FState = TState::Loading;
    FOpenWithDesktop->hide();
    FStack->setCurrentWidget(FBrowser);
    FPage->setUrl(url);
}

// The state becomes Shown even after a failure, so the error page can be printed. A loaded PDF
// waits for the viewer to paint before it reports; every other page reports now.
void TWebView::PageLoaded(bool ok) {
    if (!ok) {
        // The browser shows its own error page.
        WriteLog(kLogName, "the page failed to load: " + FLocation);
    }
    FState = TState::Shown;
    if (ok && !FShownPdf.empty()) {
        // The PDF viewer draws its pages after the load has finished.
        WaitForPdfPaint(FGeneration, 0);
        return;
    }
    ReportShown();
}

// A PDF page counts as shown once the viewer has drawn paper on its dark
// frame: a tenth of the view near white and some of it dark (its tool bar
// and background). A blank view (all white, before the viewer has drawn) or
// the sidebar's thumbnails alone do not count for the first two seconds;
// after them any paper does (pages small in the view). Polled, 5 s at most.
void TWebView::WaitForPdfPaint(unsigned generation, int attempt) {
    // A poll stops when the view has moved to another navigation or out of the Shown state.
    if (generation != FGeneration || FState != TState::Shown) {
        return;
    }
    constexpr int kAttempts = 100;       // 5 s at most
    constexpr int kPatientAttempts = 40;  // after 2 s any drawn paper counts (small or dark pages)
    // A grayscale picture at a quarter of the view's size keeps the count cheap.
    const QImage picture =
        FBrowser->grab().toImage().scaled(FBrowser->size() / 4).convertToFormat(QImage::Format_Grayscale8);
    qint64 paper = 0;
    qint64 dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            paper += row[x] > 235 ? 1 : 0;
            dark += row[x] < 100 ? 1 : 0;
        }
    }
    const qint64 all = qint64(picture.width()) * picture.height();
    // For example, a 100×80 picture has 8000 pixels. It needs at least 267 dark pixels, and 800
    // near-white ones at first; from attempt 40 on, 40 near-white pixels are enough.
    const bool drawn = dark * 30 >= all && (paper * 10 >= all || (attempt >= kPatientAttempts && paper * 200 >= all));
    // At most 100 polls 50 ms apart; after the last one the page is reported anyway.
    if (drawn || attempt >= kAttempts) {
        ReportShown();
        return;
    }
    QTimer::singleShot(50, this, [this, generation, attempt] { WaitForPdfPaint(generation, attempt + 1); });
}

// Answers from an older generation, and cancelled jobs, are ignored. A converted file is loaded as
// a PDF. Any other result shows the converter's message and offers the desktop's application.
void TWebView::OfficeConverted(unsigned generation, const std::string& fileName, const TOfficeResult& result) {
    if (generation != FGeneration || result.Status == TOfficeStatus::Cancelled) {
        return;
    }
    if (result.Status == TOfficeStatus::Converted) {
        Load(QUrl::fromLocalFile(QString::fromStdString(result.PdfFile)), result.PdfFile);
        return;
    }
    FDesktopFile = fileName;
    ShowMessage(QString::fromStdString(result.Message) + "\n" + FileNameOf(fileName), true);
}

// A normal end of the process is ignored. The new generation stops a pending PDF paint poll.
// FShownReported is cleared so that the message itself is reported.
void TWebView::RendererDied(int status, int exitCode) {
    if (status == QWebEnginePage::NormalTerminationStatus) {
        return;
    }
    const char* how = status == QWebEnginePage::CrashedTerminationStatus ? "crashed"
                      : status == QWebEnginePage::KilledTerminationStatus ? "was killed"
                                                                          : "stopped abnormally";
    WriteLog(kLogName, std::string("the web engine's page process ") + how + ", exit code " +
                           std::to_string(exitCode) + ": " + FLocation);
    ++FGeneration;  // whatever that process still had to say is void
    FShownPdf.clear();
    FShownReported = false;
    ShowMessage(QString("The page cannot be shown: the web engine's page process %1 (exit code %2).\n%3")
                    .arg(how)
                    .arg(exitCode)
                    .arg(FileNameOf(FLocation)),
                false);
}

// Logs the text, switches to the message page and reports it as shown. offerDesktop shows the
// button, which acts only when FDesktopFile is set.
void TWebView::ShowMessage(const QString& text, bool offerDesktop) {
    WriteLog(kLogName, "message: " + text.toStdString());
    FState = TState::Message;
    FMessage->setText(text);
    FOpenWithDesktop->setVisible(offerDesktop);
    FStack->setCurrentWidget(FMessagePage);
    ReportShown();
}

// Reports once per navigation. The zero-delay timer runs the callback after the events already
// queued.
void TWebView::ReportShown() {
    if (FShownReported) {
        return;
    }
    FShownReported = true;
    // After the paint that shows it.
    QTimer::singleShot(0, this, [this] {
        if (OnPageShown) {
            OnPageShown();
        }
    });
}

// Acts only for a file that a message offered. OnOpenWithDesktop, when set, replaces the desktop
// launcher. A failed launch is added to the message.
void TWebView::OpenWithDesktop() {
    if (FDesktopFile.empty()) {
        return;
    }
    if (OnOpenWithDesktop) {
        OnOpenWithDesktop(FDesktopFile);
    } else if (!OpenWithDesktopApplication(FDesktopFile)) {
        FMessage->setText(FMessage->text() + "\nThe desktop's application cannot be started (xdg-open).");
    }
}

void TWebView::ApplyZoom() {
    // The factor is set only when it differs from the page's current one.
    if (FPage != nullptr && FPage->zoomFactor() != FZoomFactor) {
        FPage->setZoomFactor(FZoomFactor);
    }
}

void TWebView::ZoomIn() {
    FZoomFactor = std::min(kLargestZoom, FZoomFactor * kZoomStep);
    ApplyZoom();
}

void TWebView::ZoomOut() {
    FZoomFactor = std::max(kSmallestZoom, FZoomFactor / kZoomStep);
    ApplyZoom();
}

void TWebView::ZoomReset() {
    FZoomFactor = 1.0;
    ApplyZoom();
}

// QWebEngineView::print returns before printing ends, so the printer is shared with the handler
// and lives until printFinished arrives. The connection then removes itself after its one call.
void TWebView::Print() {
    if (FPage == nullptr || FState != TState::Shown) {
        return;
    }
    try {
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dialog(printer.get(), this);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(FBrowser, &QWebEngineView::printFinished, this, [printer, connection](bool ok) {
            if (!ok) {
                WriteLog(kLogName, "printing failed");
            }
            QObject::disconnect(*connection);
        });
        FBrowser->print(printer.get());
    } catch (const std::exception& error) {
        WriteLog(kLogName, std::string("Print: ") + error.what());
    }
}

// done is always called on the main thread, never from inside this call. The early answers go
// through a zero-delay timer, and the engine path answers from pdfPrintingFinished.
void TWebView::PrintToPdf(const std::string& fileName, std::function<void(bool ok)> done) {
    const auto answer = [this, done](bool ok) {
        QTimer::singleShot(0, this, [done, ok] {
            if (done) {
                done(ok);
            }
        });
    };
    if (FPage == nullptr || FState != TState::Shown) {
        answer(false);
        return;
    }
    const QString target = QString::fromStdString(fileName);
    if (!FShownPdf.empty()) {
        // A PDF is printed as it is, not as the viewer's picture of it.
        QFile::remove(target);
        answer(QFile::copy(QString::fromStdString(FShownPdf), target));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(FPage, &QWebEnginePage::pdfPrintingFinished, this,
                          [target, done, connection](const QString& filePath, bool ok) {
                              // Other printToPdf jobs of this page send the same signal; only the
                              // one for this target is taken.
                              if (filePath != target) {
                                  return;
                              }
                              QObject::disconnect(*connection);
                              if (!ok) {
                                  WriteLog(kLogName, "printing to PDF failed: " + filePath.toStdString());
                              }
                              if (done) {
                                  done(ok);
                              }
                          });
    // A4 portrait with 10 mm margins on every side.
    FPage->printToPdf(target, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                          QPageLayout::Millimeter));
}

}  // namespace paxid
