#include "platform/imaging/LibraryMessages.h"

#include "platform/diagnostics/PlatformLog.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace paxid {

namespace {

thread_local std::string lastImagingError;
thread_local const std::function<bool()>* currentStop = nullptr;
thread_local bool currentStopped = false;

void ForwardLeptonica(const char* message) noexcept {
    // Leptonica's lines end in a newline of their own.
    std::string_view text = message == nullptr ? std::string_view() : std::string_view(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    PlatformLog("Leptonica", text);
}

// Called by libtiff: nothing may be thrown back into it, so the line is
// built in a fixed buffer.
void ForwardTiff(const char* kind, const char* module, const char* format, va_list arguments) noexcept {
    char message[1024];
    std::vsnprintf(message, sizeof message, format, arguments);
    char line[1200];
    std::snprintf(line, sizeof line, "%s%s%s%s", kind, module != nullptr ? module : "", module != nullptr ? ": " : "",
                  message);
    PlatformLog("libtiff", line);
}

void TiffError(const char* module, const char* format, va_list arguments) noexcept {
    va_list copy;
    va_copy(copy, arguments);
    char message[1024];
    std::vsnprintf(message, sizeof message, format, copy);
    va_end(copy);
    try {
        NoteImagingError(std::string("libtiff: ") + message);
    } catch (...) {
        // no memory for the reason: the log line below still tells it
    }
    ForwardTiff("error ", module, format, arguments);
}

void TiffWarning(const char* module, const char* format, va_list arguments) noexcept {
    ForwardTiff("warning ", module, format, arguments);
}

}  // namespace

void InstallImagingMessageHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        leptSetStderrHandler(&ForwardLeptonica);
        setMsgSeverity(L_SEVERITY_WARNING);
        TIFFSetErrorHandler(&TiffError);
        TIFFSetWarningHandler(&TiffWarning);
    });
}

void ReclaimTiffMessageHandlers() {
    TIFFSetErrorHandler(&TiffError);
    TIFFSetWarningHandler(&TiffWarning);
    // ImageMagick's TIFF reader leaves handlers behind that point into its
    // own state of a read long finished.
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
}

void NoteImagingError(std::string_view reason) { lastImagingError.assign(reason); }

std::string TakeImagingError() {
    std::string reason;
    reason.swap(lastImagingError);
    return reason;
}

}  // namespace paxid

namespace paxid {

TDecodeStopScope::TDecodeStopScope(const std::function<bool()>& stop)
    : FOuter(currentStop), FOuterStopped(currentStopped) {
    if (stop) {
        currentStop = &stop;
        currentStopped = false;
    }
}

TDecodeStopScope::~TDecodeStopScope() {
    currentStop = FOuter;
    currentStopped = FOuterStopped;
}

bool AskDecodeStop(const std::function<bool()>* stop) {
    try {
        return stop != nullptr && *stop && (*stop)();
    } catch (...) {
        // a stop function that cannot answer does not stop the decode
        return false;
    }
}

bool DecodeStopped() {
    if (currentStopped) {
        return true;
    }
    if (!AskDecodeStop(currentStop)) {
        return false;
    }
    currentStopped = true;
    return true;
}

bool DecodeWasStopped() { return currentStopped; }

const std::function<bool()>* CurrentDecodeStop() { return currentStop; }

}  // namespace paxid
