#include "platform/scan/SaneScanner.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/scan/SaneLibrary.h"

#include <sane/saneopts.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <strings.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace paxid {

namespace {

// sane_init once for the process; sane_exit would unload backends that other
// threads may still hold, so the library stays until the process ends.
void EnsureSane() {
    static std::once_flag once;
    std::call_once(once, [] {
        SANE_Int version = 0;
        const SANE_Status status = Sane().init(&version, nullptr);
        if (status != SANE_STATUS_GOOD) {
            PlatformLog("TScanDevice", std::string("sane_init failed: ") + Sane().strstatus(status));
        }
    });
}

TScanStatus FromSane(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF:
        return TScanStatus::Good;
    case SANE_STATUS_CANCELLED:
        return TScanStatus::Cancelled;
    case SANE_STATUS_NO_DOCS:
        return TScanStatus::NoDocs;
    case SANE_STATUS_JAMMED:
        return TScanStatus::Jammed;
    case SANE_STATUS_COVER_OPEN:
        return TScanStatus::CoverOpen;
    case SANE_STATUS_DEVICE_BUSY:
        return TScanStatus::DeviceBusy;
    case SANE_STATUS_NO_MEM:
        return TScanStatus::NoMemory;
    case SANE_STATUS_ACCESS_DENIED:
        return TScanStatus::AccessDenied;
    case SANE_STATUS_INVAL:
        return TScanStatus::Invalid;
    case SANE_STATUS_UNSUPPORTED:
        return TScanStatus::Unsupported;
    default:
        return TScanStatus::IoError;
    }
}

bool SameText(const std::string& a, const char* b) { return b != nullptr && ::strcasecmp(a.c_str(), b) == 0; }

}  // namespace

std::string ScanStatusText(TScanStatus status) {
    switch (status) {
    case TScanStatus::Good: return "Success";
    case TScanStatus::Cancelled: return "Operation was cancelled";
    case TScanStatus::NoDocs: return "Document feeder out of documents";
    case TScanStatus::Jammed: return "Document feeder jammed";
    case TScanStatus::CoverOpen: return "Scanner cover is open";
    case TScanStatus::DeviceBusy: return "Device busy";
    case TScanStatus::IoError: return "Error during device I/O";
    case TScanStatus::NoMemory: return "Out of memory";
    case TScanStatus::AccessDenied: return "Access to resource has been denied";
    case TScanStatus::Invalid: return "Invalid argument";
    case TScanStatus::Unsupported: return "Operation not supported";
    case TScanStatus::NoDevice: return "No scanner found";
    }
    return "Unknown status";
}

bool ParseScanMode(const std::string& text, TScanMode& mode) {
    if (SameText(text, "lineart")) {
        mode = TScanMode::LineArt;
    } else if (SameText(text, "gray") || SameText(text, "grey")) {
        mode = TScanMode::Gray;
    } else if (SameText(text, "color") || SameText(text, "colour")) {
        mode = TScanMode::Color;
    } else {
        return false;
    }
    return true;
}

std::vector<TScanDeviceInfo> ListScanDevices() {
    EnsureSane();
    std::vector<TScanDeviceInfo> devices;
    const SANE_Device** list = nullptr;
    const SANE_Status status = Sane().get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD || list == nullptr) {
        PlatformLog("TScanDevice", std::string("sane_get_devices failed: ") + Sane().strstatus(status));
        return devices;
    }
    for (const SANE_Device** device = list; *device != nullptr; ++device) {
        auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
        devices.push_back({text((*device)->name), text((*device)->vendor), text((*device)->model), text((*device)->type)});
    }
    return devices;
}

namespace {

// The threads of this process (their kernel ids) as /proc lists them now.
std::set<long> ThreadIds() {
    std::set<long> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ids.insert(std::strtol(entry.path().filename().c_str(), nullptr, 10));
    }
    return ids;
}

// Whether a thread of this process (its kernel id) is still there: a null
// signal reaches it until the thread has ended.
bool ThreadAlive(long id) { return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(id), 0) == 0; }

// How long a cancelled sheet may take to be read to its end before the
// backend is cancelled in the middle after all.
constexpr auto kDrainLimit = std::chrono::seconds(20);
// How long a backend's reader thread may take to end after its last byte
// before the backend is called again all the same; a backend whose reader
// lives on costs at most this per sheet.
constexpr auto kReaderEndLimit = std::chrono::milliseconds(500);
// The pauses between two looks at a reader that is ending: short at first
// (it is usually writing its last bytes), then longer.
constexpr auto kReaderFirstPause = std::chrono::microseconds(10);
constexpr auto kReaderLongestPause = std::chrono::microseconds(100);
// What a pipe holds (Linux): a reader with no more than this left to write
// can write it all and end without waiting for us.
constexpr long long kPipeRoom = 64 * 1024;

}  // namespace

struct TScanDevice::TImpl {
    SANE_Handle Handle = nullptr;
    bool Started = false;
    // Set by Cancel from any thread; the reading thread acts on it.
    std::atomic<bool> CancelRequested = false;
    // Threads the backend started for the sheet being read (its reader).
    std::set<long> ReaderThreads;

    // Backends that read in a thread of their own (the test backend among
    // them) end that thread with an asynchronous thread cancel, in
    // sane_cancel and in the sane_read that takes the sheet's last bytes;
    // a cancel that meets the thread inside the C library (its exit, a free)
    // leaves a lock of the library held for good. So those calls come only
    // after the reader has ended by itself: a cancelled sheet is read to its
    // end, and before the read of the last bytes (when the rest fits into
    // the pipe, so the reader could write it all) and before sane_cancel
    // and sane_start the reader's exit is awaited.
    void WaitForReaderEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kReaderEndLimit;
        std::chrono::microseconds pause = kReaderFirstPause;
        while (!ReaderThreads.empty() && std::chrono::steady_clock::now() < deadline) {
            std::erase_if(ReaderThreads, [](long id) { return !ThreadAlive(id); });
            if (!ReaderThreads.empty()) {
                std::this_thread::sleep_for(pause);
                pause = std::min<std::chrono::microseconds>(pause * 2, kReaderLongestPause);
            }
        }
        if (!ReaderThreads.empty()) {
            PlatformLog("TScanDevice", "the backend's reader did not end after its sheet");
            ReaderThreads.clear();
        }
    }

    ~TImpl() {
        if (Handle != nullptr) {
            WaitForReaderEnd();
            Sane().cancel(Handle);
            Sane().close(Handle);
        }
    }

    // The option's index and descriptor; 0 and nullptr when the device has none by that name.
    std::pair<SANE_Int, const SANE_Option_Descriptor*> Find(const std::string& name) const {
        for (SANE_Int index = 1;; ++index) {
            const SANE_Option_Descriptor* descriptor = Sane().get_option_descriptor(Handle, index);
            if (descriptor == nullptr) {
                return {0, nullptr};
            }
            if (descriptor->name != nullptr && name == descriptor->name && SANE_OPTION_IS_ACTIVE(descriptor->cap)) {
                return {index, descriptor};
            }
        }
    }
};

TScanDevice::TScanDevice(std::unique_ptr<TImpl> impl, std::string name) : FImpl(std::move(impl)), FName(std::move(name)) {}

TScanDevice::~TScanDevice() = default;

std::unique_ptr<TScanDevice> TScanDevice::Open(const std::string& name, TScanStatus& status) {
    EnsureSane();
    std::string deviceName = name;
    if (deviceName.empty()) {
        const std::vector<TScanDeviceInfo> devices = ListScanDevices();
        if (devices.empty()) {
            status = TScanStatus::NoDevice;
            return nullptr;
        }
        deviceName = devices.front().Name;
    }
    auto impl = std::make_unique<TImpl>();
    const SANE_Status opened = Sane().open(deviceName.c_str(), &impl->Handle);
    if (opened != SANE_STATUS_GOOD || impl->Handle == nullptr) {
        impl->Handle = nullptr;
        PlatformLog("TScanDevice", "sane_open(" + deviceName + ") failed: " + Sane().strstatus(opened));
        // The dll backend answers an unknown name with "invalid" or "unsupported".
        status = (opened == SANE_STATUS_INVAL || opened == SANE_STATUS_UNSUPPORTED || opened == SANE_STATUS_GOOD)
                     ? TScanStatus::NoDevice
                     : FromSane(opened);
        return nullptr;
    }
    status = TScanStatus::Good;
    return std::unique_ptr<TScanDevice>(new TScanDevice(std::move(impl), deviceName));
}

std::vector<std::string> TScanDevice::OptionValues(const std::string& option) const {
    std::vector<std::string> values;
    const auto [index, descriptor] = FImpl->Find(option);
    if (descriptor != nullptr && descriptor->type == SANE_TYPE_STRING &&
        descriptor->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* value = descriptor->constraint.string_list; *value != nullptr; ++value) {
            values.emplace_back(*value);
        }
    }
    return values;
}

bool TScanDevice::SetStringOption(const std::string& option, const std::string& value) {
    const auto [index, descriptor] = FImpl->Find(option);
    if (descriptor == nullptr || descriptor->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(descriptor->cap)) {
        return false;
    }
    std::string chosen = value;
    if (descriptor->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        chosen.clear();
        for (const SANE_String_Const* offered = descriptor->constraint.string_list; *offered != nullptr; ++offered) {
            if (SameText(value, *offered)) {
                chosen = *offered;
                break;
            }
        }
        if (chosen.empty()) {
            return false;
        }
    }
    // The device's buffer size, never less than the text with its terminator.
    std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(std::max(descriptor->size, 0)), chosen.size() + 1), '\0');
    if (chosen.size() + 1 > static_cast<std::size_t>(descriptor->size)) {
        return false;
    }
    std::memcpy(buffer.data(), chosen.c_str(), chosen.size() + 1);
    SANE_Int info = 0;
    const SANE_Status status = Sane().control_option(FImpl->Handle, index, SANE_ACTION_SET_VALUE, buffer.data(), &info);
    if (status != SANE_STATUS_GOOD) {
        PlatformLog("TScanDevice", "option " + option + " = " + chosen + " refused: " + Sane().strstatus(status));
    }
    return status == SANE_STATUS_GOOD;
}

std::string TScanDevice::StringOption(const std::string& option) const {
    const auto [index, descriptor] = FImpl->Find(option);
    if (descriptor == nullptr || descriptor->type != SANE_TYPE_STRING || descriptor->size <= 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(descriptor->size) + 1, '\0');
    if (Sane().control_option(FImpl->Handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) {
        return {};
    }
    return std::string(buffer.data());
}

bool TScanDevice::SetNumberOption(const std::string& option, int value) {
    const auto [index, descriptor] = FImpl->Find(option);
    if (descriptor == nullptr || !SANE_OPTION_IS_SETTABLE(descriptor->cap) ||
        (descriptor->type != SANE_TYPE_INT && descriptor->type != SANE_TYPE_FIXED && descriptor->type != SANE_TYPE_BOOL)) {
        return false;
    }
    SANE_Word word = descriptor->type == SANE_TYPE_FIXED  ? SANE_FIX(static_cast<double>(value))
                     : descriptor->type == SANE_TYPE_BOOL ? (value != 0 ? SANE_TRUE : SANE_FALSE)
                                                          : value;
    if (descriptor->size > static_cast<SANE_Int>(sizeof(SANE_Word))) {
        return false;  // vectors (gamma tables) are not set this way
    }
    SANE_Int info = 0;
    const SANE_Status status = Sane().control_option(FImpl->Handle, index, SANE_ACTION_SET_VALUE, &word, &info);
    if (status != SANE_STATUS_GOOD) {
        PlatformLog("TScanDevice", "option " + option + " = " + std::to_string(value) + " refused: " + Sane().strstatus(status));
    }
    return status == SANE_STATUS_GOOD;
}

bool TScanDevice::SetResolution(int dotsPerInch) { return SetNumberOption(SANE_NAME_SCAN_RESOLUTION, dotsPerInch); }

int TScanDevice::Resolution() const {
    const auto [index, descriptor] = FImpl->Find(SANE_NAME_SCAN_RESOLUTION);
    if (descriptor == nullptr || descriptor->size > static_cast<SANE_Int>(sizeof(SANE_Word))) {
        return 0;
    }
    SANE_Word word = 0;
    if (Sane().control_option(FImpl->Handle, index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD) {
        return 0;
    }
    return descriptor->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(word) + 0.5) : word;
}

bool TScanDevice::SetMode(TScanMode mode) {
    switch (mode) {
    case TScanMode::Default:
        return true;
    case TScanMode::LineArt:
        for (const char* name : {SANE_VALUE_SCAN_MODE_LINEART, "Binary", "Black & White", "Halftone"}) {
            if (SetStringOption(SANE_NAME_SCAN_MODE, name)) {
                return true;
            }
        }
        return SetStringOption(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY) && SetNumberOption(SANE_NAME_BIT_DEPTH, 1);
    case TScanMode::Gray: {
        const bool set = SetStringOption(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY);
        SetNumberOption(SANE_NAME_BIT_DEPTH, 8);
        return set;
    }
    case TScanMode::Color: {
        const bool set = SetStringOption(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_COLOR);
        SetNumberOption(SANE_NAME_BIT_DEPTH, 8);
        return set;
    }
    }
    return false;
}

namespace {

// A bitmap whose pixels are left as they are, for rows that are all written
// before anyone reads them. (pixCreateNoInit would whiten the padding of
// every row, which takes each page of a fresh block into memory twice, once
// to read and once to write, before the rows come.) Leptonica frees a
// bitmap's pixels with free(), so they come from malloc().
Pix* CreateUnwritten(int width, int height, int depth) {
    Pix* pix = pixCreateHeader(width, height, depth);
    if (pix == nullptr) {
        return nullptr;
    }
    void* pixels = std::malloc(static_cast<std::size_t>(pixGetWpl(pix)) * 4 * static_cast<std::size_t>(height));
    if (pixels == nullptr) {
        pixDestroy(&pix);
        return nullptr;
    }
    pixSetData(pix, static_cast<l_uint32*>(pixels));
    return pix;
}

// Builds the page of one SANE frame while its bytes arrive: each whole line
// goes straight into its row of the bitmap, so the sheet is held once. The
// rows are made for the frame's line count when the device tells it, else
// (hand scanners) they grow as lines come. SANE's line art has 1 = black, as
// Leptonica; 16-bit samples keep their high byte.
class TFrameAssembler {
public:
    explicit TFrameAssembler(const SANE_Parameters& parameters)
        : FWidth(parameters.pixels_per_line),
          FBytesPerLine(static_cast<std::size_t>(parameters.bytes_per_line)),
          FDepth(parameters.depth),
          FColor(parameters.format == SANE_FRAME_RGB),
          FExpectedLines(parameters.lines) {}

    // Takes the next bytes of the frame; false when the rows cannot be had.
    bool Add(const std::uint8_t* bytes, std::size_t length) {
        if (!FPartial.empty()) {
            const std::size_t taken = std::min(length, FBytesPerLine - FPartial.size());
            FPartial.insert(FPartial.end(), bytes, bytes + taken);
            bytes += taken;
            length -= taken;
            if (FPartial.size() < FBytesPerLine) {
                return true;
            }
            if (!StoreLine(FPartial.data())) {
                return false;
            }
            FPartial.clear();
        }
        for (; length >= FBytesPerLine; bytes += FBytesPerLine, length -= FBytesPerLine) {
            if (!StoreLine(bytes)) {
                return false;
            }
        }
        FPartial.assign(bytes, bytes + length);
        return true;
    }

    // The page of the whole lines received (a last partial line is left
    // out); empty when there were none or the rows could not be had.
    TBitmap Finish() {
        if (FLines == 0 || FPage.IsEmpty()) {
            return {};
        }
        if (FLines < FCapacity) {
            // A frame shorter than its rows: the page keeps only its lines.
            Pix* whole = CreateUnwritten(FWidth, FLines, pixGetDepth(FPage.Get()));
            if (whole == nullptr) {
                return {};
            }
            pixCopySpp(whole, FPage.Get());
            std::memcpy(pixGetData(whole), pixGetData(FPage.Get()), RowBytes() * static_cast<std::size_t>(FLines));
            FPage = TBitmap(whole);
        }
        FCapacity = FLines = 0;
        return std::move(FPage);
    }

private:
    std::size_t RowBytes() const { return static_cast<std::size_t>(pixGetWpl(FPage.Get())) * 4; }

    // Room for one more row: the frame's lines at first (a guess when the
    // device does not know them), twice as many when a frame runs longer.
    bool Reserve() {
        if (FLines < FCapacity) {
            return true;
        }
        if (FWidth <= 0 || FCapacity > std::numeric_limits<int>::max() / 2) {
            return false;
        }
        const int capacity = FCapacity == 0 ? (FExpectedLines > 0 ? FExpectedLines : kFirstRowsUnknownLength) : FCapacity * 2;
        Pix* rows = CreateUnwritten(FWidth, capacity, FColor ? 32 : (FDepth == 1 ? 1 : 8));
        if (rows == nullptr) {
            return false;
        }
        if (FColor) {
            pixSetSpp(rows, 3);
        }
        if (!FPage.IsEmpty()) {
            std::memcpy(pixGetData(rows), pixGetData(FPage.Get()), RowBytes() * static_cast<std::size_t>(FLines));
        }
        FPage = TBitmap(rows);
        FCapacity = capacity;
        return true;
    }

    // Writes one line of the device's bytes into the next row; every word of
    // the row is written, the padding after the last pixel with zeros.
    bool StoreLine(const std::uint8_t* row) {
        if (!Reserve()) {
            return false;
        }
        const int wordsPerLine = pixGetWpl(FPage.Get());
        l_uint32* line = pixGetData(FPage.Get()) + static_cast<std::size_t>(FLines) * static_cast<std::size_t>(wordsPerLine);
        ++FLines;
        if (FColor) {
            for (int x = 0; x < FWidth; ++x) {
                int rgb[3];
                for (int c = 0; c < 3; ++c) {
                    rgb[c] = FDepth == 16 ? Sample16(row, x * 3 + c) : row[x * 3 + c];
                }
                composeRGBPixel(rgb[0], rgb[1], rgb[2], line + x);
            }
            return true;
        }
        if (FDepth == 16) {
            std::fill(line, line + wordsPerLine, 0);
            for (int x = 0; x < FWidth; ++x) {
                SET_DATA_BYTE(line, x, Sample16(row, x));
            }
            return true;
        }
        // Line art and 8-bit gray: the line's bytes in Leptonica's order (the
        // first byte in the high end of each 32-bit word).
        const std::size_t used = FDepth == 1 ? (static_cast<std::size_t>(FWidth) + 7) / 8 : static_cast<std::size_t>(FWidth);
        const std::size_t bytes = std::min(FBytesPerLine, used);
        const std::size_t whole = bytes / 4;
        for (std::size_t word = 0; word < whole; ++word) {
            std::uint32_t value = 0;
            std::memcpy(&value, row + word * 4, 4);
            if constexpr (std::endian::native == std::endian::little) {
                value = __builtin_bswap32(value);
            }
            line[word] = value;
        }
        std::fill(line + whole, line + wordsPerLine, 0);
        for (std::size_t x = whole * 4; x < bytes; ++x) {
            SET_DATA_BYTE(line, static_cast<int>(x), row[x]);
        }
        if (FDepth == 1 && FWidth % 32 != 0) {
            line[FWidth / 32] &= ~(0xffffffffu >> (FWidth % 32));
        }
        return true;
    }

    // 16-bit samples are in the machine's byte order.
    static int Sample16(const std::uint8_t* row, int index) {
        std::uint16_t value = 0;
        std::memcpy(&value, row + static_cast<std::size_t>(index) * 2, sizeof value);
        return value >> 8;
    }

    // Rows made at first for a frame of unknown length.
    static constexpr int kFirstRowsUnknownLength = 512;

    const int FWidth;
    const std::size_t FBytesPerLine;
    const int FDepth;
    const bool FColor;
    const int FExpectedLines;
    TBitmap FPage;       // FCapacity rows, the first FLines of them written
    int FCapacity = 0;
    int FLines = 0;
    std::vector<std::uint8_t> FPartial;  // the bytes of a line cut between two reads
};

}  // namespace

TScanStatus TScanDevice::ReadPage(TBitmap& page, const std::function<void(long long, long long)>& onBytes) {
    page = TBitmap();
    if (FImpl->CancelRequested) {
        return TScanStatus::Cancelled;
    }
    const int resolution = Resolution();
    FImpl->WaitForReaderEnd();
    const std::set<long> before = ThreadIds();
    SANE_Status status = Sane().start(FImpl->Handle);
    FImpl->Started = true;
    FImpl->ReaderThreads.clear();
    for (const long id : ThreadIds()) {
        if (before.count(id) == 0) {
            FImpl->ReaderThreads.insert(id);
        }
    }
    if (status != SANE_STATUS_GOOD) {
        return FromSane(status);
    }
    SANE_Parameters parameters{};
    status = Sane().get_parameters(FImpl->Handle, &parameters);
    if (status != SANE_STATUS_GOOD) {
        return FromSane(status);
    }
    if ((parameters.format != SANE_FRAME_GRAY && parameters.format != SANE_FRAME_RGB) ||
        (parameters.depth != 1 && parameters.depth != 8 && parameters.depth != 16) ||
        (parameters.format == SANE_FRAME_RGB && parameters.depth == 1) || parameters.bytes_per_line <= 0 ||
        parameters.pixels_per_line <= 0) {
        PlatformLog("TScanDevice", "unsupported frame (format " + std::to_string(parameters.format) + ", depth " +
                                       std::to_string(parameters.depth) + ")");
        Sane().cancel(FImpl->Handle);
        FImpl->Started = false;
        return TScanStatus::Unsupported;
    }
    const long long total = parameters.lines > 0 ? static_cast<long long>(parameters.lines) * parameters.bytes_per_line : 0;
    std::optional<TFrameAssembler> frame(std::in_place, parameters);
    bool outOfMemory = false;
    std::vector<std::uint8_t> chunk(64 * 1024);
    // A cancelled sheet is read to its end and dropped (see WaitForReaderEnd);
    // one that does not end in time is cancelled in the middle.
    bool draining = false;
    std::chrono::steady_clock::time_point drainDeadline;
    long long received = 0;
    for (;;) {
        if (total > 0 && total - received <= kPipeRoom) {
            FImpl->WaitForReaderEnd();
        }
        if (FImpl->CancelRequested && !draining) {
            draining = true;
            drainDeadline = std::chrono::steady_clock::now() + kDrainLimit;
            frame.reset();
        }
        if (draining && std::chrono::steady_clock::now() > drainDeadline) {
            PlatformLog("TScanDevice", "the cancelled sheet did not end in time; cancelling it in the middle");
            Sane().cancel(FImpl->Handle);
            FImpl->Started = false;
            FImpl->ReaderThreads.clear();
            return TScanStatus::Cancelled;
        }
        SANE_Int length = 0;
        status = Sane().read(FImpl->Handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        if (status == SANE_STATUS_EOF) {
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            // A page cut short is never handed on. Its reader may wait for
            // a reader of the rest that never comes: nothing to await.
            FImpl->ReaderThreads.clear();
            return draining ? TScanStatus::Cancelled : FromSane(status);
        }
        received += length;
        if (draining || outOfMemory) {
            continue;
        }
        if (!frame->Add(chunk.data(), static_cast<std::size_t>(std::max<SANE_Int>(length, 0)))) {
            // The rest of the sheet is read and dropped all the same.
            PlatformLog("TScanDevice", "no memory for the sheet's " + std::to_string(received) + " bytes");
            outOfMemory = true;
            frame.reset();
            continue;
        }
        if (onBytes) {
            onBytes(received, total);
        }
    }
    if (draining) {
        return TScanStatus::Cancelled;
    }
    if (!parameters.last_frame) {
        PlatformLog("TScanDevice", "three-pass frames are not supported");
        Sane().cancel(FImpl->Handle);
        FImpl->Started = false;
        return TScanStatus::Unsupported;
    }
    if (outOfMemory) {
        return TScanStatus::NoMemory;
    }
    if (received < parameters.bytes_per_line) {
        return TScanStatus::IoError;
    }
    page = frame->Finish();
    if (page.IsEmpty()) {
        return TScanStatus::NoMemory;
    }
    if (resolution > 0) {
        page.SetResolution(resolution, resolution);
    }
    return TScanStatus::Good;
}

void TScanDevice::Cancel() { FImpl->CancelRequested = true; }

void TScanDevice::EndBatch() {
    FImpl->CancelRequested = false;
    FImpl->WaitForReaderEnd();
    if (FImpl->Started) {
        Sane().cancel(FImpl->Handle);
        FImpl->Started = false;
    }
}

}  // namespace paxid
