/*
 * Draws page thumbnails on worker threads and keeps the results in a cache bounded by bytes.
 * Request queues a job per page, and a newer request replaces the queued one. Workers take the
 * newest job, draw it with a fresh TThumbImage and collect the answers; one Synchronize call at a
 * time hands the batch to DeliverAnswers on the main thread, which caches each picture and calls
 * OnReady. A generation counter, bumped by Reset, and the start stamps recorded by Forget drop
 * answers that have gone stale. The LRU list and the cache map are used without FLock.
 */
#include "retrieval/pThumbnailPool.h"

#include "document/pPageObj.h"
#include "foundation/pLog.h"
#include "platform/imaging/Bitmap.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pThumbImage.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace paxid {

namespace {

// What a picture of width x height costs: the decoder keeps 24-bit pictures
// as 32 bits a pixel, plus the bookkeeping of the picture and its entry.
std::size_t PictureBytes(const TBitmap& picture) {
    // With the 256-byte overhead, a 70x100 picture counts 70*100*4 + 256 = 28256 bytes.
    constexpr std::size_t kOverhead = 256;
    if (picture.IsEmpty()) {
        return kOverhead;
    }
    return static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()) * 4 + kOverhead;
}

}  // namespace

std::size_t TThumbnailPool::TCacheKeyHash::operator()(const TCacheKey& key) const noexcept {
    const std::size_t page = std::hash<const void*>()(key.Page);
    // Width and height are mixed in unevenly, so 70x100 and 100x70 for the same page hash
    // differently.
    return page ^ (static_cast<std::size_t>(key.Width) * 0x9E3779B1u + static_cast<std::size_t>(key.Height));
}

TThumbnailPool::TThumbnailPool(TMainThread& mainThread, std::size_t cacheBytes, int workers)
    : FMainThread(mainThread), FCacheBytes(cacheBytes) {
    // hardware_concurrency may report 0, hence the floor of one worker.
    FWorkerCount = workers > 0 ? workers : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

TThumbnailPool::~TThumbnailPool() {
    {
        std::lock_guard guard(FLock);
        FEnding = true;
        FQueue.clear();
        FQueued.clear();
    }
    FWork.notify_all();
    if (FWorkers.empty()) {
        return;
    }
    // A worker may be waiting for the main thread to take its answers: keep
    // running them (they are dropped now) until every worker has ended.
    FMainThread.WaitUntil([this] {
        std::lock_guard guard(FLock);
        return FRunning == 0;
    });
    for (std::thread& worker : FWorkers) {
        worker.join();
    }
}

std::shared_ptr<const TBitmap> TThumbnailPool::Find(const TPageListObj& page, TThumbSize size) {
    // A picture held by the page itself wins over the cache.
    if (page.Thumbnail) {
        return page.Thumbnail;
    }
    const auto found = FCache.find(TCacheKey{&page, size.Width, size.Height});
    if (found == FCache.end()) {
        return nullptr;
    }
    // A hit moves the entry to the front of the LRU list, so it is evicted last.
    FLru.splice(FLru.begin(), FLru, found->second);
    return found->second->Picture;
}

void TThumbnailPool::Request(const TPageListObj& page, TThumbSize size) {
    if (std::shared_ptr<const TBitmap> picture = Find(page, size)) {
        if (OnReady) {
            // A cached picture is answered at once, on the caller's thread, before any size check.
            OnReady(page, picture);
        }
        return;
    }
    if (size.Width <= 0 || size.Height <= 0) {
        return;
    }
    TJob job;
    job.Page = &page;
    job.Size = size;
    job.FileName = page.LocalFileName();
    job.PageNo = page.PageNo;
    {
        std::lock_guard guard(FLock);
        if (FEnding) {
            return;
        }
        job.Generation = FGeneration;
        if (const auto drawing = FDrawing.find(&page);
            drawing != FDrawing.end() && drawing->second == FGeneration) {
            // This also drops a request for a different size while the page is being drawn; only
            // the size already being drawn arrives.
            return;  // its answer is on the way
        }
        if (const auto queued = FQueued.find(&page); queued != FQueued.end()) {
            // The older queued job is replaced, and the new one goes to the back, which is where
            // workers take from, so it is drawn next.
            FQueue.erase(queued->second);
            FQueued.erase(queued);
        }
        FQueued.emplace(&page, FQueue.insert(FQueue.end(), std::move(job)));
    }
    // Workers are started by the first request that reaches this point, not by the constructor.
    if (FWorkers.empty()) {
        FWorkers.reserve(static_cast<std::size_t>(FWorkerCount));
        try {
            for (int i = 0; i < FWorkerCount; ++i) {
                FWorkers.emplace_back([this] { Work(); });
            }
        } catch (const std::exception& error) {
            // Fewer workers draw more slowly; none leaves the rows empty.
            WriteLog("TThumbnailPool", std::string("Request cannot start a worker: ") + error.what());
        }
    }
    FWork.notify_one();
}

// Only a queued job is removed; a drawing already running still delivers its answer.
void TThumbnailPool::Cancel(const TPageListObj& page) {
    std::lock_guard guard(FLock);
    if (const auto queued = FQueued.find(&page); queued != FQueued.end()) {
        FQueue.erase(queued->second);
        FQueued.erase(queued);
    }
}

void TThumbnailPool::Reset() {
    {
        std::lock_guard guard(FLock);
        // Answers drawn under the old generation are dropped, both in Work and in DeliverAnswers.
        // The cache is cleared outside the lock.
        ++FGeneration;
        FQueue.clear();
        FQueued.clear();
        FDrawing.clear();
        FForgotten.clear();
        FAnswers.clear();
    }
    FLru.clear();
    FCache.clear();
    FCachedBytes = 0;
}

void TThumbnailPool::Forget(const TPageListObj& page) {
    {
        std::lock_guard guard(FLock);
        // Every drawing started so far has Started at most FStarts and will be dropped. For
        // example, with FStarts at 7, a job stamped 7 is discarded and one stamped 8 is kept.
        FForgotten[&page] = FStarts;
        FDrawing.erase(&page);  // a new request draws it again
    }
    // Every cached size of the page goes.
    for (auto entry = FLru.begin(); entry != FLru.end();) {
        if (entry->Key.Page == &page) {
            FCachedBytes -= entry->Bytes;
            FCache.erase(entry->Key);
            entry = FLru.erase(entry);
        } else {
            ++entry;
        }
    }
}

void TThumbnailPool::Hold(bool held) {
    {
        std::lock_guard guard(FLock);
        // While held, workers take no new job, but drawings already running finish.
        FHeld = held;
    }
    if (!held) {
        FWork.notify_all();
    }
}

void TThumbnailPool::SetCacheBytes(std::size_t bytes) {
    // Lowering the bound evicts at once.
    FCacheBytes = bytes;
    Evict(FCacheBytes);
}

int TThumbnailPool::PendingCount() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FQueue.size());
}

int TThumbnailPool::DrawnCount() const {
    std::lock_guard guard(FLock);
    return FDrawn;
}

// ---- workers ------------------------------------------------------------------

void TThumbnailPool::Work() {
    {
        std::lock_guard guard(FLock);
        // FRunning lets the destructor wait until every worker has left this loop.
        ++FRunning;
    }
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FLock);
            FWork.wait(lock, [this] { return FEnding || (!FHeld && !FQueue.empty()); });
            if (FEnding) {
                break;
            }
            // Last in, first out: the most recent request is drawn first.
            job = std::move(FQueue.back());
            FQueue.pop_back();
            FQueued.erase(job.Page);
            // Marks the page as being drawn, so Request does not queue it again meanwhile; Started
            // orders this drawing against Forget.
            FDrawing[job.Page] = job.Generation;
            job.Started = ++FStarts;
        }
        TAnswer answer = Draw(job);
        bool askMainThread = false;
        {
            std::lock_guard guard(FLock);
            ++FDrawn;
            // The entry is erased only if it is still this job's, since a Reset and a new request
            // may have put another generation there.
            if (const auto drawing = FDrawing.find(job.Page);
                drawing != FDrawing.end() && drawing->second == job.Generation) {
                FDrawing.erase(drawing);
            }
            if (job.Generation == FGeneration && !FEnding) {
                FAnswers.push_back(std::move(answer));
                askMainThread = !FDeliveryAsked;
                // Set only by the worker that asks; DeliverAnswers clears it, so the next answer
                // after that asks again.
                FDeliveryAsked = FDeliveryAsked || askMainThread;
            }
        }
        // One worker at a time carries the answers over; the others go on
        // drawing and their answers travel with the next hand-over.
        if (askMainThread) {
            FMainThread.Synchronize([this] { DeliverAnswers(); });
        }
    }
    {
        std::lock_guard guard(FLock);
        --FRunning;
    }
    // Lets the destructor's WaitUntil check FRunning again.
    FMainThread.Wake();
}

TThumbnailPool::TAnswer TThumbnailPool::Draw(const TJob& job) {
    TAnswer answer;
    answer.Job = job;
    try {
        TThumbImage thumb;
        thumb.ThumbWidth = job.Size.Width;
        thumb.ThumbHeight = job.Size.Height;
        thumb.SetFileName(job.FileName);
        thumb.SetPage(job.PageNo);
        // Not loaded still yields the crossed box, which is delivered and cached like any other
        // picture.
        answer.Picture = std::make_shared<const TBitmap>(thumb.PageThumbnail(answer.Loaded, nullptr));
        if (!answer.Loaded) {
            answer.LoadError = thumb.LoadError();
        }
    } catch (const std::exception& error) {
        // Out of memory on a huge page: no picture, and the row stays empty.
        WriteLog("TThumbnailPool", "Draw " + job.FileName + " page " + std::to_string(job.PageNo) +
                                       " EXCEPTION " + error.what());
        answer.Picture.reset();
        answer.Loaded = false;
        answer.LoadError = error.what();
    }
    return answer;
}

void TThumbnailPool::DeliverAnswers() {
    std::vector<TAnswer> answers;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(FLock);
        answers.swap(FAnswers);
        // Cleared under the lock, so any answer added after this swap triggers a new Synchronize
        // call.
        FDeliveryAsked = false;
        // While the pool is ending, generation is 0.
        generation = FEnding ? 0 : FGeneration;
        // Drawn from a file that has changed since (Forget): not kept.
        std::erase_if(answers, [this](const TAnswer& answer) {
            const auto forgotten = FForgotten.find(answer.Job.Page);
            return forgotten != FForgotten.end() && answer.Job.Started <= forgotten->second;
        });
    }
    for (const TAnswer& answer : answers) {
        // A reset since the drawing began means the page may be gone.
        if (answer.Job.Generation != generation) {
            continue;
        }
        if (!answer.Loaded && OnLoadError) {
            OnLoadError(*answer.Job.Page, answer.LoadError);
        }
        if (!answer.Picture) {
            continue;
        }
        // Failed pages are cached too, with the crossed box, together with their OnLoadError call.
        Store(TCacheKey{answer.Job.Page, answer.Job.Size.Width, answer.Job.Size.Height}, answer.Picture);
        if (OnReady) {
            OnReady(*answer.Job.Page, answer.Picture);
        }
    }
}

// ---- cache --------------------------------------------------------------------

void TThumbnailPool::Store(const TCacheKey& key, const std::shared_ptr<const TBitmap>& picture) {
    if (const auto found = FCache.find(key); found != FCache.end()) {
        // A picture already stored under the same page and size is replaced, not counted twice.
        FCachedBytes -= found->second->Bytes;
        FLru.erase(found->second);
        FCache.erase(found);
    }
    const std::size_t bytes = PictureBytes(*picture);
    FLru.push_front(TCacheEntry{key, picture, bytes});
    FCache.emplace(key, FLru.begin());
    FCachedBytes += bytes;
    // A picture larger than the whole bound is evicted again at once, but OnReady still receives
    // it from DeliverAnswers.
    Evict(FCacheBytes);
}

void TThumbnailPool::Evict(std::size_t bound) {
    while (FCachedBytes > bound && !FLru.empty()) {
        // The back of the LRU list is the least recently used entry.
        const TCacheEntry& oldest = FLru.back();
        FCachedBytes -= oldest.Bytes;
        FCache.erase(oldest.Key);
        FLru.pop_back();
    }
}

}  // namespace paxid
