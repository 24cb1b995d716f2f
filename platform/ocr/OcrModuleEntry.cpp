/*
 * Exports the single C entry point through which the program gets this module's implementations of
 * TOcrEngine's members, as a constant table of member pointers.
 */
#include "platform/ocr/OcrModule.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    using paxid::TOcrEngine;
    static constexpr paxid::TOcrModuleTable kTable{
        .StartUp = &TOcrEngine::StartUp,
        .ShutDown = &TOcrEngine::ShutDown,
        .AddPage = &TOcrEngine::AddPage,
        .SegmentPage = &TOcrEngine::SegmentPage,
        .ProcessPage = &TOcrEngine::ProcessPage,
        .SetSegment = &TOcrEngine::SetSegment,
        .RecognizeSegment = &TOcrEngine::RecognizeSegment,
        .DeleteState = &TOcrEngine::TStateDelete::operator(),
    };
    // The caller passes the table size it was built with, and any other size gets null.
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
