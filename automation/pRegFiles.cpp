// paxid_regfiles PROGRAM FOLDER: writes the desktop files of the registration
// (MIME package, desktop entry, D-Bus service file) for the program at
// PROGRAM into FOLDER, as the installation puts them under <prefix>/share.
#include "automation/pRegPatch.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: paxid_regfiles PROGRAM FOLDER\n");
        return 2;
    }
    const paxid::TRegPatch patch(argv[1]);
    for (const paxid::TRegFile& file : patch.Files()) {
        const std::filesystem::path path = std::filesystem::path(argv[2]) / file.RelativePath;
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.Content;
        out.close();
        if (!out) {
            std::fprintf(stderr, "paxid_regfiles: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
