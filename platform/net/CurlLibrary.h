#pragma once

#include <curl/curl.h>

namespace paxid {

// The functions of libcurl the program calls, named after them without the
// "curl_" prefix: libcurl and the thirty libraries it brings (TLS, LDAP, SSH,
// HTTP/2) are opened with the module paxid-curl.so when the first URL is
// fetched, a URL is resolved or mail is sent.
struct TCurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_free) free;
};

// libcurl's functions, the module opened on the first call. When it cannot
// be opened (logged once), functions that fail as libcurl's own would: no
// handles, no lists, every call an error, so each caller's failure path runs.
const TCurlLibrary& Curl();

}  // namespace paxid
