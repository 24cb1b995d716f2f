/*
 * PrepareWebEngine sets the environment variables that Chromium reads when it starts. It runs
 * once, before the first profile. TWebRequestGuard judges each request against a folder (for
 * files) or an origin (for addresses). SetDocument sets these, and so do user navigations inside
 * Allowed. All of this state sits under one mutex shared by SetDocument, interceptRequest and
 * BlockedCount. CreateDocumentProfile prepares the engine and builds a profile that keeps nothing
 * on disk and routes its requests through the guard.
 */
#include "views/pWebEngine.h"

#include "foundation/pLog.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace paxid {

namespace {

constexpr const char* kLogName = "TWebView";

// Chromium's switches against traffic nobody asked for.
constexpr const char* kQuietSwitches[] = {
    "--disable-background-networking", "--disable-component-update", "--disable-domain-reliability",
    "--dns-prefetch-disable",          "--no-pings",                 "--disable-breakpad",
};

// A prefix test on a cleaned path. FFolder always ends in '/', so "/a/b/" does not match
// "/a/bc/x". An empty folder matches no path.
bool InsideFolder(const QString& path, const QString& folder) {
    return !folder.isEmpty() && path.startsWith(folder);
}

// Keeps only the scheme, host and port; path, query and user info are dropped. port() is -1 when
// the address names no port, and that -1 takes part in the comparisons.
QUrl OriginOf(const QUrl& url) {
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

}  // namespace

void PrepareWebEngine() {
    static std::once_flag once;
    // Chromium reads these variables once, at its start, so they must be set before the first
    // profile or page exists.
    std::call_once(once, [] {
        if (::geteuid() == 0) {
            // Chromium's sandbox refuses to start as root.
            ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
            WriteLog(kLogName, "running as root: the web engine's sandbox is switched off");
        }
        std::string flags;
        // Flags the user already set are kept, and each quiet switch is appended after them. For
        // example "--foo" becomes "--foo --disable-background-networking …".
        if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
            flags = given;
        }
        for (const char* quiet : kQuietSwitches) {
            if (flags.find(quiet) == std::string::npos) {
                flags += (flags.empty() ? "" : " ") + std::string(quiet);
            }
        }
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    });
}

void TWebRequestGuard::SetDocument(const QUrl& url) {
    const std::lock_guard<std::mutex> lock(FLock);
    if (url.isLocalFile()) {
        QString folder = QFileInfo(url.toLocalFile()).absolutePath();
        FFolder = QDir::cleanPath(folder) + '/';
        FOrigin = QUrl();
    } else {
        FFolder.clear();
        FOrigin = url.isValid() && !url.host().isEmpty() ? OriginOf(url) : QUrl();
    }
}

int TWebRequestGuard::BlockedCount() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FBlocked;
}

// The caller holds FLock. A user navigation moves the allowed folder or origin to its target, so
// later requests are judged against the new page.
bool TWebRequestGuard::Allowed(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme().toLower();
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    // Only main-frame loads that were typed or came from a link count; redirects, frames and
    // sub-resources do not.
    const bool userNavigation = mainFrame && (info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped ||
                                              info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeLink);
    // The engine's own pages and resources (the PDF viewer among them) and inline data.
    if (scheme == "chrome-extension" || scheme == "chrome" || scheme == "qrc" || scheme == "data" ||
        scheme == "blob" || scheme == "about") {
        return true;
    }
    if (scheme == "file") {
        // cleanPath resolves "..", so "/doc/../etc/x" is tested as "/etc/x".
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (InsideFolder(path, FFolder)) {
            return true;
        }
        if (userNavigation) {
            // A link the user clicked: its page gets its own folder.
            FFolder = QFileInfo(path).absolutePath() + '/';
            FOrigin = QUrl();
            return true;
        }
        return false;
    }
    if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss") {
        if (userNavigation) {
            FFolder.clear();
            FOrigin = OriginOf(url);
            return true;
        }
        // WebSocket schemes are mapped to their HTTP equivalents, so a page's socket back to its
        // own server matches the page's origin.
        const QString wsScheme = scheme == "ws" ? "http" : scheme == "wss" ? "https" : scheme;
        QUrl origin = OriginOf(url);
        origin.setScheme(wsScheme);
        // With an empty origin (a local document), no network request passes.
        return !FOrigin.isEmpty() && origin == FOrigin;
    }
    // Any other scheme is refused.
    return false;
}

// Blocked requests are counted and logged with the user info taken out of the URL.
void TWebRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const std::lock_guard<std::mutex> lock(FLock);
    if (!Allowed(info)) {
        ++FBlocked;
        info.block(true);
        WriteLog(kLogName, "blocked " + info.requestUrl().toDisplayString(QUrl::RemoveUserInfo).toStdString());
    }
}

// Calls PrepareWebEngine first, since the profile may start the engine. The profile is owned by
// parent.
QWebEngineProfile* CreateDocumentProfile(TWebRequestGuard* guard, QObject* parent) {
    PrepareWebEngine();
    auto* profile = new QWebEngineProfile(parent);  // no name: off the record, nothing kept on disk
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(guard);
    // The profile is the connection's context, so the handler lives as long as the profile does.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        // Never accepted: pages do not write files.
        WriteLog(kLogName, "download refused: " + download->url().toDisplayString(QUrl::RemoveUserInfo).toStdString());
        download->cancel();
    });
    return profile;
}

}  // namespace paxid
