/*
 * Sets up libjpeg's error manager so that messages go to the log, and so that a fatal error logs
 * and then longjmps to the caller's Return buffer.
 */
#include "platform/imaging/JpegErrors.h"

#include "platform/diagnostics/PlatformLog.h"

namespace paxid {

namespace {

void JpegMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    PlatformLog("libjpeg", text);
}

[[noreturn]] void JpegFatal(j_common_ptr info) {
    JpegMessage(info);
    // The cast holds because Manager is the first member of TJpegErrors.
    std::longjmp(reinterpret_cast<TJpegErrors*>(info->err)->Return, 1);
}

}  // namespace

jpeg_error_mgr* UseJpegErrors(TJpegErrors& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.Manager);
    manager->error_exit = &JpegFatal;
    manager->output_message = &JpegMessage;
    return manager;
}

}  // namespace paxid
