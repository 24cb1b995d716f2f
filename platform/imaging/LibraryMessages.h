#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace paxid {

// Routes what Leptonica and libtiff report into the platform log (sender
// "Leptonica", "libtiff"), so that no library prints to the terminal on its
// own; the PDF module routes Poppler's ("Poppler") when it is opened. Every
// entry point of this layer calls it; the handlers are installed once per
// process and are safe from any thread.
void InstallImagingMessageHandlers();
// libvips and ImageMagick set libtiff's handlers to their own when their
// TIFF readers first run; this takes them back.
void ReclaimTiffMessageHandlers();

// The reason of the last failure of a decoder on this thread, in the
// library's words: noted where the failure happens, taken (and cleared) by
// the entry point that reports it.
void NoteImagingError(std::string_view reason);
std::string TakeImagingError();

// The stop of the decode running on this thread, for the decoders to look
// at between their units of work. An entry point sets it for the time of
// its call; nested scopes keep the outer one when they have none.
class TDecodeStopScope {
public:
    explicit TDecodeStopScope(const std::function<bool()>& stop);
    ~TDecodeStopScope();
    TDecodeStopScope(const TDecodeStopScope&) = delete;
    TDecodeStopScope& operator=(const TDecodeStopScope&) = delete;

private:
    const std::function<bool()>* FOuter;
    bool FOuterStopped;
};
// True once the current decode was asked to stop (then it stays true for
// the rest of the entry point's call, and the reason "stopped" is noted).
bool DecodeStopped();
// True when DecodeStopped() said so during the current entry point's call.
bool DecodeWasStopped();
// The stop of this thread's decode, for work handed to other threads; null when none.
const std::function<bool()>* CurrentDecodeStop();
// Asks a stop function from any thread; false for null or empty.
bool AskDecodeStop(const std::function<bool()>* stop);

}  // namespace paxid
