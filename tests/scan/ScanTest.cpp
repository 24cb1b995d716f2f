// Scanning on SANE's "test" backend: the device layer, the acquisition into
// one multi-page TIFF, the controller's File and Page menu operations and the
// paxid scan commands.
#include "app/AppTestSupport.h"
#include "app/pScanAcquire.h"
#include "app/pScanOperations.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "scan/SaneTestSupport.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// SANE's test backend drops its 64 KiB read buffer when a batch is cancelled
// after a whole sheet and the next one starts; that leak is the backend's,
// so the leak checker of sanitizer builds leaves it out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace paxid {
namespace {

using test::SummarizeTiff;
using test::TScratchFolder;

constexpr const char* kFeeder = "Automatic Document Feeder";

// The process's SANE configuration, set before SANE is first initialised.
class TSaneEnvironment final : public ::testing::Environment {
public:
    // Global environments set up before any test runs, so SANE reads this folder when it is first
    // initialised; the 1 overwrites any inherited value.
    void SetUp() override { ::setenv("SANE_CONFIG_DIR", test::MakeSaneConfig(FFolder / "sane").c_str(), 1); }
    // gtest owns the environment until the process ends, so the configuration folder lasts as long
    // as SANE may read it.
    TScratchFolder FFolder;
};
::testing::Environment* const kSane = ::testing::AddGlobalTestEnvironment(new TSaneEnvironment);

// Files in the private temporary folder whose names end in ext.
int CountFiles(const std::string& folder, const std::string& ext) {
    // Only the folder itself is searched, not subfolders. extension() includes the dot, so ext
    // must be given as ".tif".
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().extension() == ext ? 1 : 0;
    }
    return count;
}

// The test backend keeps its devices' options and feeder for the whole
// process: every test starts from the defaults.
void ResetTestDevices() {
    for (const char* name : {"test:0", "test:1"}) {
        TScanStatus status = TScanStatus::Good;
        std::unique_ptr<TScanDevice> device = TScanDevice::Open(name, status);
        // An ASSERT inside this void function returns only from the function, so the SetUp that
        // calls it carries on after a failure.
        ASSERT_TRUE(device);
        device->SetStringOption("read-return-value", "Default");
        device->SetNumberOption("hand-scanner", 0);
        device->SetNumberOption("ppl-loss", 0);
        device->SetStringOption("test-picture", "Solid black");
        device->SetNumberOption("read-limit", 0);
        device->SetNumberOption("read-delay", 0);
        // The source goes to the feeder and then back to Flatbed. Each device ends on Flatbed in
        // Gray mode, which is what tests that set no source or mode get.
        device->SetStringOption("source", kFeeder);
        device->SetStringOption("source", "Flatbed");
        device->SetMode(TScanMode::Gray);
    }
}

class ScanFixture : public ::testing::Test {
protected:
    // Runs before every test of this fixture and of the derived fixtures, which call it from their
    // own SetUp.
    void SetUp() override { ResetTestDevices(); }
    std::string TempFolder() { return FFixture.FFolder / "tmp"; }
    test::TControllerFixture FFixture;
};

TEST_F(ScanFixture, ListsTheTestBackendsDevices) {
    const std::vector<TScanDeviceInfo> devices = ListScanDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, "test:0");
    EXPECT_EQ(devices[1].Name, "test:1");
    EXPECT_EQ(devices[0].Vendor, "Noname");

    TScanStatus status = TScanStatus::Good;
    std::unique_ptr<TScanDevice> device = TScanDevice::Open("test:0", status);
    ASSERT_TRUE(device);
    const std::vector<std::string> sources = device->OptionValues("source");
    EXPECT_NE(std::find(sources.begin(), sources.end(), kFeeder), sources.end());
    EXPECT_TRUE(device->SetResolution(300));
    EXPECT_EQ(device->Resolution(), 300);
    EXPECT_FALSE(device->SetSource("Film holder"));
    // Opening an unknown device returns null and reports NoDevice through status.
    EXPECT_FALSE(TScanDevice::Open("nosuch:0", status));
    EXPECT_EQ(status, TScanStatus::NoDevice);
}

struct TAcquireCase {
    const char* Name;
    const char* Source;
    TScanMode Mode;
    int Resolution;
    // MaxPages 0 puts no limit on the count. Asking 25 of a feeder holding ten still yields 10.
    int MaxPages;
    int Pages;
    // The compression expected for each mode: G4 for line art, JPEG for gray and colour.
    const char* Compression;
    int ExpectedResolution;
};

class AcquireCases : public ScanFixture, public ::testing::WithParamInterface<TAcquireCase> {};

TEST_P(AcquireCases, WritesOneTiffPagePerSheet) {
    const TAcquireCase& c = GetParam();
    TScanRequest request;
    request.Device = "test:0";
    request.Source = c.Source;
    request.Mode = c.Mode;
    request.Resolution = c.Resolution;
    request.MaxPages = c.MaxPages;
    std::vector<int> reported;
    TScanCancel cancel;
    // The progress callback fires many times per sheet; only changes in the page count are
    // recorded.
    const TScanResult result = RunScan(request, cancel, [&](const TScanProgress& progress) {
        if (reported.empty() || reported.back() != progress.Pages) {
            reported.push_back(progress.Pages);
        }
    });
    EXPECT_EQ(result.Status, TScanStatus::Good);
    EXPECT_EQ(result.Message, "");
    ASSERT_EQ(result.Pages, c.Pages);
    EXPECT_EQ(reported.back(), c.Pages);
    EXPECT_EQ(ExtractFilePath(result.FileName), TempFolder() + "/");
    EXPECT_EQ(std::filesystem::path(result.FileName).extension(), ".tif");
    const test::TTiffSummary tiff = SummarizeTiff(result.FileName);
    EXPECT_EQ(tiff.Pages, c.Pages);
    // Repeat produces the same "word word " form, with a trailing space, that SummarizeTiff
    // builds.
    EXPECT_EQ(tiff.Compressions, test::Repeat(c.Compression, c.Pages));
    const std::string dpi = std::to_string(c.ExpectedResolution);
    EXPECT_EQ(tiff.Resolutions, test::Repeat(dpi + "," + dpi, c.Pages));
    // Nothing else is left in the temporary folder.
    EXPECT_EQ(CountFiles(TempFolder(), ".tif"), 1);
}

// The name lambda makes each case's Name its test name.
INSTANTIATE_TEST_SUITE_P(
    Scan, AcquireCases,
    ::testing::Values(TAcquireCase{"FlatbedLineArtOnePage", "Flatbed", TScanMode::LineArt, 300, 0, 1, "G4", 300},
                      TAcquireCase{"FeederLineArtTenPages", kFeeder, TScanMode::LineArt, 300, 0, 10, "G4", 300},
                      TAcquireCase{"FeederColourThreePages", kFeeder, TScanMode::Color, 75, 3, 3, "JPEG", 75},
                      TAcquireCase{"FlatbedGrayIsJpeg", "Flatbed", TScanMode::Gray, 100, 0, 1, "JPEG", 100},
                      TAcquireCase{"FeederMorePagesAskedThanItHolds", kFeeder, TScanMode::LineArt, 150, 25, 10, "G4",
                                   150}),
    [](const ::testing::TestParamInfo<TAcquireCase>& info) { return std::string(info.param.Name); });

// A sheet that fails mid-feed (jam, empty feeder, device error) ends the
// batch; the pages before it stay in a valid file.
struct TEarlyEndCase {
    const char* Name;
    // Pages equals FailingSheet in every case: all sheets before the failing one are kept.
    int FailingSheet;    // 0-based
    // Written into the device's "read-return-value" option, so reading that sheet returns this
    // status.
    const char* ReadStatus;
    TScanStatus Status;
    int Pages;
};

class EarlyEndCases : public ScanFixture, public ::testing::WithParamInterface<TEarlyEndCase> {};

TEST_P(EarlyEndCases, KeepsThePagesScannedBefore) {
    const TEarlyEndCase& c = GetParam();
    TScanRequest request;
    request.Device = "test:0";
    request.Source = kFeeder;
    request.Mode = TScanMode::LineArt;
    request.Resolution = 100;
    // Called before each sheet with its 0-based index. An ASSERT here returns only from the
    // lambda.
    request.BeforePage = [&c](TScanDevice& device, int pageIndex) {
        if (pageIndex == c.FailingSheet) {
            ASSERT_TRUE(device.SetStringOption("read-return-value", c.ReadStatus));
        }
    };
    TScanCancel cancel;
    const TScanResult result = RunScan(request, cancel);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Message, ScanStatusText(c.Status));
    EXPECT_EQ(result.Pages, c.Pages);
    if (c.Pages > 0) {
        EXPECT_EQ(SummarizeTiff(result.FileName).Pages, c.Pages);
        // tiffinfo -D reads every page's data, so exit code 0 means the truncated batch still
        // forms a readable file.
        EXPECT_EQ(test::RunCommand("tiffinfo -D '" + result.FileName + "' >/dev/null 2>&1"), 0);
    } else {
        // A batch with no pages leaves no file name and no file behind.
        EXPECT_EQ(result.FileName, "");
        EXPECT_EQ(CountFiles(TempFolder(), ".tif"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, EarlyEndCases,
    ::testing::Values(TEarlyEndCase{"JamAfterTwoSheets", 2, "SANE_STATUS_JAMMED", TScanStatus::Jammed, 2},
                      TEarlyEndCase{"CoverOpenAfterFive", 5, "SANE_STATUS_COVER_OPEN", TScanStatus::CoverOpen, 5},
                      TEarlyEndCase{"IoErrorAfterOne", 1, "SANE_STATUS_IO_ERROR", TScanStatus::IoError, 1},
                      TEarlyEndCase{"NoPaperAtTheFirstSheet", 0, "SANE_STATUS_NO_DOCS", TScanStatus::NoDocs, 0},
                      TEarlyEndCase{"JamAtTheFirstSheet", 0, "SANE_STATUS_JAMMED", TScanStatus::Jammed, 0}),
    [](const ::testing::TestParamInfo<TEarlyEndCase>& info) { return std::string(info.param.Name); });

// The cancel is made to land mid-sheet: the callback blocks at the fourth sheet's first bytes
// until the main thread has called Cancel.
TEST_F(ScanFixture, CancelAfterThreePagesFromAnotherThreadKeepsThem) {
    TScanRequest request;
    request.Device = "test:0";
    request.Source = kFeeder;
    request.Mode = TScanMode::LineArt;
    request.Resolution = 100;
    std::mutex lock;
    std::condition_variable changed;
    int pages = 0;
    bool cancelled = false;
    // The fourth sheet is held in its first bytes until the cancel has come.
    TScanJob job(
        request,
        [&](const TScanProgress& progress) {
            std::unique_lock guard(lock);
            pages = progress.Pages;
            changed.notify_all();
            // Pages is still 3 while the fourth sheet arrives, so Bytes > 0 marks that sheet's
            // first data. The 10-second bound keeps a missed notification from hanging the worker.
            if (progress.Pages == 3 && progress.Bytes > 0) {
                changed.wait_for(guard, std::chrono::seconds(10), [&] { return cancelled; });
            }
        },
        {});
    {
        std::unique_lock guard(lock);
        // Waits until three sheets are done and the worker is in, or about to enter, its blocking
        // wait.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return pages == 3; }));
    }
    // Called while the worker is still blocked in the callback, so Cancel must not wait for the
    // callback to return.
    job.Cancel();
    {
        std::lock_guard guard(lock);
        // Set under the lock so the waiting worker cannot miss the change between its check and
        // its wait.
        cancelled = true;
        changed.notify_all();
    }
    const auto started = std::chrono::steady_clock::now();
    const TScanResult result = job.Wait();
    // Wait returns promptly after the cancel, well inside 5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(result.Status, TScanStatus::Cancelled);
    EXPECT_EQ(result.Pages, 3);
    EXPECT_EQ(SummarizeTiff(result.FileName).Pages, 3);
}

// Cancels from another thread in the middle of sheets, many times over in
// one process: each ends the sheet as cancelled, the device goes on scanning
// afterwards, and no cancel leaves the process stuck (the test backend's
// reader thread is never cancelled while it is still inside the C library).
TEST_F(ScanFixture, CancelsInTheMiddleOfSheetsNeverLeaveTheProcessStuck) {
    TScanStatus status = TScanStatus::Good;
    std::unique_ptr<TScanDevice> device = TScanDevice::Open("test:0", status);
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->SetSource("Flatbed"));
    ASSERT_TRUE(device->SetMode(TScanMode::Color));
    ASSERT_TRUE(device->SetResolution(150));
    // Twelve rounds in one process, each cancelling at a later point of the sheet and then
    // checking that the device still scans.
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const auto started = std::chrono::steady_clock::now();
        std::atomic<bool> cancelled = false;
        TBitmap page;
        const TScanStatus read = device->ReadPage(page, [&](long long bytes, long long) {
            // Cancelled at a different point of the sheet each round.
            if (!cancelled && bytes >= (round + 1) * 64 * 1024) {
                cancelled = true;
                // The cancel comes from another thread, but the join blocks the reading thread
                // until Cancel has returned.
                std::thread([&device] { device->Cancel(); }).join();
            }
        });
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(read, TScanStatus::Cancelled);
        // A cancelled sheet yields no page at all, not a partial one.
        EXPECT_TRUE(page.IsEmpty());
        // Later sheets of a cancelled batch are not read.
        EXPECT_EQ(device->ReadPage(page), TScanStatus::Cancelled);
        // EndBatch clears the cancelled state, so the next ReadPage starts a new batch.
        device->EndBatch();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        // A new batch reads whole sheets again.
        EXPECT_EQ(device->ReadPage(page), TScanStatus::Good);
        EXPECT_FALSE(page.IsEmpty());
        device->EndBatch();
    }
}

// A frame as scanimage writes it (PNM with SANE's own lines): the lines'
// bytes as the device sent them.
struct TRawFrame {
    // The magic selects both the header form and the pixel decoding in RawPixel.
    std::string Magic;  // "P4" line art, "P5" gray, "P6" colour
    int Width = 0;
    int Height = 0;
    // 1 for P4, which has no maximum-value field. A value above 255 means two bytes per sample.
    int MaxValue = 1;
    // Derived from the data size rather than the width, so any bytes a line carries beyond its
    // pixels are included.
    std::size_t BytesPerLine = 0;
    std::string Data;
};

TRawFrame ReadPnm(const std::string& file) {
    TRawFrame frame;
    const std::string text = test::ReadFile(file);
    std::size_t at = 0;
    std::vector<std::string> fields;
    // A P4 header has three fields (magic, width, height); the others add a maximum value.
    const std::size_t wanted = text.rfind("P4", 0) == 0 ? 3 : 4;
    while (fields.size() < wanted && at < text.size()) {
        // A comment runs to the end of its line; the ++at below then steps past that newline.
        if (text[at] == '#') {
            at = text.find('\n', at);
        } else if (std::isspace(static_cast<unsigned char>(text[at])) == 0) {
            const std::size_t end = text.find_first_of(" \t\r\n", at);
            fields.push_back(text.substr(at, end - at));
            // Stops on the white-space character that ends the field, which ++at then skips. For
            // the last field this is the single separator before the data.
            at = end;
        }
        ++at;  // the one white-space character after the last field too
    }
    // A short header returns an empty frame with Height 0, which the caller rejects.
    if (fields.size() < wanted) {
        return frame;
    }
    frame.Magic = fields[0];
    frame.Width = std::stoi(fields[1]);
    frame.Height = std::stoi(fields[2]);
    frame.MaxValue = wanted == 4 ? std::stoi(fields[3]) : 1;
    frame.Data = text.substr(at);
    // Example: 5000 data bytes over 50 lines give 100 bytes per line, including any bytes beyond
    // the pixels.
    frame.BytesPerLine = frame.Height > 0 ? frame.Data.size() / static_cast<std::size_t>(frame.Height) : 0;
    return frame;
}

// The colour the viewer shows for a pixel of the raw frame: line art has
// 1 = black, 16-bit samples (big-endian in PNM) keep their high byte.
TColor RawPixel(const TRawFrame& frame, int x, int y) {
    // Rows are located by BytesPerLine, so bytes past the last pixel of a line are skipped.
    const auto* line = reinterpret_cast<const std::uint8_t*>(frame.Data.data()) + static_cast<std::size_t>(y) * frame.BytesPerLine;
    if (frame.Magic == "P4") {
        // Bits run from most significant first: x = 10 reads byte 1, shifted right by 5. A set bit
        // shows as black (0) and a clear bit as white (255).
        const std::uint8_t value = (line[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        return {value, value, value};
    }
    const int bytesPerSample = frame.MaxValue > 255 ? 2 : 1;
    const int samples = frame.Magic == "P6" ? 3 : 1;
    // With two bytes per sample, the index is doubled and lands on the first byte of the pair,
    // which is the high byte.
    auto sample = [&](int c) { return line[(static_cast<std::size_t>(x) * samples + c) * bytesPerSample]; };
    // A gray sample is repeated in all three channels.
    return samples == 3 ? TColor{sample(0), sample(1), sample(2)} : TColor{sample(0), sample(0), sample(0)};
}

// The page ReadPage hands on holds the device's frame pixel for pixel,
// whatever the depth, line padding and read sizes, and whether or not the
// device knows the page's length beforehand; the padding of its rows is
// white. scanimage reads the same frame in a process of its own.
struct TFrameCase {
    const char* Name;
    // Set in list order on the device and passed in the same order to scanimage.
    std::vector<std::pair<std::string, std::string>> Options;  // in the order they are set
    // The page's expected bits per pixel: 16-bit samples come out as 8-bit gray or 24-bit colour.
    int Depth;
};

class FrameCases : public ScanFixture, public ::testing::WithParamInterface<TFrameCase> {};

TEST_P(FrameCases, PageHoldsTheDevicesFrame) {
    const TFrameCase& c = GetParam();
    TScanStatus status = TScanStatus::Good;
    std::unique_ptr<TScanDevice> device = TScanDevice::Open("test:0", status);
    ASSERT_TRUE(device);
    std::string arguments = "scanimage -d test:0 --format=pnm";
    for (const auto& [name, value] : c.Options) {
        SCOPED_TRACE(name);
        // A value counts as a number when it is yes, no, or starts with a digit; yes becomes 1 and
        // no becomes 0.
        const bool number = value == "yes" || value == "no" || std::isdigit(static_cast<unsigned char>(value[0])) != 0;
        EXPECT_TRUE(number ? device->SetNumberOption(name, value == "yes" ? 1 : value == "no" ? 0 : std::stoi(value))
                           : device->SetStringOption(name, value));
        // Boolean options go to scanimage as --name=yes or --name=no; the others as --name
        // 'value'.
        arguments += " --" + name + (value == "yes" || value == "no" ? "=" + value : " '" + value + "'");
    }
    const std::string pnm = FFixture.FFolder / "frame.pnm";
    // scanimage runs in a separate process, whose test backend starts from defaults, so the same
    // options are given on its command line.
    ASSERT_EQ(test::RunCommand(arguments + " -o '" + pnm + "' 2>/dev/null"), 0) << arguments;
    const TRawFrame frame = ReadPnm(pnm);
    ASSERT_GT(frame.Height, 0);

    TBitmap page;
    long long lastBytes = 0;
    ASSERT_EQ(device->ReadPage(page, [&](long long bytes, long long) { lastBytes = bytes; }), TScanStatus::Good);
    device->EndBatch();
    // The last progress figure equals the frame's byte count, bytes beyond the pixels included.
    EXPECT_EQ(lastBytes, static_cast<long long>(frame.Data.size()));
    ASSERT_FALSE(page.IsEmpty());
    ASSERT_EQ(page.Width(), frame.Width);
    ASSERT_EQ(page.Height(), frame.Height);
    EXPECT_EQ(page.BitsPerPixel(), c.Depth);
    int wrong = 0;
    for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
            // Every differing pixel is counted, but only the first three are reported.
            if (page.PixelColor(x, y) != RawPixel(frame, x, y) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The copy has its padding zeroed; comparing it with the page's own buffer shows any padding
    // bit of the page that is not zero.
    Pix* tidy = pixCopy(nullptr, page.Get());
    ASSERT_NE(tidy, nullptr);
    pixSetPadBits(tidy, 0);
    // Words per line times four bytes per word gives the row size in bytes, multiplied by the
    // height for the whole buffer.
    const std::size_t bytes = static_cast<std::size_t>(pixGetWpl(tidy)) * 4 * static_cast<std::size_t>(pixGetHeight(tidy));
    EXPECT_EQ(std::memcmp(pixGetData(tidy), pixGetData(page.Get()), bytes), 0) << "the rows' padding is not white";
    pixDestroy(&tidy);
}

// The cases cover 1-, 8- and 16-bit depths, extra bytes per line (ppl-loss), reads cut at 1001
// bytes (read-limit), and sheets of unknown length (hand-scanner).
INSTANTIATE_TEST_SUITE_P(
    Scan, FrameCases,
    ::testing::Values(
        TFrameCase{"LineArtGrid", {{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Grid"}, {"resolution", "100"}}, 1},
        TFrameCase{"LineArtWithBytesBeyondThePixels",
                   {{"mode", "Gray"}, {"depth", "1"}, {"test-picture", "Grid"}, {"resolution", "100"}, {"ppl-loss", "13"}}, 1},
        TFrameCase{"GrayPattern", {{"mode", "Gray"}, {"depth", "8"}, {"test-picture", "Color pattern"}, {"resolution", "50"}}, 8},
        TFrameCase{"Gray16BitKeepsTheHighByte",
                   {{"mode", "Gray"}, {"depth", "16"}, {"test-picture", "Color pattern"}, {"resolution", "50"}}, 8},
        TFrameCase{"ColourPattern", {{"mode", "Color"}, {"depth", "8"}, {"test-picture", "Color pattern"}, {"resolution", "50"}}, 24},
        TFrameCase{"Colour16Bit", {{"mode", "Color"}, {"depth", "16"}, {"test-picture", "Color pattern"}, {"resolution", "40"}}, 24},
        TFrameCase{"ColourInReadsThatSplitLines",
                   {{"mode", "Color"}, {"depth", "8"}, {"test-picture", "Color pattern"}, {"resolution", "50"},
                    {"read-limit", "yes"}, {"read-limit-size", "1001"}}, 24},
        TFrameCase{"HandScannerGrayOfUnknownLength",
                   {{"mode", "Gray"}, {"depth", "8"}, {"hand-scanner", "yes"}, {"test-picture", "Color pattern"}, {"resolution", "50"}}, 8},
        TFrameCase{"HandScannerLineArtOfUnknownLength",
                   {{"mode", "Gray"}, {"depth", "1"}, {"hand-scanner", "yes"}, {"test-picture", "Grid"}, {"resolution", "300"}}, 1}),
    [](const ::testing::TestParamInfo<TFrameCase>& info) { return std::string(info.param.Name); });

// The scan must not write through an existing file or symbolic link at its target name.
TEST_F(ScanFixture, ATakenTemporaryNameIsNeverWrittenInto) {
    // A file already under the requested name stays untouched and the scan fails.
    const std::string target = TempFolder() + "/taken.tif";
    test::WriteFile(target, "not a tiff");
    TScanRequest request;
    request.Device = "test:0";
    request.Target = target;
    TScanCancel cancel;
    const TScanResult result = RunScan(request, cancel);
    EXPECT_EQ(result.Pages, 0);
    // The existing file makes the scan fail with IoError and leaves the file's content as it was.
    EXPECT_EQ(result.Status, TScanStatus::IoError);
    EXPECT_EQ(test::ReadFile(target), "not a tiff");
    // A symbolic link under the name is not followed either.
    const std::string link = TempFolder() + "/link.tif";
    const std::string victim = FFixture.FFolder / "victim";
    test::WriteFile(victim, "keep");
    std::filesystem::create_symlink(victim, link);
    request.Target = link;
    EXPECT_EQ(RunScan(request, cancel).Pages, 0);
    // The link's target keeps its content, so the link was not followed.
    EXPECT_EQ(test::ReadFile(victim), "keep");
}

// A front end that chooses a given device and adjusts every request.
class TTestFrontEnd final : public TScanFrontEnd {
public:
    // Records what the controller offered and its current device. Returning nullopt stands for a
    // cancelled choice.
    std::optional<std::string> ChooseScanner(const std::vector<TScanDeviceInfo>& devices, const std::string& current) override {
        Offered = devices;
        Current = current;
        return Choice;
    }
    TScanResult RunAcquisition(const TScanRequest& request) override {
        TScanRequest adjusted = request;
        // The request is recorded before Adjust, so tests see the values the controller itself
        // built, such as JpegQuality.
        Requests.push_back(request);
        if (Adjust) {
            Adjust(adjusted);
        }
        TScanCancel cancel;
        // The adjusted request runs a real scan on the test backend.
        return RunScan(adjusted, cancel);
    }
    std::optional<std::string> Choice;
    std::function<void(TScanRequest&)> Adjust;
    std::vector<TScanDeviceInfo> Offered;
    std::string Current;
    std::vector<TScanRequest> Requests;
};

class ControllerScan : public ScanFixture {
protected:
    // Each test starts from an open two-page document, after the device reset of
    // ScanFixture::SetUp.
    void SetUp() override {
        ScanFixture::SetUp();
        test::MakeImage(FFixture.FFolder / "doc.tif", 2);
        TPaxidVW3& vw = FFixture.Controller({"paxidvw", FFixture.FFolder / "doc.tif"});
        vw.OpenCommandLine();
        FFixture.Load();
        ASSERT_EQ(vw.PageRoot().ContentCount(), 2);
    }
    TPaxidVW3& Vw() { return *FFixture.FController; }
    TTestFrontEnd FFrontEnd;
};

TEST_F(ControllerScan, SelectScannerKeepsTheChosenDevice) {
    FFrontEnd.Choice = "test:1";
    EXPECT_TRUE(SelectScanner(Vw(), FFrontEnd));
    EXPECT_EQ(FFrontEnd.Offered.size(), 2u);
    // No device had been kept before, so the front end was offered an empty current name.
    EXPECT_EQ(FFrontEnd.Current, "");
    EXPECT_EQ(ScanDeviceSetting(Vw().SettingsStore()), "test:1");
    EXPECT_EQ(ViewerScanRequest(Vw()).Device, "test:1");

    // A cancelled choice returns false and keeps the device stored by the first call.
    FFrontEnd.Choice = std::nullopt;  // cancelled: the kept device stays
    EXPECT_FALSE(SelectScanner(Vw(), FFrontEnd));
    EXPECT_EQ(FFrontEnd.Current, "test:1");
    EXPECT_EQ(ScanDeviceSetting(Vw().SettingsStore()), "test:1");
}

TEST_F(ControllerScan, FileAcquireReplacesTheDocumentWithTheScannedPages) {
    Vw().FJpegQuality = 20;
    FFrontEnd.Adjust = [](TScanRequest& request) {
        request.Source = kFeeder;
        request.Mode = TScanMode::LineArt;
        request.Resolution = 100;
        request.MaxPages = 4;
    };
    FileScanClick(Vw(), FFrontEnd);
    FFixture.Load();
    ASSERT_EQ(FFrontEnd.Requests.size(), 1u);
    EXPECT_EQ(FFrontEnd.Requests[0].JpegQuality, 20);
    // The scanned pages replace the two opened pages.
    ASSERT_EQ(Vw().PageRoot().ContentCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Vw().PageRoot().ContentItem(i)->DLType, dltImage) << i;
    }
    EXPECT_TRUE(Vw().Flags.FTwainAvailable);
    EXPECT_TRUE(FFixture.FMessages.Messages.empty());
}

// A jam at sheet index 2 keeps two sheets; they are appended to the two opened pages, giving four,
// and the message reports the count kept.
TEST_F(ControllerScan, PageAcquireAppendsAndAJamKeepsTheSheetsBefore) {
    FFrontEnd.Adjust = [](TScanRequest& request) {
        request.Source = kFeeder;
        request.Mode = TScanMode::Color;
        request.Resolution = 50;
        request.BeforePage = [](TScanDevice& device, int pageIndex) {
            if (pageIndex == 2) {
                device.SetStringOption("read-return-value", "SANE_STATUS_JAMMED");
            }
        };
    };
    PageAddScanClick(Vw(), FFrontEnd);
    FFixture.Load();
    EXPECT_EQ(Vw().PageRoot().ContentCount(), 4);
    ASSERT_EQ(FFixture.FMessages.Messages.size(), 1u);
    EXPECT_EQ(FFixture.FMessages.Messages[0].Text, "Document feeder jammed (2 pages kept)");
}

// A failed scan with no pages leaves the document unchanged and reports the failure in a single
// message.
TEST_F(ControllerScan, AScanWithoutPagesLeavesTheDocumentAsItWas) {
    FFrontEnd.Adjust = [](TScanRequest& request) {
        request.BeforePage = [](TScanDevice& device, int) {
            device.SetStringOption("read-return-value", "SANE_STATUS_NO_DOCS");
        };
    };
    FileScanClick(Vw(), FFrontEnd);
    FFixture.Load();
    EXPECT_EQ(Vw().PageRoot().ContentCount(), 2);
    ASSERT_EQ(FFixture.FMessages.Messages.size(), 1u);
    EXPECT_EQ(FFixture.FMessages.Messages[0].Text, "Document feeder out of documents");

    // A device that cannot be opened: the same.
    FFixture.FMessages.Messages.clear();
    FFrontEnd.Adjust = [](TScanRequest& request) { request.Device = "nosuch:0"; };
    FileScanClick(Vw(), FFrontEnd);
    FFixture.Load();
    EXPECT_EQ(Vw().PageRoot().ContentCount(), 2);
    ASSERT_EQ(FFixture.FMessages.Messages.size(), 1u);
    EXPECT_EQ(FFixture.FMessages.Messages[0].Text, "No scanner found");
}

// ---- the paxid tool ------------------------------------------------------------------

struct TToolRun {
    int ExitCode;
    std::string Out;
};

// Runs the paxid binary in folder with its own SANE, configuration and temporary folders. Only
// stdout is captured; stderr goes to a file the tests read.
TToolRun RunTool(const TScratchFolder& folder, const std::string& saneConfig, const std::string& arguments) {
    const test::TCommandRun run = test::RunCapturingOutput(
        "cd '" + folder.Path() + "' && SANE_CONFIG_DIR='" + saneConfig + "' PAXID_CONFIG_DIR='" + (folder / "config") +
        "' PAXID_TEMP_DIR='" + (folder / "tmp") + "' " PAXID_BINARY " " + arguments + " 2>'" + (folder / "stderr") + "'");
    return {run.ExitCode, run.Out};
}

TEST(PaxidScan, ListsScannersAndScansAsTheViewerDoes) {
    TScratchFolder folder;
    const std::string sane = test::MakeSaneConfig(folder / "sane");
    TToolRun run = RunTool(folder, sane, "scanners");
    EXPECT_EQ(run.ExitCode, 0);
    // One tab-separated line per device: name, vendor, model.
    EXPECT_EQ(run.Out, "test:0\tNoname\tfrontend-tester\ntest:1\tNoname\tfrontend-tester\n");

    struct {
        const char* Name;
        std::string Arguments;
        int ExitCode;
        std::string Out;
        int Pages;
        const char* Compression;
    } cases[] = {
        {"feeder line art", "scan out.tif --device test:1 --source 'Automatic Document Feeder' --resolution 300 --mode lineart",
         0, "10\n", 10, "G4"},
        {"three colour pages", "scan out.tif --source 'Automatic Document Feeder' --mode color --resolution 50 --pages 3",
         0, "3\n", 3, "JPEG"},
        {"flatbed gray", "scan out.tif --mode gray --resolution 60", 0, "1\n", 1, "JPEG"},
        {"unknown device", "scan out.tif --device nosuch:0", 2, "", 0, ""},
        {"unknown source", "scan out.tif --source 'Film holder'", 2, "", 0, ""},
        {"bad mode", "scan out.tif --mode sepia", 1, "", 0, ""},
        {"bad resolution", "scan out.tif --resolution x", 1, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed before each case, so a failing case cannot pass on an earlier case's file.
        std::filesystem::remove(folder / "out.tif");
        run = RunTool(folder, sane, c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_EQ(run.Out, c.Out);
        // When no file was written, SummarizeTiff finds no directories and reports 0 pages.
        const test::TTiffSummary tiff = SummarizeTiff(folder / "out.tif");
        EXPECT_EQ(tiff.Pages, c.Pages);
        if (c.Pages > 0) {
            EXPECT_EQ(tiff.Compressions, test::Repeat(c.Compression, c.Pages));
        }
        // No temporary .tif remains after success or failure.
        EXPECT_EQ(CountFiles(folder / "tmp", ".tif"), 0);
    }
}

// read-status-code in test.conf makes the backend fail every read. Each case gets a fresh folder
// and configuration, because the tool reads them per process.
TEST(PaxidScan, DeviceFailuresAndEmptyFeedersHaveTheirExitCodes) {
    struct {
        const char* Name;
        const char* TestConf;
        int ExitCode;
        const char* Message;
    } cases[] = {
        {"no paper", "read-status-code \"SANE_STATUS_NO_DOCS\"\n", 3, "Document feeder out of documents"},
        {"jammed", "read-status-code \"SANE_STATUS_JAMMED\"\n", 2, "Document feeder jammed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchFolder folder;
        const std::string sane = test::MakeSaneConfig(folder / "sane", c.TestConf);
        test::WriteFile(folder / "out.tif", "earlier");
        const TToolRun run = RunTool(folder, sane, "scan out.tif");
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_NE(test::ReadFile(folder / "stderr").find(c.Message), std::string::npos);
        // A failed scan leaves the existing out.tif with its earlier content.
        EXPECT_EQ(test::ReadFile(folder / "out.tif"), "earlier");
    }
    // No scanner configured at all.
    TScratchFolder folder;
    std::filesystem::create_directories(folder / "sane");
    // An empty dll.conf loads no backend, so no device exists.
    test::WriteFile(folder / "sane/dll.conf", "");
    EXPECT_EQ(RunTool(folder, folder / "sane", "scanners").Out, "");
    // A scan with no device exits with 2 and reports "No scanner found" on stderr.
    EXPECT_EQ(RunTool(folder, folder / "sane", "scan out.tif").ExitCode, 2);
    EXPECT_NE(test::ReadFile(folder / "stderr").find("No scanner found"), std::string::npos);
}

}  // namespace
}  // namespace paxid
