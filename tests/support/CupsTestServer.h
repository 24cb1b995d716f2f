#pragma once

// A private CUPS scheduler for tests and benchmarks: its own configuration,
// spool, cache, state and log folders below a scratch folder, listening only
// on a socket there. Its "capture" backend copies every job's file into a
// folder named by the device URI (job-<id>.pdf) with the job's copies,
// title and options beside it (job-<id>.options), so that a raw queue hands
// over exactly what was printed. CUPS_SERVER points libcups and the lp tools
// at it for the lifetime of the object.

#include "support/TestSupport.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace paxid::test {

class TCupsTestServer {
public:
    // queues: raw queues on the capture backend, each capturing into Out/<queue>/.
    explicit TCupsTestServer(const std::vector<std::string>& queues = {"Capture"}) {
        const std::string root = FFolder.Path();
        std::filesystem::permissions(root, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        if (!std::filesystem::exists("/usr/sbin/cupsd")) {
            Reason = "cupsd is not installed (apt-get install cups)";
            return;
        }
        for (const char* folder : {"conf", "spool", "cache", "state", "log", "bin", "bin/backend", "out"}) {
            std::filesystem::create_directories(root + "/" + folder);
        }
        // The scheduler's helper programs, except the backends, which are ours.
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/cups")) {
            if (entry.path().filename() != "backend") {
                std::filesystem::create_symlink(entry.path(), root + "/bin/" + entry.path().filename().string());
            }
        }
        WriteFile(root + "/bin/backend/capture",
                  "#!/bin/sh\n"
                  "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
                  "dir=\"${DEVICE_URI#capture:}\"\n"
                  "if [ -n \"$6\" ]; then cp \"$6\" \"$dir/.job-$1\"; else cat > \"$dir/.job-$1\"; fi\n"
                  "printf 'copies=%s\\ntitle=%s\\noptions=%s\\n' \"$4\" \"$3\" \"$5\" > \"$dir/job-$1.options\"\n"
                  "chmod 644 \"$dir/.job-$1\" \"$dir/job-$1.options\"\n"
                  "mv \"$dir/.job-$1\" \"$dir/job-$1.pdf\"\n"
                  "exit 0\n");
        std::filesystem::permissions(root + "/bin/backend/capture", std::filesystem::perms::owner_all |
                                                                        std::filesystem::perms::group_read |
                                                                        std::filesystem::perms::group_exec |
                                                                        std::filesystem::perms::others_read |
                                                                        std::filesystem::perms::others_exec);
        Socket = root + "/cups.sock";
        WriteFile(root + "/conf/cupsd.conf", "Listen " + Socket +
                                                 "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n");
        WriteFile(root + "/conf/cups-files.conf",
                  "User lp\nGroup lp\nSystemGroup root\nServerRoot " + root + "/conf\nServerBin " + root +
                      "/bin\nRequestRoot " + root + "/spool\nCacheDir " + root + "/cache\nStateDir " + root +
                      "/state\nTempDir " + root + "/spool\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
                      "/log/access_log\nPageLog " + root + "/log/page_log\nDataDir /usr/share/cups\n");
        FPid = ::fork();
        if (FPid == 0) {
            ::setsid();
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (root + "/conf/cupsd.conf").c_str(), "-s",
                    (root + "/conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        FServer.emplace("CUPS_SERVER", Socket);
        cupsSetServer(Socket.c_str());
        for (int tries = 0; tries < 100 && !std::filesystem::exists(Socket); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!std::filesystem::exists(Socket)) {
            Reason = "cupsd did not start: " + ReadFile(root + "/log/error_log");
            return;
        }
        for (const std::string& queue : queues) {
            if (!AddQueue(queue)) {
                Reason = "lpadmin could not add the queue " + queue;
                return;
            }
        }
        Running = true;
    }

    ~TCupsTestServer() {
        cupsSetServer(nullptr);
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    TCupsTestServer(const TCupsTestServer&) = delete;
    TCupsTestServer& operator=(const TCupsTestServer&) = delete;

    // A raw queue on the capture backend, enabled and accepting.
    bool AddQueue(const std::string& queue) {
        const std::string out = OutFolder(queue);
        std::filesystem::create_directories(out);
        std::filesystem::permissions(out, std::filesystem::perms::all);
        return RunCommand("CUPS_SERVER='" + Socket + "' /usr/sbin/lpadmin -p '" + queue + "' -v 'capture:" + out +
                          "' -E -m raw 2>/dev/null") == 0;
    }
    // Pauses (cupsdisable) or resumes a queue.
    bool SetQueueEnabled(const std::string& queue, bool enabled) {
        return RunCommand("CUPS_SERVER='" + Socket + "' " + (enabled ? "/usr/sbin/cupsenable" : "/usr/sbin/cupsdisable") +
                          " '" + queue + "' 2>/dev/null") == 0;
    }

    std::string OutFolder(const std::string& queue) const { return FFolder / ("out/" + queue); }

    // The PDF files the queue has printed so far, in job order.
    std::vector<std::string> Jobs(const std::string& queue) const {
        std::vector<std::string> jobs;
        for (const auto& entry : std::filesystem::directory_iterator(OutFolder(queue))) {
            if (entry.path().extension() == ".pdf" && entry.path().filename().string().rfind("job-", 0) == 0) {
                jobs.push_back(entry.path().string());
            }
        }
        std::sort(jobs.begin(), jobs.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        return jobs;
    }
    // Waits until the queue has printed count jobs (up to timeout); returns them.
    std::vector<std::string> WaitForJobs(const std::string& queue, std::size_t count,
                                         std::chrono::seconds timeout = std::chrono::seconds(30)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<std::string> jobs = Jobs(queue);
        while (jobs.size() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            jobs = Jobs(queue);
        }
        return jobs;
    }
    // The options file written beside a captured job.
    static std::string OptionsOf(const std::string& job) {
        return ReadFile(job.substr(0, job.size() - 4) + ".options");
    }

    bool Running = false;
    std::string Reason;
    std::string Socket;

private:
    TScratchFolder FFolder;
    pid_t FPid = -1;
    std::optional<TScopedEnv> FServer;
};

}  // namespace paxid::test
