#pragma once

#include <functional>
#include <memory>

namespace paxid {

class TBitmap;
class TPageListObj;

// The size of a thumbnail in pixels.
struct TThumbSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TThumbSize&, const TThumbSize&) = default;
};

// Thumbnails on request: whoever shows pages (the window's strip, the tool's
// --thumbs) asks for the pictures of the pages it is about to show and
// cancels the requests of pages that scrolled away. Pictures are drawn off
// the main thread and handed back on it through OnReady.
//
// Pages are identified by their node; a node is valid until the document is
// cleared, and Reset must be called before that so that no answer refers to
// a freed node. Main thread only.
class TThumbnailService {
public:
    virtual ~TThumbnailService() = default;

    // The page's picture when it is drawn at size; nullptr while it is not.
    // Never draws and never blocks.
    virtual std::shared_ptr<const TBitmap> Find(const TPageListObj& page, TThumbSize size) = 0;
    // Asks for the page's picture at size. OnReady follows once it is drawn,
    // unless the request is cancelled first. Requests made later are served
    // first: the rows painted last are the ones on screen.
    virtual void Request(const TPageListObj& page, TThumbSize size) = 0;
    // The page is no longer shown: its request is dropped when it has not started.
    virtual void Cancel(const TPageListObj& page) = 0;
    // Forgets every request and picture; called before the document is cleared.
    virtual void Reset() = 0;
    // The page's file has changed (an edited page was written back): its
    // pictures are dropped, and one being drawn now is not kept.
    virtual void Forget(const TPageListObj&) {}
    // While held, no new drawing starts and requests only queue up, so that
    // the rows one paint asks for are served in that paint's order.
    virtual void Hold(bool) {}

    // Runs on the main thread with a picture Request asked for.
    std::function<void(const TPageListObj& page, const std::shared_ptr<const TBitmap>& picture)> OnReady;
};

// Serves the pictures the loader draws while it adds the pages: every page
// arrives with its thumbnail, so Find answers at once and a request is
// answered from it without drawing anything.
class TLoaderThumbnails final : public TThumbnailService {
public:
    std::shared_ptr<const TBitmap> Find(const TPageListObj& page, TThumbSize size) override;
    void Request(const TPageListObj& page, TThumbSize size) override;
    void Cancel(const TPageListObj&) override {}
    void Reset() override {}
};

}  // namespace paxid
