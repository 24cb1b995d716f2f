#pragma once

#include <string>
#include <string_view>

namespace paxid {

// Routes what Leptonica, libtiff and Poppler report into the platform log
// (sender "Leptonica", "libtiff", "Poppler"), so that no library prints to the
// terminal on its own. Every entry point of this layer calls it; the handlers
// are installed once per process and are safe from any thread.
void InstallImagingMessageHandlers();
// libvips and ImageMagick set libtiff's handlers to their own when their
// TIFF readers first run; this takes them back.
void ReclaimTiffMessageHandlers();

// The reason of the last failure of a decoder on this thread, in the
// library's words: noted where the failure happens, taken (and cleared) by
// the entry point that reports it.
void NoteImagingError(std::string_view reason);
std::string TakeImagingError();

}  // namespace paxid
