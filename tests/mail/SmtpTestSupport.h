/*
 * Starts a real SMTP server process in its own folder for the mail tests and reads back what it
 * received. The constructor launches the Python script in the background, takes the process id
 * that the shell echoes, and then polls for a file named port before it reads the port that Url
 * builds on. Received messages are looked up as numbered files, msg-N.json and msg-N.eml, counted
 * from 1. Envelope, Message, RawMessage and Received all read these files. The destructor sends
 * SIGTERM to the process, and MakeSmtpCertificate and Sha256 are shell helpers around openssl and
 * sha256sum.
 */
#pragma once

// A real SMTP server on 127.0.0.1 for the mail tests: Debian's aiosmtpd run
// by smtp_server.py beside this file, and what it received read back with
// Python's email package (read_message.py).
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace paxid::test {

// The script folder comes from the MAIL_TEST_DIR definition given by the build.
inline const std::string kMailScripts = MAIL_TEST_DIR;

// A self-signed certificate for 127.0.0.1 (STARTTLS of the test server).
inline void MakeSmtpCertificate(const std::string& cert, const std::string& key) {
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase. Output is
    // discarded, so a failure only shows later as missing files.
    RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
               "subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1");
}

// One server process for the lifetime of the object.
class TSmtpServer {
public:
    TSmtpServer(const TScratchFolder& folder, const std::string& name, const std::string& options) : FDir(folder / name) {
        std::filesystem::create_directories(FDir);
        // The trailing "& echo $!" puts python in the background and prints its process id, so
        // run.Out holds the server's pid. The server's own output goes to FDir/log.
        const TCommandRun run = RunCapturingOutput("/usr/bin/python3 '" + kMailScripts + "/smtp_server.py' '" + FDir +
                                                   "' " + options + " >'" + FDir + "/log' 2>&1 & echo $!");
        FPid = std::atoi(run.Out.c_str());
        // Waits at most 200 × 50 ms = 10 s for the port file. If the file never appears, the loop
        // just ends and the port is read anyway.
        for (int i = 0; i < 200 && !std::filesystem::exists(FDir + "/port"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Port = std::atoi(ReadFile(FDir + "/port").c_str());
    }
    // Only a positive pid is signalled. atoi gives 0 for output that is not a number, and kill(0,
    // ...) would signal the whole process group.
    ~TSmtpServer() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
        }
    }
    // Copying is deleted so that only one object owns the process and sends it SIGTERM.
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    std::string Url(const char* scheme = "smtp") const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(Port); }
    // Message numbers start at 1, as Received counts them.
    nlohmann::json Envelope(int n) const {
        return nlohmann::json::parse(ReadFile(FDir + "/msg-" + std::to_string(n) + ".json"));
    }
    nlohmann::json Message(int n) const {
        // read_message.py parses the .eml file and prints JSON, which is parsed from its standard
        // output.
        return nlohmann::json::parse(RunCapturingOutput("/usr/bin/python3 '" + kMailScripts + "/read_message.py' '" + FDir +
                                                        "/msg-" + std::to_string(n) + ".eml'")
                                         .Out);
    }
    std::string RawMessage(int n) const { return ReadFile(FDir + "/msg-" + std::to_string(n) + ".eml"); }
    // Counts consecutive msg-N.json files from 1 and stops at the first gap. For example, with
    // msg-1 and msg-2 present and msg-3 absent, the result is 2.
    int Received() const {
        int count = 0;
        while (std::filesystem::exists(FDir + "/msg-" + std::to_string(count + 1) + ".json")) {
            ++count;
        }
        return count;
    }
    int Port = 0;

private:
    std::string FDir;
    int FPid = 0;
};

// sha256sum prints the 64 hex digits of the hash before the file name, so the first 64 characters
// are the hash.
inline std::string Sha256(const std::string& file) {
    const std::string out = RunCapturingOutput("sha256sum '" + file + "'").Out;
    return out.substr(0, 64);
}

}  // namespace paxid::test
