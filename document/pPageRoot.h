#pragma once

#include "document/pContentList.h"
#include "document/pDataCrypt.h"
#include "document/pListEntries.h"
#include "document/pMemoryHeadroom.h"
#include "document/pPageObj.h"
#include "document/pRankedList.h"
#include "foundation/pHResult.h"
#include "platform/instancelock/InstanceLock.h"
#include "retrieval/pDLStop.h"
#include "retrieval/pDLTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace paxid {

class TDL;
class TMainThread;
class TPageRootThread;

// The document: the root of the page tree, the depth-first list of every
// node below it (FlatList), the locked list of its pages in display order
// (FContentList), the current page, one downloader and the expansion that
// turns sources into pages one tree level at a time on the loader thread.
// Owns the tree through its PageEnum; the two lists only refer to nodes.
//
// Threads: the expansion (ExpandOneLevel, ExpandAllLevels, AddPage,
// DLProgress) runs on the loader thread; everything else on the main thread.
// The tree and FlatList are changed by the loader while it runs and read by
// the main thread only inside the events (while the loader waits) or when no
// loader runs. FContentList may be read from any thread. A reader that must
// see the tree whole while a loader runs (the tree dump) holds LockTree: the
// loader holds that lock whenever it links a node or fills a node's fields.
class TPageRoot : public TPageListObj {
public:
    explicit TPageRoot(TMainThread& mainThread);
    ~TPageRoot() override;

    std::string_view ClassName() const override { return "TPageRoot"; }

    // Empties the document after stopping the loader; false (and nothing
    // changed) when the loader cannot be stopped.
    bool Clear();
    void StartAllLevelsExpandThread();
    bool StopAllLevelsExpandThread();
    // One pass over the tree; returns the child nodes it created (pages not counted).
    int ExpandOneLevel();
    // Passes until one adds nothing, at most 101, or until stopped.
    void ExpandAllLevels();
    // The downloader's thumbnail handler: one new page below the node being expanded.
    HRESULT AddPage(const std::shared_ptr<const TBitmap>& thumbnail, int pageNumber,
                    const TImageFileInfo* fileInfo, const TBitmap* decodedImage);
    // The downloader's progress handler.
    HRESULT DLProgress(const TProgressInfo& progress);
    // True when another viewer process holds the instance lock.
    bool IsOtherInstanceAlive();

    // The lock the loader holds while it adds nodes to the tree and fills
    // their fields. Hold it briefly (copy, then work on the copy): the loader
    // waits for it. Never held across an event or a download, so the main
    // thread may take it at any time. Taken before FContentList's lock.
    using TTreeLock = std::unique_lock<std::recursive_mutex>;
    TTreeLock LockTree() const { return TTreeLock(FTreeLock); }

    // Depth-first list of the tree, root excluded. No lock.
    int NodeCount() const { return static_cast<int>(FlatList.Count()); }
    // nullptr when index is outside 0..NodeCount-1.
    TPageListObj* Nodes(int index) const;
    int CompletedCount() const;
    // Pages ahead of node in the depth-first list: the position a new page
    // takes in the content list. All pages when node is not in the list.
    int ContentIndexFor(const TPageListObj* node) const;

    // The content list; each call takes and releases its lock.
    int ContentCount();
    TPageListObj* ContentItem(int index);
    int IndexOfContent(const TPageListObj* page);
    // Takes the page out of the content list; the node stays in the tree.
    void RemoveContent(TPageListObj* page);
    int ImageContentCount();
    TPageListObj* CurrentContent();

    // Current page and navigation; each navigation returns CurrentContent afterwards.
    // Index into the content list of the current page; -1 when none is current. Any thread.
    int CurrentContentIndex() const { return FCurrentContentIndex.load(); }
    // Ignored when value is outside -1..ContentCount-1 or already current; raises
    // OnCurrentContentChanged when a page becomes current.
    void SetCurrentContentIndex(int value);
    TPageListObj* GoToContent(int index);
    TPageListObj* NextContent();
    TPageListObj* PrevContent();
    TPageListObj* FirstContent();
    TPageListObj* LastContent();
    bool IsFirstContent();
    bool IsLastContent();
    bool IsLoading() const { return FLoadingCount.load() > 0; }
    // Loaders at work, for a client that polls: a loader that has been started
    // but has not begun its passes yet counts as well. Any thread.
    int LoadingCount() const;
    // The loader is to stop: the flag of StopAllLevelsExpandThread or the token set by anyone.
    bool Stopping() const { return FStop || FStopToken->StopRequested(); }

    // The last loading stopped adding nodes because memory ran out (or nearly did).
    bool OutOfMemory() const { return FOutOfMemory; }

    // Forwarders to the downloader's thumbnail generator.
    int ThumbWidth() const;
    void SetThumbWidth(int width);
    int ThumbHeight() const;
    void SetThumbHeight(int height);
    int ThumbShowTextLevel() const;
    void SetThumbShowTextLevel(int level);
    std::uintptr_t WindowHandle() const;
    void SetWindowHandle(std::uintptr_t window);

    // Event delivery: on the main thread the handler runs at once; from the
    // loader it runs on the main thread while the loader waits. New pages of
    // the loader are handed over in batches (see FlushNewContent); every
    // other event first hands over the pages announced before it, so the
    // handlers see the events in the order they were raised.
    void EventOnNewContentExec(TPageListObj* page);
    void EventOnCurrentContentChangedExec(TPageListObj* page);
    void EventOnProgressExec(const TProgressInfo& progress);
    void EventOnCommandExec(const std::string& command);
    // Loader thread: hands the pages announced so far to the main thread in
    // one synchronised call, OnNewContent for each in document order and then
    // OnNewContentDone once. AddPage calls it for the document's first page
    // and once the oldest waiting page has waited kNewContentBatchMs (up to
    // kNewContentBatchMaxMs in a document of many pages); the expansion
    // calls it before any other event and when it ends.
    void FlushNewContent();
    // How long a new page waits for its batch, in milliseconds.
    static constexpr int kNewContentBatchMs = 50;
    static constexpr int kNewContentBatchMaxMs = 1000;

    TDL& Downloader() { return *FDL; }
    // The one stop request of this document's loading: every long step of the
    // expansion (downloads, the image feed, transformations, extraction,
    // decryption, list and index reading) looks at it. Set by
    // StopAllLevelsExpandThread (any thread may set it earlier, such as a
    // signal watcher); reset when a loader starts.
    TStopToken& StopToken() { return *FStopToken; }
    TMainThread& MainThread() { return FMainThread; }

    // The content list, held locked for the time of the view.
    TContentList::TLocked LockContent() { return FContentList.LockList(); }

    // True while no loader hands pages over (before the first start, after a stop).
    bool EventsOff() const { return FEventsOff; }

    // The loader thread, seen from the main thread: running from
    // StartAllLevelsExpandThread until its passes have ended (stopped or
    // not); finished when none was started. A finished loader is released
    // by StopAllLevelsExpandThread, Clear or the destructor.
    bool LoaderRunning() const;
    bool LoaderFinished() const { return !LoaderRunning(); }
    // On the main thread: returns once the loader has finished (at once when
    // none was started), running the events it delivers meanwhile. Neither
    // stops the loader nor releases it.
    void WaitUntilLoaderFinished();

    std::function<void(TPageListObj* page)> OnNewContent;
    // After the OnNewContent calls of one hand-over: where a handler refreshes
    // what depends on the page count once per batch instead of once per page.
    std::function<void()> OnNewContentDone;
    std::function<void(TPageListObj* page)> OnCurrentContentChanged;
    std::function<void(const TProgressInfo& progress)> OnProgress;
    std::function<void(const std::string& command)> OnCommand;
    std::function<void()> OnExpandDone;

    // Shows a message of the expansion to the user (caption, text); called on
    // the main thread. Without it the message is only logged.
    std::function<void(const std::string& caption, const std::string& text)> OnMessage;
    // The certificates and the password prompt encrypted packages are opened with.
    TDataCryptKeys DataCryptKeys;
    // Bounds of the work one document may cause; read by the loader thread,
    // set while no loader runs.
    TDocumentLimits Limits;

protected:
    // Frees every node below the root.
    void FreeTree() { PageEnum.Clear(); }

private:
    friend class TPageListObj;
    TContentList FContentList;
    // Written only by SetCurrentContentIndex.
    std::atomic<std::int32_t> FCurrentContentIndex{-1};
    std::atomic<bool> FEventsOff{true};
    std::int32_t MainThreadID = 0;  // the thread that made the root
    friend class TPageRootThread;  // counts itself in FLoadingCount

    void PlaceInFlatList(TPageListObj& child);
    void MarkContent(TPageListObj& node, bool isContent);
    // A node being freed leaves both lists.
    void Forget(TPageListObj& node);
    // A new child named urlName, linked under the tree lock; nullptr when the tree is full.
    TPageListObj* AddNamedChild(TPageListObj& parent, const std::string& urlName);
    TPageListObj* AddLoggedChild(TPageListObj& parent, const std::string& urlName);
    // False (logged once) when the tree holds as many nodes as the document may have.
    bool HasRoomForNode();
    // True when node, a list or cabinet, already appears often enough among its
    // own parents that expanding it again would only repeat them.
    bool RepeatsItsParents(const TPageListObj& node);
    TListContext ListContextOf(const TPageListObj& node) const;
    // Fetches node and unpacks it by its kind; index is the pass's position,
    // passed over the pages and children made here, added counts the children.
    void ExpandNode(TPageListObj& node, int& index, int& added);
    // Unpacks a fetched node of one kind; returns the child nodes it created
    // (the next pass fetches them), pages not counted.
    using TExpandHandler = int (TPageRoot::*)(TPageListObj& node);
    // nullptr for the kinds that have nothing to unpack.
    static TExpandHandler ExpandHandlerFor(TDLType type);
    int ExpandXmlNode(TPageListObj& node);
    int ExpandCommandNode(TPageListObj& node);
    int ExpandCollectionNode(TPageListObj& node);
    int ExpandCabinetNode(TPageListObj& node);
    int ExpandIndexDataNode(TPageListObj& node);
    int ExpandDataCryptNode(TPageListObj& node);
    void DeleteTemporaryFiles();
    std::vector<std::string> UnpackXml(const std::string& fileName);
    void Deliver(const char* name, bool hasHandler, const std::function<void()>& synchronised,
                 const std::function<void()>& direct);
    std::string StartLine(const char* name) const;

    TMainThread& FMainThread;
    // The loader; made by StartAllLevelsExpandThread and released once stopped, both on the main thread.
    std::unique_ptr<TPageRootThread> FPageRootThread;
    // The node being expanded: the parent of the pages AddPage creates. Loader thread.
    TPageListObj* TempPLO = nullptr;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDestroying{false};
    std::atomic<int> FLoadingCount{0};
    mutable std::recursive_mutex FTreeLock;
    std::shared_ptr<TStopToken> FStopToken = std::make_shared<TStopToken>();
    std::unique_ptr<TDL> FDL;
    bool FNodeBoundLogged = false;
    // Memory ran out, or nearly, during this loading: no node is added and no source fetched any more.
    bool FOutOfMemory = false;
    TMemoryHeadroom FMemoryHeadroom;
    void NoteOutOfMemory(const std::string& reason) noexcept;
    TInstanceLock FSemaphore;
    TRankedList<TPageListObj> FlatList;
    bool FListsAlive = true;

    // The new pages waiting for their hand-over (loader thread only), since
    // when the oldest of them waits, and how many pages this loading announced.
    std::vector<TPageListObj*> FPendingPages;
    std::chrono::steady_clock::time_point FPendingSince;
    int FAnnouncedPages = 0;
    // Hands the waiting pages over when the oldest has waited long enough.
    void FlushNewContentWhenDue();
};

}  // namespace paxid
