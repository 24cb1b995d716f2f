#pragma once

#include "platform/diagnostics/PlatformLog.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace paxid::test {

// Collects the lines the platform layers log ("sender: message") while it
// lives; the sink is taken away again however the test ends. One at a time:
// the platform log has a single sink.
class TPlatformLogCapture {
public:
    TPlatformLogCapture() {
        Clear();
        SetPlatformLogSink(&Collect);
    }
    ~TPlatformLogCapture() { SetPlatformLogSink(nullptr); }
    TPlatformLogCapture(const TPlatformLogCapture&) = delete;
    TPlatformLogCapture& operator=(const TPlatformLogCapture&) = delete;

    std::vector<std::string> Lines() const {
        const std::lock_guard lock(Mutex());
        return Store();
    }
    void Clear() {
        const std::lock_guard lock(Mutex());
        Store().clear();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Store() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Collect(std::string_view sender, std::string_view message) {
        const std::lock_guard lock(Mutex());
        Store().push_back(std::string(sender) + ": " + std::string(message));
    }
};

}  // namespace paxid::test
