#pragma once

// Sanitizer defaults of the programs that run the window. Include it only in
// the file that holds main: it defines the functions the sanitizer runtime asks.
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>

// Qt WebEngine's Chromium deletes some of its objects through a base of
// another size, in its own code; that mismatch is not ours to report. The
// leak checker's tracking of dynamic thread-local storage misreads the blocks
// of libraries opened with dlopen (the modules) and crashes at exit.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:intercept_tls_get_addr=0"; }

// Memory that system libraries keep until the process ends (D-Bus's
// connection data, SANE's test scanner's read buffer, the web engine's and
// fontconfig's caches, the message buffer glibc gives each thread that
// asked dlerror, the undefined-behaviour checker's own per-thread data, seen
// once thread-local storage is not tracked) is not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libsane-test.so\nleak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"
           "leak:_dlerror_run\nleak:libubsan.so\n";
}
#endif

// Looks for leaks while the application object still lives. Qt's pool
// threads (the page views' pool, Qt's global pool) are detached: when the
// application and Qt's statics go, a pool marks its threads finished and
// frees them while they are still ending, and a check at exit that meets a
// thread in its last steps finds that thread's data unreferenced. Once this
// check has run, the one at exit does nothing.
inline void CheckLeaksBeforeQtEnds() {
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check();
#endif
}
