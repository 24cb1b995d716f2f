#pragma once

#include "retrieval/pThumbnailService.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace paxid {

class TMainThread;

// Thumbnails drawn on request by a pool of worker threads, one per core by
// default. A page that already carries a picture (an icon, a box, a page the
// loader or an edit drew) is answered from it; an image page without one is
// decoded by a worker at the size asked for. The newest request is served
// first, a cancelled request that has not started is dropped, and drawn
// pictures stay in a cache bounded in bytes: the least recently found go
// first and are drawn again when asked for again.
//
// Requests, answers, the cache and OnReady belong to the main thread. A
// worker copies nothing from the page node: what it needs (file, page, size)
// is taken from the node when the request is made, and the node's address is
// only a key, so the loader may go on adding pages meanwhile. Answers cross
// to the main thread in batches through TMainThread::Synchronize.
class TThumbnailPool final : public TThumbnailService {
public:
    // 256 MiB of drawn pictures.
    static constexpr std::size_t kDefaultCacheBytes = std::size_t{256} << 20;

    // workers 0: one per core. The workers start with the first request, so
    // a program that never asks for a picture runs no thread for it.
    explicit TThumbnailPool(TMainThread& mainThread, std::size_t cacheBytes = kDefaultCacheBytes, int workers = 0);
    // Ends the workers, running the answers they hand over meanwhile.
    ~TThumbnailPool() override;
    TThumbnailPool(const TThumbnailPool&) = delete;
    TThumbnailPool& operator=(const TThumbnailPool&) = delete;

    std::shared_ptr<const TBitmap> Find(const TPageListObj& page, TThumbSize size) override;
    void Request(const TPageListObj& page, TThumbSize size) override;
    void Cancel(const TPageListObj& page) override;
    void Reset() override;
    void Forget(const TPageListObj& page) override;

    // While held, workers start no new drawing and requests queue up, so that
    // the rows one paint asks for are served in its order and not in the
    // order the first idle worker happened to take them.
    void Hold(bool held) override;

    // The bound of the cache in bytes; a smaller one evicts at once.
    void SetCacheBytes(std::size_t bytes);
    std::size_t CacheBytes() const { return FCacheBytes; }
    // Bytes of the pictures held now.
    std::size_t CachedBytes() const { return FCachedBytes; }
    std::size_t CachedCount() const { return FCache.size(); }
    // Requests waiting for a worker.
    int PendingCount() const;
    int WorkerCount() const { return FWorkerCount; }
    // Pictures drawn since the pool was made.
    int DrawnCount() const;

    // Runs on the main thread, before OnReady, for a request whose page could
    // not be decoded: the reason in the decoder's words. OnReady then brings
    // the crossed box; when not even that could be drawn (no memory) it does
    // not come, and this is the request's only answer.
    std::function<void(const TPageListObj& page, const std::string& reason)> OnLoadError;

private:
    struct TJob {
        const TPageListObj* Page = nullptr;  // key only; never read by a worker
        std::uint64_t Generation = 0;
        TThumbSize Size;
        std::string FileName;
        int PageNo = 0;
        std::uint64_t Started = 0;  // when a worker took it, in FStarts
    };
    struct TAnswer {
        TJob Job;
        std::shared_ptr<const TBitmap> Picture;
        bool Loaded = false;
        std::string LoadError;  // when not loaded
    };
    struct TCacheKey {
        const TPageListObj* Page = nullptr;
        int Width = 0;
        int Height = 0;
        friend bool operator==(const TCacheKey&, const TCacheKey&) = default;
    };
    struct TCacheKeyHash {
        std::size_t operator()(const TCacheKey& key) const noexcept;
    };
    struct TCacheEntry {
        TCacheKey Key;
        std::shared_ptr<const TBitmap> Picture;
        std::size_t Bytes = 0;
    };

    void Work();
    static TAnswer Draw(const TJob& job);
    // Main thread: hands the finished pictures to the cache and OnReady.
    void DeliverAnswers();
    void Store(const TCacheKey& key, const std::shared_ptr<const TBitmap>& picture);
    void Evict(std::size_t bound);

    TMainThread& FMainThread;
    int FWorkerCount = 1;
    std::vector<std::thread> FWorkers;  // main thread only

    // Shared with the workers, under FLock.
    mutable std::mutex FLock;
    std::condition_variable FWork;
    std::list<TJob> FQueue;  // served from the back
    std::unordered_map<const TPageListObj*, std::list<TJob>::iterator> FQueued;
    std::unordered_map<const TPageListObj*, std::uint64_t> FDrawing;  // page -> generation
    std::vector<TAnswer> FAnswers;
    bool FDeliveryAsked = false;
    bool FHeld = false;
    bool FEnding = false;
    int FRunning = 0;  // workers that have not ended
    std::uint64_t FGeneration = 1;
    std::uint64_t FStarts = 0;  // drawings begun
    // Pages forgotten, with FStarts at that moment: drawings begun before are stale.
    std::unordered_map<const TPageListObj*, std::uint64_t> FForgotten;
    int FDrawn = 0;

    // Main thread only.
    std::size_t FCacheBytes;
    std::size_t FCachedBytes = 0;
    std::list<TCacheEntry> FLru;  // most recently found first
    std::unordered_map<TCacheKey, std::list<TCacheEntry>::iterator, TCacheKeyHash> FCache;
};

}  // namespace paxid
