/*
 * Defines the entry point of the libcurl module, which hands the program a table of pointers to
 * libcurl's real functions. The table is returned only when the caller's table size matches its
 * own.
 */
#include "platform/net/CurlLibrary.h"

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    // Static, so the pointer returned stays valid for as long as the module is loaded.
    static constexpr paxid::TCurlLibrary kTable{
        .global_init = &curl_global_init,
        .easy_init = &curl_easy_init,
        .easy_setopt = &curl_easy_setopt,
        .easy_getinfo = &curl_easy_getinfo,
        .easy_perform = &curl_easy_perform,
        .easy_cleanup = &curl_easy_cleanup,
        .easy_strerror = &curl_easy_strerror,
        .multi_init = &curl_multi_init,
        .multi_add_handle = &curl_multi_add_handle,
        .multi_remove_handle = &curl_multi_remove_handle,
        .multi_perform = &curl_multi_perform,
        .multi_poll = &curl_multi_poll,
        .multi_info_read = &curl_multi_info_read,
        .multi_cleanup = &curl_multi_cleanup,
        .slist_append = &curl_slist_append,
        .slist_free_all = &curl_slist_free_all,
        .url = &curl_url,
        .url_set = &curl_url_set,
        .url_get = &curl_url_get,
        .url_cleanup = &curl_url_cleanup,
        .free = &curl_free,
    };
    // A size mismatch returns null; the loader then records that the module belongs to another
    // build rather than calling through a table of a different layout.
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
