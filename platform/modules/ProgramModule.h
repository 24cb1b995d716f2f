#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace paxid {

// A library of the program's own that carries a large third-party library
// (libvips, Poppler, qpdf, Tesseract, libxml2, CUPS, libcurl, SANE) and is
// opened the first time one of its entry points is called, so that a run that
// needs none of them never loads them: the command-line tool starts with 22
// shared libraries mapped instead of 134, and most of a short command's time
// was the dynamic linker's.
//
// Every module defines `extern "C" const void* PaxidModuleTable(std::size_t)`,
// which returns its table of entry points when the caller's table has the
// same size (a module of another build is refused, not called). Modules find
// the program's own functions in the executable, which exports them.
//
// Where a module is looked for: <program folder>/../lib/paxidvw/ (installed,
// and the build tree's programs), then in the folders the dynamic linker
// searches for the program (the build tree's run path, for programs in deeper
// folders such as the tests).
class TProgramModule {
public:
    explicit TProgramModule(std::string fileName);
    TProgramModule(const TProgramModule&) = delete;
    TProgramModule& operator=(const TProgramModule&) = delete;

    // The module's table; opened on the first call from any thread. Null when
    // the module cannot be opened, with the reason in LoadError() (logged once).
    template <typename TTable>
    const TTable* Table() {
        return static_cast<const TTable*>(Open(sizeof(TTable)));
    }
    // Why the module could not be opened, once Table() has returned null.
    const std::string& LoadError() const { return FLoadError; }

private:
    const void* Open(std::size_t tableSize);

    const std::string FFileName;
    std::once_flag FOnce;
    const void* FTable = nullptr;
    std::string FLoadError;
};

// The full path of a file of the program's own kept beside its modules (a
// module, or a helper program such as "paxid-pdf-page"), looked for where
// modules are: beside the program first (<prefix>/bin/../lib/paxidvw), then
// where the dynamic linker would look. The bare name when no folder has it
// (for a module, the linker's own reason then goes to the log).
std::string ProgramModulePath(const std::string& fileName);

}  // namespace paxid
