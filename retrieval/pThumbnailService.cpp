#include "retrieval/pThumbnailService.h"

#include "document/pPageObj.h"

namespace paxid {

std::shared_ptr<const TBitmap> TLoaderThumbnails::Find(const TPageListObj& page, TThumbSize) {
    // The loader draws every page at the document's thumbnail size, which is
    // the size the strip asks for.
    return page.Thumbnail;
}

void TLoaderThumbnails::Request(const TPageListObj& page, TThumbSize size) {
    if (std::shared_ptr<const TBitmap> picture = Find(page, size); picture && OnReady) {
        OnReady(page, picture);
    }
}

}  // namespace paxid
