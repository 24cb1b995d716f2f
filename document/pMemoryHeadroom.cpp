/*
 * Compares the soft RLIMIT_AS and RLIMIT_DATA limits with the process's size read from
 * /proc/self/statm. Low counts its calls and runs Check only on every kCallsPerCheck-th call, and
 * stops checking once a check reports low. Check stores the figures that Describe prints.
 */
#include "document/pMemoryHeadroom.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace paxid {

namespace {

// The soft limit of resource, or 0 without one.
std::uint64_t SoftLimit(int resource) {
    struct rlimit limit {};
    // A failed call and RLIM_INFINITY both mean no limit, which Check treats as never low.
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return limit.rlim_cur;
}

// The process's address space and its data (private writable memory, what
// the data limit counts), in bytes; false when they cannot be read.
bool ProcessSize(std::uint64_t& addressSpace, std::uint64_t& data) {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr) {
        return false;
    }
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, dataPages = 0;
    const int read = std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &library,
                                 &dataPages);
    std::fclose(statm);
    if (read != 6) {
        return false;
    }
    // statm counts pages: its first field is the whole address space, its sixth the data pages.
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    addressSpace = size * page;
    data = dataPages * page;
    return true;
}

}  // namespace

bool TMemoryHeadroom::Low() {
    // FCalls starts at 0, so a new object first checks on its 64th call.
    if (!FLow && ++FCalls >= kCallsPerCheck) {
        FCalls = 0;
        FLow = Check();
    }
    return FLow;
}

void TMemoryHeadroom::Reset() {
    FCalls = kCallsPerCheck;  // the first call after a reset checks
    FLow = false;
}

bool TMemoryHeadroom::Check() {
    const std::uint64_t addressLimit = SoftLimit(RLIMIT_AS);
    const std::uint64_t dataLimit = SoftLimit(RLIMIT_DATA);
    if (addressLimit == 0 && dataLimit == 0) {
        return false;
    }
    std::uint64_t addressSpace = 0;
    std::uint64_t data = 0;
    if (!ProcessSize(addressSpace, data)) {
        return false;
    }
    const auto below = [this](std::uint64_t used, std::uint64_t limit) {
        if (limit == 0) {
            return false;
        }
        // A 1024 MiB limit keeps 64 MiB free, so 970 MiB used is low; under 512 MiB the 32 MiB
        // minimum applies. The figures kept are those of the last limit tested: the data limit's
        // only when the address space was not low.
        const std::uint64_t reserve = std::max(kMinReserveBytes, limit / 16);
        FUsedBytes = used;
        FLimitBytes = limit;
        return used + reserve > limit;
    };
    return below(addressSpace, addressLimit) || below(data, dataLimit);
}

std::string TMemoryHeadroom::Describe() const {
    return std::to_string(FUsedBytes >> 20) + " MiB of " + std::to_string(FLimitBytes >> 20) + " MiB";
}

}  // namespace paxid
