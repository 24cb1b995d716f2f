/*
 * Builds and keeps a document's page tree. A loader thread walks the depth-first list pass by pass
 * and fetches each incomplete node through one shared downloader. Lists, cabinets, XML, index data
 * and encrypted files are unpacked into child nodes, which the next pass fetches in turn. Each
 * page the downloader reports comes back through AddPage, which links it under the node being
 * fetched (TempPLO), inserts it into the content list at its depth-first rank, and announces it.
 * Loader-side events run on the main thread through Synchronize, with new pages gathered into
 * timed batches. Clear stops the loader before it frees the tree and the temporary files.
 */
#include "document/pPageRoot.h"

#include "document/pCabinet.h"
#include "document/pCollectionList.h"
#include "document/pDataCrypt.h"
#include "document/pIdxFormats.h"
#include "document/pXMLTools.h"
#include "document/pPageRootThread.h"
#include "foundation/pContentTypes.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "foundation/pURLUtils.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pDL.h"
#include "retrieval/pThumbImage.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <unistd.h>

namespace paxid {

namespace {

// Bound on ExpandAllLevels. The loop tests pass <= kMaxPasses after counting the pass, so at most
// kMaxPasses + 1 passes run, each reaching one level deeper than the last.
constexpr int kMaxPasses = 100;
// Names in the temporary folder that start with this prefix are taken by DeleteTemporaryFiles as
// files of this program.
constexpr std::string_view kTempPrefix = "pxdtmp";

const char* BoolText(bool value) { return value ? "True" : "False"; }

// The format a page's own cache file is written in: the page's format when
// the imaging layer writes it, group 4 TIFF for a bitonal TIFF page, PNG
// (lossless, under its own extension) for every other page.
int CacheFileFormat(const TImageFileInfo& info, const TBitmap& page) {
    switch (info.Format) {
        case kFormatBmp:
        case kFormatJpeg:
        case kFormatTiffJpeg:
        case kFormatTiffG4:
        case kFormatJbig:
            return info.Format;
        case kFormatTiff:
        case kFormatTiffLzw:
        case kFormatTiffG3:
            // Example: a 1-bit LZW TIFF page is cached as group 4 TIFF, an 8-bit one as PNG.
            return page.BitsPerPixel() == 1 ? kFormatTiffG4 : kFormatPng;
        default:
            // Never 0, so AddPage's 0 means only that the file info or the decoded page was
            // missing.
            return kFormatPng;
    }
}

// The header's page size on the node; resolutions beyond what the node keeps
// (no real scan has them) are taken as not stated.
void SetPageSize(TPageListObj& page, const TImageFileInfo& info) {
    // Example: 600 stays 600; 70000, 0 and -5 all become 0.
    const auto dpi = [](int value) {
        return static_cast<std::uint16_t>(value > 0 && value <= std::numeric_limits<std::uint16_t>::max() ? value : 0);
    };
    // A negative header size is stored as 0, the node's value for unknown.
    page.Width = std::max(info.Width, 0);
    page.Height = std::max(info.Height, 0);
    page.XResolution = dpi(info.XResolution);
    page.YResolution = dpi(info.YResolution);
}

// A name shorter than the prefix gives a shorter substring, which compares unequal.
bool HasTempPrefix(std::string_view fileName) { return fileName.substr(0, kTempPrefix.size()) == kTempPrefix; }

// What makes two nodes the same source: the URL without credentials for a
// download, else the canonical path of the local file.
std::string SourceKey(const TPageListObj& node) {
    // Any name containing "://" counts as a download. The credentials are stripped, so the same
    // URL fetched under two user names still matches.
    if (node.URLName.find("://") != std::string::npos) {
        return StripURLCredentials(node.URLName);
    }
    // When ResolveShellPath gives nothing, the stored name is the key. An empty FileName gives an
    // empty key, which RepeatsItsParents treats as never repeating.
    const std::string resolved = node.FileName.empty() ? std::string() : ResolveShellPath(node.FileName);
    return resolved.empty() ? node.FileName : resolved;
}

// remove_all takes a single file or a whole folder; errors, including a missing path, are ignored.
void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

TPageRoot::TPageRoot(TMainThread& mainThread)
    : TPageListObj(nullptr), DataCryptKeys(DefaultDataCryptKeys()), FMainThread(mainThread), FDL(std::make_unique<TDL>()) {
    WriteLog(ClassName(), "Create");
    // Set before any child exists, so AddChild hands every node this root.
    Root = this;
    MainThreadID = TPageRootThread::CurrentThreadId();
    // Both callbacks capture this, which is why the destructor frees FDL before the tree and the
    // rest of the root.
    FDL->SkipContainerThumbs = true;
    // The downloader shares the root's stop token, so StopAllLevelsExpandThread's RequestStop also
    // ends a fetch in progress.
    FDL->StopToken = FStopToken;
    FDL->OnThumbnail = [this](const std::shared_ptr<const TBitmap>& thumbnail, int pageNumber,
                              const TImageFileInfo* fileInfo, const TBitmap* decodedImage) {
        return AddPage(thumbnail, pageNumber, fileInfo, decodedImage);
    };
    FDL->OnProgress = [this](const TProgressInfo& progress) { return DLProgress(progress); };
}

TPageRoot::~TPageRoot() {
    WriteLog(ClassName(), "TPageRoot.Destroy START");
    // Set first, so that AddPage and FlushNewContent raise no event while the root is torn down.
    FDestroying = true;
    // When the loader cannot be stopped, Clear returns false and leaves the tree; FreeTree below
    // still frees it.
    const bool cleared = Clear();
    WriteLog(ClassName(), std::string("Destroy Clear=") + BoolText(cleared));
    FPageRootThread.reset();  // a loader that could not be stopped is waited for here
    FSemaphore.Release();
    // Freed before the tree, so no downloader callback can reach AddPage on a half-destroyed root.
    FDL.reset();
    // The nodes leave the lists as they are freed, so the lists must outlive them.
    FreeTree();
    // From here on Forget and MarkContent leave the lists alone, so a node freed after this point
    // does not touch them.
    FListsAlive = false;
    WriteLog(ClassName(), "TPageRoot.Destroy END");
}

// ---- the loader -----------------------------------------------------------

void TPageRoot::StartAllLevelsExpandThread() {
    WriteLog(ClassName(), "TPageRoot.StartAllLevelsExpandThread Start");
    // A thread object left from an earlier start means a load that was never stopped; no second
    // loader is made.
    if (FPageRootThread) {
        WriteLog(ClassName(), "  FPageRootThread = nil (no files will be loaded)!");
        return;
    }
    FPageRootThread = std::make_unique<TPageRootThread>(*this, FMainThread);
    // The flags a stop left set are reset before Resume, so the new loader never starts out seeing
    // itself as stopped or out of memory.
    FStop = false;
    FEventsOff = false;
    FNodeBoundLogged = false;
    FOutOfMemory = false;
    FMemoryHeadroom.Reset();
    FPendingPages.clear();
    FAnnouncedPages = 0;
    FStopToken->Reset();
    FPageRootThread->Resume();
}

bool TPageRoot::StopAllLevelsExpandThread() {
    if (FPageRootThread) {
        try {
            // Order matters: the flags silence events first, then the token aborts a download in
            // progress, so WaitFor does not wait out a whole fetch.
            FPageRootThread->Terminate();
            FStop = true;
            FEventsOff = true;
            FStopToken->RequestStop();
            FPageRootThread->WaitFor();
        } catch (const std::exception& error) {
            WriteLog(ClassName(), std::string("StopAllLevelsExpandThread Exception : ") + error.what());
            // The thread object stays, so the result is false and Clear leaves the tree untouched.
            return false;
        }
        FPageRootThread.reset();
        FEventsOff = true;
    }
    // True also when no loader was ever started.
    return FPageRootThread == nullptr;
}

bool TPageRoot::IsOtherInstanceAlive() { return FSemaphore.OtherInstanceAlive(); }

// A finished thread object stays until the next stop or Clear, so Finished is checked as well.
bool TPageRoot::LoaderRunning() const { return FPageRootThread != nullptr && !FPageRootThread->Finished(); }

void TPageRoot::WaitUntilLoaderFinished() {
    FMainThread.WaitUntil([this] { return LoaderFinished(); });
}

int TPageRoot::LoadingCount() const {
    // A client polling right after a load was started must not see the
    // document as complete before the loader has counted itself.
    const bool started = LoaderRunning();
    // Example: right after StartAllLevelsExpandThread, FLoadingCount may still be 0 while the
    // thread runs; the result is then 1.
    return std::max(FLoadingCount.load(), started ? 1 : 0);
}

void TPageRoot::ExpandAllLevels() {
    WriteLog(ClassName(), "ExpandAllLevels Start");
    int pass = 0;
    int added = 0;
    do {
        ++pass;
        added = ExpandOneLevel();
        WriteLog(ClassName(), "ExpandAllLevels cnt=" + std::to_string(added) + " lvl=" + std::to_string(pass));
    } while (added != 0 && pass <= kMaxPasses && !Stopping());
}

int TPageRoot::ExpandOneLevel() {
    WriteLog(ClassName(), "ExpandOneLevel START");
    int added = 0;
    // NodeCount is read on every turn because the list grows while it is walked.
    for (int i = 0; i < NodeCount() && !Stopping() && !FOutOfMemory; ++i) {
        // TempPLO is shared with AddPage: each page the downloader reports during this node's
        // fetch is attached under it.
        TempPLO = Nodes(i);
        FlushNewContentWhenDue();
        WriteLog(ClassName(), "ExpandOneLevel TempPLO.URLName=" + TempPLO->URLName +
                                  " TempPLO.Completed=" + BoolText(TempPLO->Completed));
        // Pages and nodes already fetched are passed over, so each pass fetches only nodes added
        // since the last one.
        if (!TempPLO->Completed) {
            try {
                // i is advanced by ExpandNode past the nodes it inserted. Example: a node at i = 5
                // that yields 3 pages and 2 list entries leaves i at 10, and ++i goes to 11, past
                // all five.
                ExpandNode(*TempPLO, i, added);
            } catch (const std::bad_alloc&) {
                // Marked done, so the next pass does not try this node again. FOutOfMemory ends
                // this loop and the later passes.
                TempPLO->Completed = true;
                NoteOutOfMemory("out of memory while expanding " + StripURLCredentials(TempPLO->URLName));
            }
        }
    }
    WriteLog(ClassName(), "ExpandOneLevel END");
    return added;
}

bool TPageRoot::HasRoomForNode() {
    // Memory is checked before the node bound. Once set, FOutOfMemory holds until the next
    // StartAllLevelsExpandThread.
    if (!FOutOfMemory && FMemoryHeadroom.Low()) {
        NoteOutOfMemory("memory is running out (" + FMemoryHeadroom.Describe() + ")");
    }
    if (FOutOfMemory) {
        return false;
    }
    if (NodeCount() < Limits.MaxNodes) {
        return true;
    }
    // The bound is logged once per load; FNodeBoundLogged is reset when the loader starts.
    if (!FNodeBoundLogged) {
        FNodeBoundLogged = true;
        WriteLog(ClassName(), "ExpandOneLevel the document has " + std::to_string(NodeCount()) +
                                  " nodes, its bound; no further node is added");
    }
    return false;
}

void TPageRoot::NoteOutOfMemory(const std::string& reason) noexcept {
    FOutOfMemory = true;
    // Building the message can itself run out of memory; the fixed text needs no allocation for
    // the reason.
    try {
        WriteLog(ClassName(), "ExpandOneLevel " + reason + "; no further node is added");
    } catch (const std::bad_alloc&) {
        WriteLog(ClassName(), "ExpandOneLevel out of memory; no further node is added");
    }
}

bool TPageRoot::RepeatsItsParents(const TPageListObj& node) {
    const std::string key = SourceKey(node);
    if (key.empty()) {
        return false;
    }
    int repeats = 0;
    // Only ancestors below the root are compared; the root has no source of its own.
    for (const TPageListObj* parent = node.Parent; parent != nullptr && parent != this; parent = parent->Parent) {
        // The node is refused once MaxSourceRepeats ancestors share its key. Example: with 2, a
        // list naming itself expands as A1 and then A2; A3 sees two ancestors with its key and is
        // not expanded.
        if (SourceKey(*parent) == key && ++repeats >= Limits.MaxSourceRepeats) {
            WriteLog(ClassName(), "ExpandOneLevel loop: " + node.URLName + " already appears among its own parents (" +
                                      key + "); it is not expanded again");
            return true;
        }
    }
    return false;
}

// A list fetched from a server may name only URLs; the list inside a cabinet,
// and the lists it names, only the cabinet's entries; any other list whatever
// the user could open.
TListContext TPageRoot::ListContextOf(const TPageListObj& node) const {
    if (IsRemoteURL(node.URLName)) {
        // A remote node's entries are judged against its own URL, whatever list named it.
        return {TListOrigin::Remote, node.URLName};
    }
    const TPageListObj* parent = node.Parent;
    if (parent == nullptr || parent == this) {
        // A top-level node gets the default context, with no restriction.
        return {};
    }
    if (parent->DLType == dltCABCollection) {
        // The cabinet's list child carries the extraction folder that ExpandCabinetNode gave it,
        // which bounds its entries.
        return {TListOrigin::Cabinet, node.Folder};
    }
    // A list named by a list takes that list's context, recursively, so a server's rule reaches
    // every list below it.
    return parent->DLType == dltCollection ? ListContextOf(*parent) : TListContext{};
}

TPageListObj* TPageRoot::AddNamedChild(TPageListObj& parent, const std::string& urlName) {
    // Checked before taking the lock. nullptr means the tree is full or memory ran out, and every
    // caller ends its loop on it.
    if (!HasRoomForNode()) {
        return nullptr;
    }
    // The lock covers both the link and the name, so the main thread never sees a child without
    // its URLName.
    const TTreeLock tree = LockTree();
    TPageListObj* child = parent.AddChild();
    child->URLName = urlName;
    return child;
}

TPageListObj* TPageRoot::AddLoggedChild(TPageListObj& parent, const std::string& urlName) {
    TPageListObj* child = AddNamedChild(parent, urlName);
    if (child != nullptr) {
        WriteLog(ClassName(), "ExpandOneLevel TempPLO.AddChild childplo.URLName=" + urlName);
    }
    return child;
}

// The one place that decides what a kind of source unpacks into. Kinds
// without a handler are pages already (the downloader made them) or nothing.
TPageRoot::TExpandHandler TPageRoot::ExpandHandlerFor(TDLType type) {
    static constexpr struct {
        TDLType Type;
        TExpandHandler Handler;
    } kHandlers[] = {
        {dltFileXml, &TPageRoot::ExpandXmlNode},
        {dltCommand, &TPageRoot::ExpandCommandNode},
        {dltCollection, &TPageRoot::ExpandCollectionNode},
        {dltCABCollection, &TPageRoot::ExpandCabinetNode},
        {dltIndexDat, &TPageRoot::ExpandIndexDataNode},
        {dltDataCrypt, &TPageRoot::ExpandDataCryptNode},
    };
    // A linear search over six entries. dltImage and the file kinds get nullptr and have no
    // unpacking.
    for (const auto& entry : kHandlers) {
        if (entry.Type == type) {
            return entry.Handler;
        }
    }
    return nullptr;
}

void TPageRoot::ExpandNode(TPageListObj& node, int& index, int& added) {
    TDL& downloader = *FDL;
    // The one downloader is reused for every node, so its limits, location and home folder are set
    // again before each fetch.
    downloader.Limits.MaxPages = Limits.MaxPagesPerFile;
    downloader.Limits.FeedMemoryBytes = Limits.FeedMemoryBytes;
    downloader.Location = node.URLName;
    // Taken before Start so that the pages AddPage links during the fetch can be counted
    // afterwards.
    const int before = node.DescendantCount();
    // Top-level names are resolved with no home folder; below them, relative names are resolved
    // against the parent's folder.
    downloader.HomeDir = (node.Parent == nullptr || node.Parent == this) ? std::string() : node.Parent->Folder;
    {
        const TTreeLock tree = LockTree();
        node.TempFile = downloader.TempFile;
    }
    WriteLog(ClassName(), "ExepandOneLevel FDL.Start (BEGIN DOWNLOAD) FDL.HomeDir= " + downloader.HomeDir);
    // Blocks for the fetch. The pages it reports are linked by AddPage under TempPLO, which is
    // this node.
    downloader.Start();
    WriteLog(ClassName(), "ExepandOneLevel FDL.Start (END DOWNLOAD) = FDL.DLType = " + DLTypeName(downloader.DLType));
    index += node.DescendantCount() - before;  // the pages just created are passed over
    {
        const TTreeLock tree = LockTree();
        // Completed is set before the handler runs, so a handler that fails does not cause the
        // node to be fetched again.
        node.DLType = downloader.DLType;
        node.FileName = downloader.Destination;
        node.Folder = ExtractFilePath(node.FileName);
        node.ContentType = downloader.ContentType;
        node.Completed = true;
    }
    WriteLog(ClassName(), "ExpandOneLevel TempPLO.FileName=" + node.FileName + " TempPLO.ContentType=" +
                              node.ContentType + " TempPLO.DLType=" + DLTypeName(node.DLType));
    if (const TExpandHandler handler = ExpandHandlerFor(node.DLType)) {
        // The children are expanded by the next pass: this one passes over them.
        const int children = (this->*handler)(node);
        index += children;
        added += children;
    }
}

int TPageRoot::ExpandXmlNode(TPageListObj& node) {
    WriteLog(ClassName(), "ExpandOneLevel XML BEGIN");
    int children = 0;
    if (node.ExpandXml) {
        bool expanded = false;
        try {
            for (const std::string& name : UnpackXml(node.FileName)) {
                if (AddNamedChild(node, name) == nullptr) {
                    // A full tree ends the unpacking; the children added so far still count.
                    break;
                }
                ++children;
                expanded = true;
            }
        } catch (const std::exception& error) {
            WriteLog(ClassName(), std::string("ExpandOneLevel XML Exception : ") + error.what());
            expanded = false;
        }
        {
            const TTreeLock tree = LockTree();
            node.XmlExpanded = expanded;
        }
        // Not unpacked: the file itself becomes a page, shown with its type's icon.
        if (!expanded) {
            // The fallback child names the local file and has ExpandXml off, so fetching it on the
            // next pass does not unpack the same XML again.
            if (TPageListObj* child = AddNamedChild(node, node.FileName)) {
                {
                    const TTreeLock tree = LockTree();
                    child->ExpandXml = false;
                }
                ++children;
                TDL& downloader = *FDL;
                // The icon is drawn for the XML file as a whole (page 0).
                downloader.ThumbImage->SetFileName(node.FileName);
                downloader.ThumbImage->SetPage(0);
                bool drawn = false;
                // AddPage links the icon page under TempPLO, which is this node: it sits beside
                // the fallback child and carries the downloader's current file, type and content
                // type.
                AddPage(std::make_shared<const TBitmap>(downloader.ThumbImage->IconPicture(drawn)), 0, nullptr,
                        nullptr);
            }
        }
    }
    WriteLog(ClassName(), "ExpandOneLevel XML END");
    return children;
}

int TPageRoot::ExpandCommandNode(TPageListObj& node) {
    // A command yields no children; the command handler runs on the main thread.
    EventOnCommandExec(node.URLName);
    return 0;
}

int TPageRoot::ExpandCollectionNode(TPageListObj& node) {
    // The loop guard runs before the list file is read, so a self-naming list costs no reading.
    if (RepeatsItsParents(node)) {
        return 0;
    }
    int children = 0;
    const TListContext context = ListContextOf(node);
    for (const std::string& entry : ReadCollectionList(node.FileName, FStopToken.get(), Limits.MaxListLineBytes)) {
        // An empty result means the context refuses the entry. The log says "a server" for every
        // refusal not made in a cabinet.
        const std::string admitted = AdmitListEntry(context, entry);
        if (admitted.empty()) {
            WriteLog(ClassName(), "ExpandOneLevel refused " + StripURLCredentials(entry) + " named by " +
                                      StripURLCredentials(node.URLName) + ": not allowed in a list from " +
                                      (context.Origin == TListOrigin::Cabinet ? "a cabinet" : "a server"));
            continue;
        }
        // A stop or a full tree ends the list; entries already added keep their children count.
        if (Stopping() || AddLoggedChild(node, admitted) == nullptr) {
            break;
        }
        ++children;
    }
    return children;
}

int TPageRoot::ExpandCabinetNode(TPageListObj& node) {
    if (RepeatsItsParents(node)) {
        return 0;
    }
    // Each cabinet gets a folder of its own, so cabinets side by side keep their own lists.
    const std::string folder = MakeCabinetFolder();
    // The child is added before extraction, so a full tree skips the unzip entirely.
    TPageListObj* child = AddLoggedChild(node, CabinetChildName(folder));
    if (child == nullptr) {
        return 0;
    }
    {
        const TTreeLock tree = LockTree();
        // This folder gives the list's entries the cabinet context in ListContextOf.
        child->Folder = folder;
    }
    // Progress goes out only when a handler exists. Each extracted file reports its number, the
    // total and its name.
    const auto progress = [this](const std::string& fileName, int number, int count) {
        if (OnProgress) {
            TProgressInfo info;
            info.Progress = number;
            info.ProgressMax = count;
            info.StatusText = fileName;
            DLProgress(info);
        }
    };
    UnzipCabinet(node.FileName, folder, progress, TCabinetLimits{}, FStopToken.get());
    return 1;
}

int TPageRoot::ExpandIndexDataNode(TPageListObj& node) {
    int children = 0;
    // FDL->PageNo is the downloader's value left from the fetch of this node.
    for (const std::string& document : IndexDataChildNames(node.FileName, FDL->PageNo, FStopToken.get())) {
        if (Stopping() || AddLoggedChild(node, document) == nullptr) {
            break;
        }
        ++children;
    }
    return children;
}

int TPageRoot::ExpandDataCryptNode(TPageListObj& node) {
    // The plaintext keeps its name (its type goes by it) in a folder of
    // its own that the document owns and deletes with its pages.
    const std::string folder = MakeCabinetFolder();
    // The child is linked before decrypting, so a full tree skips the work. Its URLName is the
    // path the plaintext is written to, and the next pass fetches it.
    TPageListObj* child = AddLoggedChild(node, DataCryptChildName(folder, node.FileName));
    if (child == nullptr) {
        return 0;
    }
    {
        const TTreeLock tree = LockTree();
        child->Folder = folder;
    }
    std::string errorText;
    const std::int32_t errorCode =
        DataCrypt_Decrypt(node.FileName, child->URLName, errorText, DataCryptKeys, FStopToken.get());
    // The lock stays held until return, covering both error fields.
    const TTreeLock tree = LockTree();
    child->ErrorCode = errorCode;
    child->ErrorText = errorText;
    return 1;
}

std::vector<std::string> TPageRoot::UnpackXml(const std::string& fileName) {
    // An external stylesheet is fetched by a downloader of its own, which
    // produces no pages.
    const TXmlFetch fetch = [this, folder = ExtractFilePath(fileName)](const std::string& reference,
                                                                        std::uintptr_t window) {
        // A separate downloader, so the main one keeps its state for the node being expanded. It
        // takes the main one's proxy credentials and limits.
        TDL stylesheet;
        stylesheet.WindowHandle = window;
        stylesheet.HomeDir = folder;
        stylesheet.Location = reference;
        stylesheet.ProxyUser = FDL->ProxyUser;
        stylesheet.ProxyPassword = FDL->ProxyPassword;
        stylesheet.Limits = FDL->Limits;
        stylesheet.StopToken = FStopToken;  // a stop of the document ends this download too
        stylesheet.Start();
        // The local file of the stylesheet is what the XML tools read.
        return stylesheet.Destination;
    };
    const TXmlMessageSink messages = [this](const std::string& caption, const std::string& text) {
        // Every message is logged; it is shown only when a handler exists.
        WriteLog(ClassName(), caption + ": " + text);
        if (OnMessage) {
            FlushNewContent();  // the pages before the message come first
            FMainThread.Synchronize([this, &caption, &text] {
                // Checked again on the main thread, because the handler may have been cleared
                // before the call ran.
                if (OnMessage) {
                    OnMessage(caption, text);
                }
            });
        }
    };
    TXslLimits limits;
    limits.MaxDepth = Limits.MaxXslDepth;
    limits.MaxVariables = Limits.MaxXslVariables;
    limits.MaxSeconds = Limits.MaxXslSeconds;
    limits.MaxMemoryBytes = Limits.MaxXslMemoryBytes;
    // The same stop token, so stopping the document also ends a long transform.
    limits.Stop = FStopToken.get();
    return XmlChildNames(fileName, WindowHandle(), fetch, messages, limits);
}

// ---- pages ------------------------------------------------------------------

HRESULT TPageRoot::AddPage(const std::shared_ptr<const TBitmap>& thumbnail, int pageNumber,
                           const TImageFileInfo* fileInfo, const TBitmap* decodedImage) {
    // With an empty content list SetCurrentContentIndex refuses 0, so this acts only when pages
    // exist but none is current.
    if (FCurrentContentIndex == -1) {
        SetCurrentContentIndex(0);
    }
    TPageListObj* page = nullptr;
    // A null TempPLO means no node is being fetched; no page is made, yet the call is not refused.
    const bool refused = TempPLO != nullptr && !HasRoomForNode();
    if (TempPLO != nullptr && !refused) try {
        // A page decoded while it downloaded keeps its own image file beside the
        // download: page 3 of a.tif becomes a_3.tif (a_3.png when stored as PNG).
        // Written before the page is linked, so the tree lock is not held over it.
        std::string cacheName;
        // 0 when the downloader gave no file info or no decoded page; then no cache file is
        // written.
        const int cacheFormat = fileInfo != nullptr && decodedImage != nullptr ? CacheFileFormat(*fileInfo, *decodedImage) : 0;
        if (cacheFormat != 0) {
            const std::string& fileName = FDL->Destination;
            const std::string ext = ExtractFileExt(fileName);
            const std::string name = fileName.substr(0, fileName.size() - ext.size()) + "_" +
                                     std::to_string(pageNumber) + (cacheFormat == kFormatPng ? ".png" : ext);
            // A failed save leaves CacheName empty; the page is still made.
            if (SaveBitmap(name, *decodedImage, cacheFormat, 0, 0, 0) == kImagingSuccess) {
                cacheName = name;
            }
        }
        int index = 0;
        int count = 0;
        {
            const TTreeLock tree = LockTree();
            page = TempPLO->AddChild();
            page->URLName = TempPLO->URLName;
            page->FileName = FDL->Destination;
            page->CacheName = std::move(cacheName);
            page->ContentType = FDL->ContentType;
            page->TempFile = FDL->TempFile;
            page->DLType = FDL->DLType;
            page->PageNo = pageNumber;
            if (fileInfo != nullptr) {
                SetPageSize(*page, *fileInfo);
            }
            page->Completed = true;
            page->Thumbnail = thumbnail;
            // The downloader's per-page error is copied only when one was set; otherwise the node
            // keeps the error AddChild carried over.
            if (FDL->PageErrorCode != 0) {
                page->ErrorCode = FDL->PageErrorCode;
                page->ErrorText = FDL->PageErrorText;
            }
            // Marked before ContentIndexFor, which counts the marked nodes ahead of this one in
            // depth-first order.
            page->SetIsContent(true);
            // The page's rank among content nodes in depth-first order becomes its content-list
            // position, clamped to the current count.
            index = ContentIndexFor(page);
            TContentList::TLocked content = FContentList.LockList();
            count = content.Count();
            content.Insert(index < count ? index : count, page);
        }
        // Example: page X is current at 0 and a new page is inserted at 0, so X moves to 1. Going
        // to -1 and then 0 makes the new first page current and raises the change event; setting 0
        // directly would match the stored value and do nothing.
        if (index == 0 && count > 0) {
            SetCurrentContentIndex(-1);
        }
        if (FCurrentContentIndex == -1) {
            SetCurrentContentIndex(0);
        }
    } catch (const std::bad_alloc&) {
        // A page only half made is no page: it leaves the tree and both lists.
        if (page != nullptr) {
            const TTreeLock tree = LockTree();
            // Delete frees the page; as it is freed it leaves the depth-first and content lists.
            TempPLO->PageEnum.Delete(page);
            page = nullptr;
        }
        NoteOutOfMemory("out of memory while adding page " + std::to_string(pageNumber) + " of " +
                        StripURLCredentials(TempPLO->URLName));
    }
    // Normally each page is announced at once. During a stop on the loader thread it waits in
    // FPendingPages, and FlushNewContent hands it over later.
    if (page != nullptr && !FDestroying && !FStop && !FEventsOff) {
        EventOnNewContentExec(page);
    } else if (page != nullptr && !FDestroying && !FMainThread.IsMainThread()) {
        // Listed while a stop was coming: handed over with the rest when the loader ends.
        FPendingPages.push_back(page);
    }
    // A full tree takes no more pages of this source either.
    return Stopping() || refused || FOutOfMemory ? E_ABORT : S_OK;
}

HRESULT TPageRoot::DLProgress(const TProgressInfo& progress) {
    if (OnProgress) {
        // Read before the handler runs, so the answer reflects the state as the downloader
        // reported progress.
        const bool stopping = Stopping();
        EventOnProgressExec(progress);
        return stopping ? E_ABORT : S_OK;
    }
    return Stopping() ? E_ABORT : S_OK;
}

// ---- clearing ---------------------------------------------------------------

void TPageRoot::DeleteTemporaryFiles() {
    const std::string folder = GetTempDir();
    // With no other viewer running, every prefixed entry in the temporary folder goes, whichever
    // document made it.
    if (!IsOtherInstanceAlive()) {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        // Names are collected first and removed after, so the folder is not changed while it is
        // read.
        std::vector<std::string> names;
        while (dir) {
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                break;
            }
            if (HasTempPrefix(entry->d_name)) {
                names.emplace_back(entry->d_name);
            }
        }
        for (const std::string& name : names) {
            RemoveQuietly(folder + name);
        }
        return;
    }
    // Another viewer lives: only this document's own files go.
    FlatList.ForEach([&](const TPageListObj& node) {
        // Only the last path part is used and looked for in the temporary folder, whatever folder
        // the node named.
        for (const std::string* name : {&node.URLName, &node.FileName, &node.CacheName, &node.TempFile}) {
            const std::string fileName = ExtractFileName(*name);
            if (HasTempPrefix(fileName)) {
                RemoveQuietly(folder + fileName);
            }
        }
        // An extraction folder of this document inside the temporary folder.
        if (node.Folder.size() > folder.size() && node.Folder.compare(0, folder.size(), folder) == 0 &&
            HasTempPrefix(std::string_view(node.Folder).substr(folder.size()))) {
            RemoveQuietly(node.Folder);
        }
    });
}

bool TPageRoot::Clear() {
    WriteLog(ClassName(), "TPageRoot.Clear - START");
    WriteLog(ClassName(), "  Before Stop AllLevelsExpandThread");
    const bool stopped = StopAllLevelsExpandThread();
    WriteLog(ClassName(), std::string("  After Stop AllLevelsExpandThread; Result = ") + BoolText(stopped));
    // The loader could still be using nodes, so nothing is freed and false is returned.
    if (!stopped) {
        return false;
    }
    try {
        {
            // Both locks are held, so a main-thread reader waits until the tree and its files are
            // gone.
            const TTreeLock tree = LockTree();
            TContentList::TLocked content = FContentList.LockList();
            DeleteTemporaryFiles();
            ::unlink((GetTempDir() + "_PaxidList.Paxid").c_str());
            WriteLog(ClassName(), "  PageEnum.Clear");
            FreeTree();
            WriteLog(ClassName(), "  FlatList.Clear");
            FlatList.Clear();
            WriteLog(ClassName(), "  FContentList.UnlockList");
        }
        WriteLog(ClassName(), "  FContentList.Clear");
        // Locked again after the tree lock is released; the list empties under its own lock.
        FContentList.LockList().Clear();
        // No node is being fetched, so an AddPage before the next fetch adds nothing.
        TempPLO = nullptr;
        // -1 is accepted here even with an empty list; no change event fires for it.
        SetCurrentContentIndex(-1);
    } catch (const std::exception& error) {
        // A failure while freeing is only logged; the loader is stopped, so the result is still
        // true.
        WriteLog(ClassName(), std::string("  Exception : ") + error.what());
    }
    WriteLog(ClassName(), "TPageRoot.Clear - END");
    return true;
}

// ---- lists ------------------------------------------------------------------

TPageListObj* TPageRoot::Nodes(int index) const {
    // A negative index gives nullptr without asking the list.
    return index < 0 ? nullptr : FlatList.At(static_cast<std::size_t>(index));
}

int TPageRoot::CompletedCount() const {
    int completed = 0;
    // Walks the whole depth-first list on every call.
    FlatList.ForEach([&](const TPageListObj& node) { completed += node.Completed ? 1 : 0; });
    return completed;
}

int TPageRoot::ContentIndexFor(const TPageListObj* node) const {
    if (node == nullptr) {
        // With no node, the total number of content nodes is returned, which is the position of
        // one appended at the end.
        return static_cast<int>(FlatList.MarkedCount());
    }
    return static_cast<int>(FlatList.MarkedBefore(node->FFlatLink));
}

// Each of these takes the content-list lock for just the one call; a count and a later item may
// come from different states of the list.
int TPageRoot::ContentCount() { return FContentList.LockList().Count(); }

TPageListObj* TPageRoot::ContentItem(int index) { return FContentList.LockList().Items(index); }

int TPageRoot::IndexOfContent(const TPageListObj* page) { return FContentList.LockList().IndexOf(page); }

void TPageRoot::RemoveContent(TPageListObj* page) { FContentList.LockList().Remove(page); }

int TPageRoot::ImageContentCount() {
    int images = 0;
    // Only pages whose source the downloader typed as an image are counted.
    FContentList.LockList().ForEach([&images](const TPageListObj& page) { images += page.DLType == dltImage; });
    return images;
}

TPageListObj* TPageRoot::CurrentContent() { return ContentItem(FCurrentContentIndex); }

void TPageRoot::PlaceInFlatList(TPageListObj& child) {
    TPageListObj* parent = child.Parent;
    // The mark is set before insertion, so the list's marked counts include the child from the
    // start.
    FlatList.SetMarked(child.FFlatLink, child.IsContent());
    // A node with no parent, or whose parent is not in the list (the root is never in it), is
    // appended at the end.
    if (parent == nullptr || !parent->FFlatLink.Linked) {
        FlatList.Insert(FlatList.Count(), child.FFlatLink);
        return;
    }
    // Right after the parent's existing subtree; its count includes the new child.
    FlatList.Insert(FlatList.IndexOf(parent->FFlatLink) + static_cast<std::size_t>(parent->DescendantCount()),
                    child.FFlatLink);
}

void TPageRoot::MarkContent(TPageListObj& node, bool isContent) {
    // After the destructor has freed the tree the lists may be gone; nodes freed then are not
    // looked up.
    if (FListsAlive) {
        FlatList.SetMarked(node.FFlatLink, isContent);
    }
}

void TPageRoot::Forget(TPageListObj& node) {
    if (!FListsAlive) {
        return;
    }
    FlatList.Remove(node.FFlatLink);
    FContentList.LockList().Remove(&node);
}

// ---- current page -------------------------------------------------------------

void TPageRoot::SetCurrentContentIndex(int value) {
    const int current = FCurrentContentIndex;
    WriteLog(ClassName(), "SetCurrentContentIndex CurrentContentIndex=" + std::to_string(current) +
                              "  Value=" + std::to_string(value));
    // -1 means no current page. Anything past the last page, or the value already set, is ignored.
    // Example: with 3 pages, NextContent on page 2 asks for 3 and stays on 2.
    if (value < -1 || value >= ContentCount() || value == current) {
        return;
    }
    FCurrentContentIndex = value;
    // Going to -1 raises no event.
    if (value >= 0 && OnCurrentContentChanged) {
        WriteLog(ClassName(), "SetCurrentContentIndex Exec");
        EventOnCurrentContentChangedExec(ContentItem(value));
    }
}

TPageListObj* TPageRoot::GoToContent(int index) {
    SetCurrentContentIndex(index);
    return CurrentContent();
}

TPageListObj* TPageRoot::NextContent() { return GoToContent(FCurrentContentIndex + 1); }
TPageListObj* TPageRoot::PrevContent() { return GoToContent(FCurrentContentIndex - 1); }
TPageListObj* TPageRoot::FirstContent() { return GoToContent(0); }
TPageListObj* TPageRoot::LastContent() { return GoToContent(ContentCount() - 1); }
// True also when no page is current (-1).
bool TPageRoot::IsFirstContent() { return FCurrentContentIndex < 1; }
// With no pages, -1 >= -1 holds, so an empty document is at its last page.
bool TPageRoot::IsLastContent() { return FCurrentContentIndex >= ContentCount() - 1; }

// ---- forwarders -----------------------------------------------------------------

int TPageRoot::ThumbWidth() const { return FDL && FDL->ThumbImage ? FDL->ThumbImage->ThumbWidth : 0; }
void TPageRoot::SetThumbWidth(int width) {
    if (FDL && FDL->ThumbImage) {
        FDL->ThumbImage->ThumbWidth = width;
    }
}
int TPageRoot::ThumbHeight() const { return FDL && FDL->ThumbImage ? FDL->ThumbImage->ThumbHeight : 0; }
void TPageRoot::SetThumbHeight(int height) {
    if (FDL && FDL->ThumbImage) {
        FDL->ThumbImage->ThumbHeight = height;
    }
}
int TPageRoot::ThumbShowTextLevel() const {
    return FDL && FDL->ThumbImage ? FDL->ThumbImage->ThumbShowTextLevel : 0;
}
void TPageRoot::SetThumbShowTextLevel(int level) {
    if (FDL && FDL->ThumbImage) {
        FDL->ThumbImage->ThumbShowTextLevel = level;
    }
}
std::uintptr_t TPageRoot::WindowHandle() const { return FDL ? FDL->WindowHandle : 0; }
void TPageRoot::SetWindowHandle(std::uintptr_t window) {
    if (FDL) {
        FDL->WindowHandle = window;
    }
}

// ---- event delivery ---------------------------------------------------------------

void TPageRoot::Deliver(const char* name, bool hasHandler, const std::function<void()>& synchronised,
                        const std::function<void()>& direct) {
    if (!FMainThread.IsMainThread()) {
        // Pages waiting in a batch are handed over first, so a handler never hears of an event
        // before the pages that came ahead of it.
        FlushNewContent();
        // From the loader: the call runs on the main thread while the loader
        // waits. Without a handler there is nothing to wait for.
        if (FPageRootThread && hasHandler) {
            FPageRootThread->Synchronize(synchronised);
        }
    } else {
        // On the main thread the call is made directly, with or without a handler; the lambdas
        // check for the handler themselves.
        direct();
    }
    WriteLog(ClassName(), std::string(name) + " End");
}

std::string TPageRoot::StartLine(const char* name) const {
    return std::string(name) + " Start MainThreadID=" + std::to_string(MainThreadID) +
           "; GetCurrentThreadID = " + std::to_string(TPageRootThread::CurrentThreadId());
}

void TPageRoot::EventOnNewContentExec(TPageListObj* page) {
    WriteLog(ClassName(), StartLine("EventOnNewContentExec"));
    WriteLog(ClassName(), std::string("Assigned(FOnNewContent) = ") + BoolText(static_cast<bool>(OnNewContent)));
    // On the main thread there is no batching: the page and the done notice go out at once.
    if (FMainThread.IsMainThread()) {
        if (OnNewContent) {
            OnNewContent(page);
        }
        if (OnNewContentDone) {
            OnNewContentDone();
        }
        WriteLog(ClassName(), "EventOnNewContentExec End");
        return;
    }
    // One synchronised call per page made loading 100,000 pages take minutes
    // in the window: the pages wait for a batch instead.
    if (FPendingPages.empty()) {
        // The time of the oldest waiting page; the batch wait is measured from it.
        FPendingSince = std::chrono::steady_clock::now();
    }
    FPendingPages.push_back(page);
    if (FAnnouncedPages == 0) {
        // The first page of a load is shown at once; later ones wait for their batch.
        FlushNewContent();  // the first page is shown at once
    } else {
        FlushNewContentWhenDue();
    }
}

void TPageRoot::FlushNewContentWhenDue() {
    // What a handler refreshes per batch grows with the document (counts,
    // the strip's layout): batches of a large document come less often, so
    // that its refreshes cost the same share of the loading at any size.
    const int waitMs = std::clamp(FAnnouncedPages / 250, kNewContentBatchMs, kNewContentBatchMaxMs);
    if (!FPendingPages.empty() &&
        std::chrono::steady_clock::now() - FPendingSince >= std::chrono::milliseconds(waitMs)) {
        FlushNewContent();
    }
}

void TPageRoot::FlushNewContent() {
    if (FPendingPages.empty()) {
        return;
    }
    std::vector<TPageListObj*> pages;
    // Swapped out before any handler runs, so pages added meanwhile start a new batch.
    pages.swap(FPendingPages);
    // Counted even when the pages reach no handler, so batch intervals grow the same either way.
    FAnnouncedPages += static_cast<int>(pages.size());
    const bool hasHandler = static_cast<bool>(OnNewContent) || static_cast<bool>(OnNewContentDone);
    // Pages added before a stop are still handed over, as each was when it
    // came; a page root being destroyed tells nobody.
    if (FDestroying || !hasHandler || (!FPageRootThread && !FMainThread.IsMainThread())) {
        return;
    }
    const auto deliver = [this, &pages] {
        WriteLog(ClassName(), "EventOnNewContentSync START pages=" + std::to_string(pages.size()));
        for (TPageListObj* page : pages) {
            if (OnNewContent) {
                OnNewContent(page);
            }
        }
        if (OnNewContentDone) {
            OnNewContentDone();
        }
        WriteLog(ClassName(), "EventOnNewContentSync END");
    };
    if (FMainThread.IsMainThread()) {
        deliver();
    } else {
        // The loader waits while the batch runs on the main thread, so capturing pages by
        // reference holds.
        FPageRootThread->Synchronize(deliver);
    }
    WriteLog(ClassName(), "EventOnNewContentExec End");
}

void TPageRoot::EventOnCurrentContentChangedExec(TPageListObj* page) {
    WriteLog(ClassName(), StartLine("EventOnCurrentContentChangedExec"));
    // The page travels with the call: the loader and the main thread may both
    // announce a page at once, and a stored argument would be shared by them.
    const auto handle = [this, page] {
        if (OnCurrentContentChanged) {
            OnCurrentContentChanged(page);
        }
    };
    Deliver("EventOnCurrentContentChangedExec", static_cast<bool>(OnCurrentContentChanged), handle, handle);
}

void TPageRoot::EventOnProgressExec(const TProgressInfo& progress) {
    WriteLog(ClassName(), StartLine("EventOnProgressExec"));
    // progress is captured by reference; Deliver runs the call synchronously in either thread.
    const auto handle = [this, &progress] {
        if (OnProgress) {
            OnProgress(progress);
        }
    };
    Deliver("EventOnProgressExec", static_cast<bool>(OnProgress), handle, handle);
}

void TPageRoot::EventOnCommandExec(const std::string& command) {
    WriteLog(ClassName(), StartLine("EventOnCommandExec"));
    // command is captured by reference, for the same reason as progress above.
    const auto handle = [this, &command] {
        if (OnCommand) {
            OnCommand(command);
        }
    };
    Deliver("EventOnCommandExec", static_cast<bool>(OnCommand), handle, handle);
}

}  // namespace paxid
