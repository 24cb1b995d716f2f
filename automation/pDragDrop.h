#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace paxid {

class TPaxidVW3;

// The drop target of the main window. Files, folders and URLs dropped as a
// uri list, and file contents dropped with a name (as mail programs offer
// attachments), become the names the controller's OnDrop loads as the new
// document. Contents are read only at the drop, never while dragging, and
// written under their bare name into a fresh folder of the private temporary
// folder. A drop that yields no usable name changes nothing. Main thread.
class TKRTDropObject final : public QObject {
    Q_OBJECT

public:
    // Watches target's drag events (it accepts drops from then on) and hands
    // drops to controller.OnDrop. Owned by target.
    TKRTDropObject(TPaxidVW3& controller, QWidget* target);
    // Without a window: the handler decides what a drop does (tests, hosts).
    explicit TKRTDropObject(std::function<int(const std::vector<std::string>&)> onDrop, QObject* parent = nullptr);

    // The window's drag handlers forward here (the event filter does the same).
    void DragEnter(QDragEnterEvent* event);
    void DragMove(QDragMoveEvent* event);
    void Drop(QDropEvent* event);

    // Whether data offers anything a drop could use (reads no contents).
    static bool Offers(const QMimeData* data);
    // The names of a drop, in order: uri-list entries that are existing files
    // or folders, or http, https, ftp or ftps URLs; then the named contents,
    // written to the temporary folder. Empty when nothing is usable.
    static std::vector<std::string> NamesOf(const QMimeData* data);
    // Writes contents under the bare file name of name into a new folder of
    // the private temporary folder; the full path, empty on failure.
    static std::string WriteDroppedContents(const std::string& name, const QByteArray& contents);
    // The last path component of name, safe as a file name ("dropped" when
    // nothing usable is left).
    static std::string BareFileName(const std::string& name);

    // The handler of drops; its result is the drop's result.
    std::function<int(const std::vector<std::string>&)> FOnDrop;
    // The names of the last drop.
    const std::vector<std::string>& Files() const { return FFiles; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::string> FFiles;
};

}  // namespace paxid
