/*
 * Turns drag-and-drop onto a widget into a list of names for a drop handler. The event filter, or
 * the window's own handlers, routes enter, move and drop events to DragEnter, DragMove and Drop.
 * The first two only check Offers and pick an effect. Drop calls NamesOf, which keeps existing
 * local files and folders and network URLs and writes named contents into a fresh temporary
 * folder. The names are kept in FFiles and passed to FOnDrop, which is either the controller's
 * OnDrop or a handler given at construction.
 */
#include "automation/pDragDrop.h"

#include "app/pPaxidVW3.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace paxid {

namespace {

constexpr const char* kClassName = "TKRTDropObject";

void Log(const std::string& message) { WriteLog(kClassName, message); }

// The formats that carry contents and the formats that name them.
constexpr const char* kContentsFormat = "application/octet-stream";
// Tried in this order: the first format whose name is non-empty after cleaning decides.
constexpr const char* kNameFormats[] = {
    "application/x-moz-file-promise-dest-filename",
    "FileNameW",
    "FileName",
};

QString ContentsName(const QMimeData* data) {
    for (const char* format : kNameFormats) {
        if (data->hasFormat(format)) {
            QString name = QString::fromUtf8(data->data(format));
            // Windows sources end the name with zeros.
            const qsizetype zero = name.indexOf(QChar(0));
            // Example: the bytes "scan.tif" followed by two zeros give "scan.tif"; a name that
            // starts with a zero becomes empty, and the next format is tried.
            if (zero >= 0) {
                name.truncate(zero);
            }
            name = name.trimmed();
            if (!name.isEmpty()) {
                return name;
            }
        }
    }
    return {};
}

bool IsLoadableURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A host is required, so a URL such as "http:page" or a relative one is refused; the scheme is
    // compared without regard to case.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps");
}

// The Ctrl and Shift keys pick the effect; without them the drop copies. A
// move is never reported: sources take a move as permission to delete.
Qt::DropAction ChosenAction(Qt::KeyboardModifiers modifiers, Qt::DropActions possible) {
    Qt::DropAction action = Qt::CopyAction;
    if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier)) {
        action = Qt::LinkAction;
    }
    // When the source does not allow the chosen effect, copy is taken if it can be, else link;
    // example: Ctrl+Shift with only copy possible gives copy.
    if (!(possible & action)) {
        action = (possible & Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction;
    }
    return action;
}

// Dragging with the right button alone is refused; a drag from another
// program may report no button at all and is taken as the left one.
bool RightButtonOnly(Qt::MouseButtons buttons) { return buttons == Qt::RightButton; }

}  // namespace

// The lambda keeps a reference to controller, so the controller must outlive this object; the
// target becomes its parent and so deletes it.
TKRTDropObject::TKRTDropObject(TPaxidVW3& controller, QWidget* target) : QObject(target) {
    FOnDrop = [&controller](const std::vector<std::string>& names) { return controller.OnDrop(names); };
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

// No event filter is installed here: events reach this object only when its owner calls DragEnter,
// DragMove and Drop.
TKRTDropObject::TKRTDropObject(std::function<int(const std::vector<std::string>&)> onDrop, QObject* parent)
    : QObject(parent), FOnDrop(std::move(onDrop)) {}

bool TKRTDropObject::Offers(const QMimeData* data) {
    if (data == nullptr) {
        return false;
    }
    // A uri list is enough here; whether its entries exist is checked only at the drop, so a drag
    // may be accepted and still yield nothing.
    if (data->hasUrls()) {
        return true;
    }
    return data->hasFormat(kContentsFormat) && !ContentsName(data).isEmpty();
}

std::string TKRTDropObject::BareFileName(const std::string& name) {
    std::string bare = name;
    const std::size_t slash = bare.find_last_of("/\\");
    if (slash != std::string::npos) {
        bare = bare.substr(slash + 1);
    }
    std::string clean;
    for (const char c : bare) {
        // Bytes below 0x20 and the byte 0x7f are dropped; bytes of 0x80 and above stay, so UTF-8
        // names keep their letters.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            clean += c;
        }
    }
    const std::size_t first = clean.find_first_not_of(' ');
    clean = first == std::string::npos ? std::string() : clean.substr(first);
    while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) {
        clean.pop_back();
    }
    if (clean.empty() || clean == "." || clean == "..") {
        return "dropped";
    }
    // Names longer than a file system takes keep their end (the extension).
    if (clean.size() > 200) {
        clean = clean.substr(clean.size() - 200);
    }
    return clean;
}

std::string TKRTDropObject::WriteDroppedContents(const std::string& name, const QByteArray& contents) {
    // mkdtemp replaces the six X in the string's own buffer and creates the folder with access for
    // its owner only.
    std::string folder = GetTempDir() + "pxddrop-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        Log("WriteDroppedContents cannot create a folder in " + GetTempDir() + ": " + std::strerror(errno));
        return {};
    }
    const std::string path = folder + "/" + BareFileName(name);
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse or follow anything already at
    // path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Log("WriteDroppedContents cannot create " + path + ": " + std::strerror(errno));
        ::rmdir(folder.c_str());
        return {};
    }
    qsizetype written = 0;
    bool ok = true;
    // Partial writes continue where they stopped and EINTR is retried; a write of zero bytes
    // counts as failure. Empty contents skip the loop and leave an empty file.
    while (written < contents.size()) {
        const ssize_t count = ::write(fd, contents.constData() + written, static_cast<size_t>(contents.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ok = false;
            break;
        }
        written += count;
    }
    // A failing close also fails the write; on any failure both the file and its folder are
    // removed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        Log("WriteDroppedContents cannot write " + path);
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
        return {};
    }
    Log("WriteDroppedContents " + path);
    return path;
}

std::vector<std::string> TKRTDropObject::NamesOf(const QMimeData* data) {
    std::vector<std::string> names;
    if (data == nullptr) {
        return names;
    }
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        names.reserve(static_cast<std::size_t>(urls.size()));
        for (const QUrl& url : urls) {
            if (url.isLocalFile()) {
                const std::string path = url.toLocalFile().toStdString();
                std::error_code error;
                // Local entries that no longer exist are dropped; the error_code form keeps
                // is_directory from throwing.
                if (FileExists(path) || std::filesystem::is_directory(path, error)) {
                    names.push_back(path);
                }
            } else if (IsLoadableURL(url)) {
                names.push_back(url.toString(QUrl::FullyEncoded).toStdString());
            }
        }
    }
    // Named contents come after the uri-list names, so one drop can give both; this is the only
    // place where the contents are read and written to disk.
    if (data->hasFormat(kContentsFormat)) {
        const QString name = ContentsName(data);
        if (!name.isEmpty()) {
            const std::string path = WriteDroppedContents(name.toStdString(), data->data(kContentsFormat));
            if (!path.empty()) {
                names.push_back(path);
            }
        }
    }
    return names;
}

void TKRTDropObject::DragEnter(QDragEnterEvent* event) {
    // Ignoring the enter event means this drag delivers no move or drop events to the target.
    if (RightButtonOnly(event->buttons()) || !Offers(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(ChosenAction(event->modifiers(), event->possibleActions()));
    event->accept();
}

void TKRTDropObject::DragMove(QDragMoveEvent* event) {
    if (RightButtonOnly(event->buttons()) || !Offers(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(ChosenAction(event->modifiers(), event->possibleActions()));
    event->accept();
}

void TKRTDropObject::Drop(QDropEvent* event) {
    Log("Drop BEGIN");
    // FFiles is replaced even when the drop yields nothing, so Files() is empty after an unusable
    // drop. The handler's result is not used.
    FFiles = NamesOf(event->mimeData());
    if (FFiles.empty()) {
        Log("Drop nothing usable; document left as it is");
        event->ignore();
        return;
    }
    event->setDropAction(ChosenAction(event->modifiers(), event->possibleActions()));
    event->accept();
    if (FOnDrop) {
        FOnDrop(FFiles);
    }
    Log("Drop END " + std::to_string(FFiles.size()) + " names");
}

bool TKRTDropObject::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
            DragEnter(static_cast<QDragEnterEvent*>(event));
            // Returning true keeps the target's own drag handlers from running for these three
            // events.
            return true;
        case QEvent::DragMove:
            DragMove(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop:
            Drop(static_cast<QDropEvent*>(event));
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace paxid
