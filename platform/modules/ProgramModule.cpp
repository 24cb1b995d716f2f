#include "platform/modules/ProgramModule.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/programdir/ProgramDir.h"

#include <dlfcn.h>
#include <filesystem>
#include <utility>

namespace paxid {

namespace {

using TTableFunction = const void* (*)(std::size_t);

std::string InstalledModulePath(const std::string& fileName) {
    const std::filesystem::path programFolder = std::filesystem::path(ProgramDir()).parent_path();
    return (programFolder.parent_path() / "lib" / "paxidvw" / fileName).string();
}

}  // namespace

TProgramModule::TProgramModule(std::string fileName) : FFileName(std::move(fileName)) {}

const void* TProgramModule::Open(std::size_t tableSize) {
    std::call_once(FOnce, [&] {
        // RTLD_NOW: a module that misses a function of the program fails here,
        // with the name in the reason, instead of in the middle of a page.
        const std::string installed = InstalledModulePath(FFileName);
        void* handle = std::filesystem::exists(installed) ? ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL)
                                                          : ::dlopen(FFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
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
