#include "platform/net/CurlLibrary.h"

#include "platform/modules/ProgramModule.h"

namespace paxid {

namespace {

// What stands in for libcurl when its module cannot be opened.
CURLcode NoGlobalInit(long) { return CURLE_FAILED_INIT; }
CURL* NoEasyInit() { return nullptr; }
CURLcode NoEasySetopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode NoEasyGetinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
CURLcode NoEasyPerform(CURL*) { return CURLE_FAILED_INIT; }
void NoEasyCleanup(CURL*) {}
const char* NoEasyStrerror(CURLcode) { return "libcurl is not available"; }
CURLM* NoMultiInit() { return nullptr; }
CURLMcode NoMultiHandle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
// Reporting zero running transfers lets a loop that waits for transfers to finish stop at once.
CURLMcode NoMultiPerform(CURLM*, int* running) {
    if (running) {
        *running = 0;
    }
    return CURLM_BAD_HANDLE;
}
CURLMcode NoMultiPoll(CURLM*, curl_waitfd*, unsigned int, int, int*) { return CURLM_BAD_HANDLE; }
// Zero queued messages and a null message end a caller's message-draining loop.
CURLMsg* NoMultiInfoRead(CURLM*, int* queued) {
    if (queued) {
        *queued = 0;
    }
    return nullptr;
}
CURLMcode NoMultiCleanup(CURLM*) { return CURLM_BAD_HANDLE; }
curl_slist* NoSlistAppend(curl_slist*, const char*) { return nullptr; }
void NoSlistFreeAll(curl_slist*) {}
CURLU* NoUrl() { return nullptr; }
CURLUcode NoUrlSet(CURLU*, CURLUPart, const char*, unsigned int) { return CURLUE_BAD_HANDLE; }
CURLUcode NoUrlGet(CURLU*, CURLUPart, char**, unsigned int) { return CURLUE_BAD_HANDLE; }
void NoUrlCleanup(CURLU*) {}
void NoFree(void*) {}

// A constant table with static storage, so the reference Curl returns stays valid for the whole
// process.
constexpr TCurlLibrary kUnavailable{
    .global_init = &NoGlobalInit,
    .easy_init = &NoEasyInit,
    .easy_setopt = &NoEasySetopt,
    .easy_getinfo = &NoEasyGetinfo,
    .easy_perform = &NoEasyPerform,
    .easy_cleanup = &NoEasyCleanup,
    .easy_strerror = &NoEasyStrerror,
    .multi_init = &NoMultiInit,
    .multi_add_handle = &NoMultiHandle,
    .multi_remove_handle = &NoMultiHandle,
    .multi_perform = &NoMultiPerform,
    .multi_poll = &NoMultiPoll,
    .multi_info_read = &NoMultiInfoRead,
    .multi_cleanup = &NoMultiCleanup,
    .slist_append = &NoSlistAppend,
    .slist_free_all = &NoSlistFreeAll,
    .url = &NoUrl,
    .url_set = &NoUrlSet,
    .url_get = &NoUrlGet,
    .url_cleanup = &NoUrlCleanup,
    .free = &NoFree,
};

}  // namespace

const TCurlLibrary& Curl() {
    static TProgramModule module("paxid-curl.so");
    const TCurlLibrary* library = module.Table<TCurlLibrary>();
    return library ? *library : kUnavailable;
}

}  // namespace paxid
