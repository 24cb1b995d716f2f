#include "platform/modules/ProgramModule.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/programdir/ProgramDir.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace paxid {

namespace {

using TTableFunction = const void* (*)(std::size_t);

// The folders the dynamic linker would search for a library of the program
// itself (LD_LIBRARY_PATH, the program's run path, the system's). The module
// is opened by its full path from there rather than by its bare name, because
// a dlopen through an interposed dlopen (the sanitizers') searches the
// interposer's run path instead of the program's.
std::vector<std::string> ProgramSearchFolders() {
    std::vector<std::string> folders;
    void* program = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (program == nullptr || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return folders;
    }
    std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    if (::dlinfo(program, RTLD_DI_SERINFOSIZE, info) != 0 || ::dlinfo(program, RTLD_DI_SERINFO, info) != 0) {
        return folders;
    }
    for (unsigned int i = 0; i < info->dls_cnt; ++i) {
        folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    return folders;
}

}  // namespace

std::string ProgramModulePath(const std::string& fileName) {
    std::error_code error;
    // Never a folder relative to the working directory.
    const std::filesystem::path program = ProgramExecutablePath();
    if (program.is_absolute()) {
        const std::filesystem::path installed = program.parent_path().parent_path() / "lib" / "paxidvw" / fileName;
        if (std::filesystem::exists(installed, error)) {
            return installed.string();
        }
    }
    for (const std::string& folder : ProgramSearchFolders()) {
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(folder) / fileName;
        if (std::filesystem::exists(candidate, error)) {
            return candidate.string();
        }
    }
    return fileName;
}

TProgramModule::TProgramModule(std::string fileName) : FFileName(std::move(fileName)) {}

const void* TProgramModule::Open(std::size_t tableSize) {
    std::call_once(FOnce, [&] {
        // RTLD_NOW: a module that misses a function of the program fails here,
        // with the name in the reason, instead of in the middle of a page.
        void* handle = ::dlopen(ProgramModulePath(FFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            FLoadError = reason ? reason : "cannot open " + FFileName;
        } else if (auto tableOf = reinterpret_cast<TTableFunction>(::dlsym(handle, "PaxidModuleTable"))) {
            FTable = tableOf(tableSize);
            if (!FTable) {
                FLoadError = FFileName + " belongs to another build of the program";
            }
        } else {
            FLoadError = FFileName + " has no table of entry points";
        }
        // A module stays loaded for the life of the process: its functions
        // may be running on other threads at any time.
        if (!FLoadError.empty()) {
            PlatformLog("TProgramModule", "cannot use " + FFileName + ": " + FLoadError);
        }
    });
    return FTable;
}

}  // namespace paxid
