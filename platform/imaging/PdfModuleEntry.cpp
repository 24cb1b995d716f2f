/*
 * Exports the function the program calls to get this module's entry points. It returns the table
 * only when the caller expects the same table size, and it sends Poppler's messages to the log.
 */
#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/PdfModule.h"

#include <poppler/cpp/poppler-global.h>

#include <cstddef>
#include <string>

namespace {

void ForwardPoppler(const std::string& message, void* /*closure*/) { paxid::PlatformLog("Poppler", message); }

}  // namespace

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    static constexpr paxid::TPdfModuleTable kTable{
        .FileInfo = &paxid::PdfFileInfo,
        .LoadPage = &paxid::PdfLoadPage,
    };
    // A size mismatch means the caller and module disagree on the table's layout.
    if (tableSize != sizeof(kTable)) {
        return nullptr;
    }
    // What Poppler reports goes to the log, never to the terminal.
    poppler::set_debug_error_function(&ForwardPoppler, nullptr);
    return &kTable;
}
