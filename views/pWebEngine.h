#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>

class QWebEngineProfile;

namespace paxid {

// Process-wide settings of the web engine, applied before its first page
// (Chromium reads them once, when it starts): its sandbox is switched off
// only when the program runs as root, where Chromium refuses to start with
// it, and this is logged; background traffic (prefetch, component updates,
// pings) is switched off. Safe to call more than once.
void PrepareWebEngine();

// Decides every request of the web view's pages. A document the user opened
// may load files inside its own folder and the engine's own resources (the
// PDF viewer); nothing else on this machine and nothing on the network. A
// page opened by address may reach its own origin. Navigations the user
// starts (the view's own loads, clicked links) are let through; redirects
// and frames are held to the rules above. Blocked requests are logged.
class TWebRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    explicit TWebRequestGuard(QObject* parent = nullptr) : QWebEngineUrlRequestInterceptor(parent) {}

    // The page the view is about to show: a file: URL or an address.
    void SetDocument(const QUrl& url);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    int BlockedCount() const;

private:
    bool Allowed(QWebEngineUrlRequestInfo& info);

    mutable std::mutex FLock;
    QString FFolder;  // with '/'; empty: no local file may load
    QUrl FOrigin;     // scheme, host and port of an address; empty for files
    int FBlocked = 0;
};

// An off-the-record profile without HTTP cache, persistent cookies or spell
// checking, whose requests pass guard; downloads are refused.
QWebEngineProfile* CreateDocumentProfile(TWebRequestGuard* guard, QObject* parent);

}  // namespace paxid
