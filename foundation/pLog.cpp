#include "foundation/pLog.h"

#include "foundation/pURLUtils.h"
#include "platform/diagnostics/PlatformLog.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/programdir/ProgramDir.h"
#include "platform/random/RandomSource.h"
#include "platform/settings/SettingsStore.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace paxid {

namespace {

bool IsTrueText(const std::string& text) {
    return text.size() == 4 && (text[0] == 'T' || text[0] == 't') && (text[1] == 'R' || text[1] == 'r') &&
           (text[2] == 'U' || text[2] == 'u') && (text[3] == 'E' || text[3] == 'e');
}

// The character the user's locale puts between hours and minutes.
char LocaleTimeSeparator() {
    locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return ':';
    }
    const std::string format = ::nl_langinfo_l(T_FMT, locale);
    ::freelocale(locale);
    for (const char* hour : {"%H", "%I", "%k", "%l"}) {
        const std::size_t at = format.find(hour);
        if (at != std::string::npos && at + 2 < format.size() && format[at + 2] != '%') {
            return format[at + 2];
        }
    }
    return ':';
}

// One kept line before it is formatted: the parts a line is built from.
struct TLogRecord {
    std::chrono::system_clock::time_point Time;
    std::string Sender;  // empty: no object
    std::string Message;
};

// The most recent lines in a ring, so that dropping the oldest costs nothing.
// Lines are kept as their parts and formatted only when someone reads them:
// nearly every line is overwritten unread, and a slot's strings keep their
// capacity, so keeping a line costs two copies and no allocation.
class TLogRing {
public:
    void Append(std::chrono::system_clock::time_point time, std::string_view sender, std::string_view message) {
        if (FRecords.size() < kMaxLogLines) {
            FRecords.push_back({time, std::string(sender), std::string(message)});
            return;
        }
        TLogRecord& slot = FRecords[FOldest];
        slot.Time = time;
        slot.Sender.assign(sender);
        slot.Message.assign(message);
        FOldest = (FOldest + 1) % kMaxLogLines;
    }

    std::vector<TLogRecord> InOrder() const {
        std::vector<TLogRecord> records;
        records.reserve(FRecords.size());
        for (std::size_t i = 0; i < FRecords.size(); ++i) {
            records.push_back(FRecords[(FOldest + i) % FRecords.size()]);
        }
        return records;
    }

    void Clear() {
        FRecords.clear();
        FRecords.shrink_to_fit();
        FOldest = 0;
    }

private:
    std::vector<TLogRecord> FRecords;
    std::size_t FOldest = 0;
};

// Process-wide state of the log, made on first use.
class TDiagnosticLog {
public:
    TDiagnosticLog()
        : FInstanceNumber(static_cast<int>(TRandomSource::Below(10000))),
          FDebugEnabled(ReadDebugSwitch()),
          FTimeSeparator(LocaleTimeSeparator()),
          FFolder(FDebugEnabled ? ProgramWriteDir() : std::string()) {}

    int InstanceNumber() const { return FInstanceNumber; }
    bool DebugEnabled() const { return FDebugEnabled; }
    char TimeSeparator() const { return FTimeSeparator; }

    void Keep(std::chrono::system_clock::time_point time, std::string_view sender, std::string_view message) {
        std::lock_guard guard(FLock);
        if (FLinesAlive) {
            FLines.Append(time, sender, message);
        }
    }

    // The kept lines, formatted now (outside the lock).
    std::vector<std::string> Lines() {
        std::vector<TLogRecord> records;
        {
            std::lock_guard guard(FLock);
            records = FLines.InOrder();
        }
        std::vector<std::string> lines;
        lines.reserve(records.size());
        for (const TLogRecord& record : records) {
            std::string line = FormatLogLine(FInstanceNumber, TimeText(record.Time), record.Sender, record.Message);
            RedactURLCredentials(line);
            lines.push_back(std::move(line));
        }
        return lines;
    }

    // "hh:nn:ss:zzz" of time in local time.
    std::string TimeText(std::chrono::system_clock::time_point time) const {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
        // Breaking the time down is the costly part of a line; it changes once a second.
        thread_local std::time_t cachedSecond = -1;
        thread_local std::tm local{};
        if (seconds != cachedSecond) {
            ::localtime_r(&seconds, &local);
            cachedSecond = seconds;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%02d%c%02d%c%02d%c%03d", local.tm_hour, FTimeSeparator, local.tm_min,
                      FTimeSeparator, local.tm_sec, FTimeSeparator, static_cast<int>(millis));
        return text;
    }

    void EndLines() {
        std::lock_guard guard(FLock);
        FLinesAlive = false;
        FLines.Clear();
    }

    // A writer that finds the file locked by another loses its line, as a
    // file opened for exclusive writing elsewhere would refuse it.
    void AppendToFile(std::string_view fileName, const std::string& line) const {
        if (fileName.empty() || fileName.find('/') != std::string_view::npos || fileName == "." ||
            fileName == "..") {
            return;
        }
        const std::string path = FFolder + std::string(fileName);
        TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!file.IsOpen() || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            return;
        }
        const std::string record = line + "\r\n";
        WriteAll(file.Get(), record.data(), record.size());
    }

private:
    static bool ReadDebugSwitch() {
        const std::optional<std::string> value = TSettingsStore::User().ReadString("Debug", "");
        return value && IsTrueText(*value);
    }

    const int FInstanceNumber;
    const bool FDebugEnabled;
    const char FTimeSeparator;
    const std::string FFolder;
    std::mutex FLock;
    TLogRing FLines;
    bool FLinesAlive = true;
};

TDiagnosticLog& Log() {
    // Never destroyed: units may still log while static objects are torn down.
    static TDiagnosticLog* const log = new TDiagnosticLog();
    return *log;
}

void ForwardPlatformLog(std::string_view sender, std::string_view message) { WriteLog(sender, message); }

// The platform layers report through the log from the start of the program.
const bool kPlatformSinkInstalled = (SetPlatformLogSink(&ForwardPlatformLog), true);

void Emit(std::string_view sender, std::string_view message, std::string_view fileName) noexcept {
    try {
        TDiagnosticLog& log = Log();
        const auto now = std::chrono::system_clock::now();
        log.Keep(now, sender, message);
        if (!log.DebugEnabled()) {
            return;
        }
        std::string line = FormatLogLine(log.InstanceNumber(), log.TimeText(now), sender, message);
        RedactURLCredentials(line);
        const std::string debuggerLine = line + "\n";
        WriteAll(STDERR_FILENO, debuggerLine.data(), debuggerLine.size());
        log.AppendToFile(fileName, line);
    } catch (...) {
        // The log never fails its caller; a line lost to low memory is accepted.
    }
}

}  // namespace

void WriteLog(std::string_view senderClassName, std::string_view message, std::string_view fileName) noexcept {
    Emit(senderClassName, message, fileName);
}

void WriteLog(std::nullptr_t, std::string_view message, std::string_view fileName) noexcept {
    Emit({}, message, fileName);
}

int InstanceNumber() { return Log().InstanceNumber(); }

bool DebugEnabled() { return Log().DebugEnabled(); }

std::vector<std::string> LogLines() { return Log().Lines(); }

void EndLogLines() { Log().EndLines(); }

std::string FormatLogLine(int instanceNumber, std::string_view timeText, std::string_view senderClassName,
                          std::string_view message) {
    std::string line = std::to_string(instanceNumber);
    line += "  ";
    line += timeText;
    if (senderClassName.empty()) {
        line += " - NIL - ";
    } else {
        line += " - ";
        line += senderClassName;
        line += " - ";
    }
    line += message;
    return line;
}

std::string LogTimeText() { return Log().TimeText(std::chrono::system_clock::now()); }

}  // namespace paxid
