#pragma once

#include "support/TestSupport.h"

#include <string>

namespace paxid::test {

// A SANE configuration of its own that loads only the "test" backend (two
// virtual scanners with a flatbed and a ten-sheet feeder), installed before
// the process first talks to SANE. extraTestConf lines go into test.conf.
inline std::string MakeSaneConfig(const std::string& folder, const std::string& extraTestConf = "") {
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/dll.conf", "test\n");
    WriteFile(folder + "/test.conf", "number_of_devices 2\n" + extraTestConf);
    return folder;
}

// The lines of tiffinfo about file: page count, compressions, resolutions.
struct TTiffSummary {
    int Pages = 0;
    std::string Compressions;  // one word per page: "G4", "JPEG", ...
    std::string Resolutions;   // one "X,Y" per page
};

inline TTiffSummary SummarizeTiff(const std::string& file) {
    TTiffSummary summary;
    const TCommandRun run = RunCapturingOutput("tiffinfo '" + file + "' 2>&1");
    std::size_t at = 0;
    const std::string& text = run.Out;
    while ((at = text.find('\n', at)) != std::string::npos) {
        const std::size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (line.find("TIFF Directory at offset") != std::string::npos) {
            ++summary.Pages;
        } else if (line.find("Compression Scheme:") != std::string::npos) {
            summary.Compressions += line.find("CCITT Group 4") != std::string::npos ? "G4 "
                                    : line.find("JPEG") != std::string::npos          ? "JPEG "
                                                                                      : "other ";
        } else if (line.find("Resolution:") != std::string::npos) {
            int x = 0;
            int y = 0;
            if (std::sscanf(line.c_str(), " Resolution: %d, %d", &x, &y) == 2) {
                summary.Resolutions += std::to_string(x) + "," + std::to_string(y) + " ";
            }
        }
        ++at;
    }
    return summary;
}

inline std::string Repeat(const std::string& word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += word + " ";
    }
    return text;
}

}  // namespace paxid::test

