#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace paxid {

// A page picture as the page helper drew it: Poppler's rgb24 rows (three
// bytes a pixel, red first, rows padded to 4 bytes), mapped from the memory
// file the helper wrote; unmapped when the picture goes.
class TPdfChildPicture {
public:
    TPdfChildPicture() = default;
    ~TPdfChildPicture();
    TPdfChildPicture(const TPdfChildPicture&) = delete;
    TPdfChildPicture& operator=(const TPdfChildPicture&) = delete;

    const char* Rows() const { return FRows; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::ptrdiff_t BytesPerRow() const { return FBytesPerRow; }

private:
    friend class TPdfChildReader;
    void* FMapping = nullptr;
    std::size_t FMappingSize = 0;
    const char* FRows = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    std::ptrdiff_t FBytesPerRow = 0;
};

enum class TPdfChildOutcome {
    Rendered,  // the picture is there
    Stopped,   // the decode was asked to stop; the helper is killed and reaped
    Failed,    // no picture, the cause logged once: the caller draws the page itself
    Crashed,   // the helper died of a fault while drawing: the page would take the program down with it
};

// Draws page index (0-based) of the PDF in data whole, as RenderWholePdfPage
// does, in the helper process "paxid-pdf-page", looking at this thread's
// decode stop about every 10 ms while the helper works. The helper gets a copy
// of the PDF in a memory file, never a path; width and height are the size the
// page is expected to have in pixels (a picture of another size is refused).
// The helper never outlives the call: on a stop or any failure it is killed
// and reaped, and its memory files are closed.
TPdfChildOutcome RenderPdfPageInChild(std::span<const std::uint8_t> data, int index, int width, int height,
                                      TPdfChildPicture& picture);

}  // namespace paxid
