#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace paxid {

// Whether the process is about to reach the memory the system lets it have:
// the address-space and data-segment limits (setrlimit, ulimit -v, prlimit).
// Near such a limit an allocation fails; the page tree stops growing before
// that happens, so that the imaging library, which cannot recover from a
// failed allocation, still finds the room it needs for the page it decodes.
// Without a limit (the usual case) it is never low and costs one getrlimit
// per check. Not thread-safe: one per loader.
class TMemoryHeadroom {
public:
    // Room kept free below a limit: at least kMinReserveBytes, and a sixteenth of the limit.
    static constexpr std::uint64_t kMinReserveBytes = std::uint64_t{32} << 20;
    // The process's size is read once per this many calls of Low.
    static constexpr int kCallsPerCheck = 64;

    // True when less than the reserve is left below a limit. Once true it stays
    // true until Reset.
    bool Low();
    void Reset();
    // The figures of the last check, for the log: "900 MiB of 1024 MiB".
    std::string Describe() const;

private:
    bool Check();

    int FCalls = 0;
    bool FLow = false;
    std::uint64_t FUsedBytes = 0;
    std::uint64_t FLimitBytes = 0;
};

}  // namespace paxid
