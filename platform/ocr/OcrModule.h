#pragma once

#include "platform/ocr/OcrEngine.h"

namespace paxid {

// The entry points of the recognition module: OcrEngine.cpp with Tesseract
// and OpenMP behind it, opened when the first engine starts up.
struct TOcrModuleTable {
    decltype(&TOcrEngine::StartUp) StartUp;
    decltype(&TOcrEngine::ShutDown) ShutDown;
    decltype(&TOcrEngine::AddPage) AddPage;
    decltype(&TOcrEngine::SegmentPage) SegmentPage;
    decltype(&TOcrEngine::ProcessPage) ProcessPage;
    decltype(&TOcrEngine::SetSegment) SetSegment;
    decltype(&TOcrEngine::RecognizeSegment) RecognizeSegment;
    decltype(&TOcrEngine::TStateDelete::operator()) DeleteState;
};

inline constexpr char kOcrModuleFile[] = "paxid-ocr.so";

}  // namespace paxid
