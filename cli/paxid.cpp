// paxid: the viewer's document engine from the command line.
//
//   paxid pages [--json] [--thumbs DIR] [--thumb-size WxH] [--log] [--quiet] [--] SOURCE...
//   paxid tree [options] [--] SOURCE...
//
// Options come first; "--" ends them, and so does the first argument that is
// not an option. Exit status: 0 when every page loaded, 3 when a page is
// missing, 4 when a package did not decrypt, 5 when stopped by SIGINT or
// SIGTERM, 1 for a usage error, 2 when the program itself failed.
#include "cli/PaxidJob.h"

#include <exception>
#include <iostream>

#ifdef __SANITIZE_ADDRESS__
// Sanitizer builds: memory that system libraries keep until the process ends
// (D-Bus's connection data, SANE's test scanner's read buffer, the
// undefined-behaviour checker's per-thread data) is not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libsane-test.so\nleak:libubsan.so\n";
}
// The leak checker's tracking of dynamic thread-local storage misreads the
// blocks of libraries opened with dlopen (the modules) and crashes at exit.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
    // Before any other thread starts, so that every thread leaves the signals to its watcher.
    paxid::TStopSignals signals;
    try {
        return paxid::RunPaxid(argc, argv, std::cout, std::cerr, &signals);
    } catch (const std::exception& error) {
        std::cerr << "paxid: " << error.what() << "\n";
        return 2;
    }
}
