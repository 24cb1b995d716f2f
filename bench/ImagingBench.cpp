// Speed of the imaging layer against reference tools measured in the same run:
//   thumbnails  every page of a 200-page A4 300-dpi G4 TIFF at 100 x 140, vs vipsthumbnail
//   pagecount   page count of a 1000-page TIFF, vs tiffinfo
//   feed        a 20-page TIFF fed in 64 KiB chunks, vs decoding its pages at once
//   write       200 G4 pages into a TIFF and a PDF, vs tiffcp -c g4 and tiff2pdf
//   photos      thumbnails of 12-megapixel JPEG photos, vs vipsthumbnail (shrink-on-load)
//   jpegtiff    thumbnails of 20 A4 300-dpi JPEG-in-TIFF colour pages, vs vipsthumbnail
//   cmyk        decoding a 24-megapixel CMYK JPEG, vs vips copy to a raw image
// Usage: imaging_bench [thumbnails|pagecount|feed|write|photos|jpegtiff|cmyk]... (all when none is named).
// The test files are generated in a scratch folder and removed afterwards
// (kept, and the folder named, when PAXID_BENCH_KEEP is set).

#include "document/pPageConvert.h"
#include "document/pPageObj.h"
#include "platform/thread/MainThread.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "retrieval/pImageStream.h"
#include "retrieval/pThumbImage.h"
#include "retrieval/pThumbnailPool.h"

#include <leptonica/allheaders.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace paxid {
namespace {

using TClock = std::chrono::steady_clock;

// The page size of A4 at 300 dpi: 210 mm / 25.4 × 300 ≈ 2480 and 297 mm / 25.4 × 300 ≈ 3508
// pixels, which TextPage draws on and BenchJpegTiff asks of its colour page.
constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;
// Also the page count of the source in BenchWrite, so the thumbnail and write benchmarks work on
// documents of the same size.
constexpr int kThumbnailPages = 200;

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Runs work in a child process; returns its wall time, and its peak resident memory in MiB.
struct TMeasured {
    // From fork to the end of wait4, so it includes process creation and, for commands, the start
    // of the shell.
    double Seconds = 0.0;
    double CpuSeconds = 0.0;  // user and system time of the child
    // Taken from ru_maxrss, which Linux reports in KiB; 204800 KiB gives 200.0 MiB.
    double PeakMiB = 0.0;
    // True only when the child exited normally with status 0, so a crash or a work result other
    // than 0 both read as failure.
    bool Ok = false;
};

// The child ends with std::_Exit, which skips atexit handlers and stdio flushing, so output the
// parent had buffered is not written a second time by the child's copy.
TMeasured MeasureInChild(const std::function<int()>& work) {
    const auto start = TClock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(work());
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    TMeasured measured;
    measured.Seconds = SecondsSince(start);
    measured.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Seconds and microseconds are summed separately: user 1.2 s + system 0.3 s, written as {1,
    // 200000} and {0, 300000}, gives 1 + 500000 / 1e6 = 1.5 s.
    measured.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measured.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return measured;
}

TMeasured MeasureCommand(const std::string& command) {
    // execl returns only when it cannot start the shell; the child then exits 127. When it
    // succeeds, the exit status is that of sh, and so of the last command in the string.
    return MeasureInChild([&command] { return ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr) == 0 ? 0 : 127; });
}

// A page of text: lines of random words in Leptonica's 10-point font at 300 dpi.
TBitmap TextPage(std::mt19937& random) {
    // A 1-bit bitmap tagged 300 dpi, so the G4 pages made from it match a scanned A4 page in size
    // and resolution.
    TBitmap page(pixCreate(kA4Width, kA4Height, 1));
    pixSetResolution(page.Get(), 300, 300);
    L_BMF* font = bmfCreate(nullptr, 10);
    std::uniform_int_distribution<int> wordLength(2, 10);
    std::uniform_int_distribution<int> letter('a', 'z');
    // Baselines run from 300 to 3200 in steps of 50, which makes 59 lines and leaves a 300-pixel
    // margin at the top and bottom.
    for (int baseline = 300; baseline < kA4Height - 300; baseline += 50) {
        std::string line;
        // Each line gets whole words until it holds at least 85 characters; a word has 2 to 10
        // letters and a trailing space, so a line can end up to 10 characters beyond 85.
        while (line.size() < 85) {
            const int length = wordLength(random);
            for (int index = 0; index < length; ++index) {
                line += static_cast<char>(letter(random));
            }
            line += ' ';
        }
        // Draws with value 1, which is black in a 1-bit image, starting at x = 250.
        pixSetTextline(page.Get(), font, line.c_str(), 1, 250, baseline, nullptr, nullptr);
    }
    bmfDestroy(&font);
    return page;
}

std::string MakeTextTiff(const std::string& path, int pages) {
    // The fixed seed makes every run write the same pages, so timings from different runs compare
    // the same work.
    std::mt19937 random(7);
    TSaveSession session;
    for (int page = 0; page < pages; ++page) {
        // The first page is saved without kSaveAppend and each later page with it, so the session
        // builds one multi-page file at path.
        session.Save(path, TextPage(random), kFormatTiffG4, 1, 0, page == 0 ? 0 : kSaveAppend);
    }
    session.Commit();
    return path;
}

// The ratio is ours divided by theirs, so a value below 1 means paxid was faster: 1.2 s against
// 0.8 s prints 1.50. When the tool took no measurable time the ratio prints as 0.
void PrintRatio(const char* what, double ours, const char* tool, double theirs) {
    std::printf("%-34s paxid %8.3f s   %-14s %8.3f s   ratio %.2f\n", what, ours, tool, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

void BenchThumbnails(const std::string& folder) {
    const std::string tiff = MakeTextTiff(folder + "/a4.tif", kThumbnailPages);
    const TMeasured ours = MeasureInChild([&tiff] {
        TThumbImage thumb;
        thumb.ThumbWidth = 100;
        thumb.ThumbHeight = 140;
        thumb.SetFileName(tiff);
        int loadedPages = 0;
        // TThumbImage counts pages from 1, while the vipsthumbnail command below uses [page=N]
        // counting from 0; both loops cover the same 200 pages.
        for (int page = 1; page <= kThumbnailPages; ++page) {
            thumb.SetPage(page);
            bool loaded = false;
            thumb.PageThumbnail(loaded);
            loadedPages += loaded ? 1 : 0;
        }
        // The exit status reports whether every page was loaded, which MeasureInChild turns into
        // ours.Ok.
        return loadedPages == kThumbnailPages ? 0 : 1;
    });
    // The cd lets the page selectors name a4.tif without its folder; every output goes to the same
    // thumb.png, because only the time matters.
    std::string command = "cd '" + folder + "' && vipsthumbnail --size 100x140 -o 'thumb.png'";
    for (int page = 0; page < kThumbnailPages; ++page) {
        command += " 'a4.tif[page=" + std::to_string(page) + "]'";
    }
    const TMeasured vips = MeasureCommand(command + " >/dev/null 2>&1");
    PrintRatio("thumbnails, 200 A4 G4 pages", ours.Seconds, "vipsthumbnail", vips.Seconds);
    std::printf("%-34s paxid %8.1f MiB %-14s %8.1f MiB%s\n", "  peak memory", ours.PeakMiB, "vipsthumbnail",
                vips.PeakMiB, ours.Ok && vips.Ok ? "" : "   (a run failed)");
}

void BenchPageCount(const std::string& folder) {
    const std::string tiff = folder + "/thousand.tif";
    {
        // A small blank page keeps the thousand-page file quick to make, so the benchmark measures
        // counting pages and not decoding them.
        TBitmap page(pixCreate(64, 64, 1));
        TSaveSession session;
        for (int index = 0; index < 1000; ++index) {
            session.Save(tiff, page, kFormatTiffG4, 1, 0, index == 0 ? 0 : kSaveAppend);
        }
    }
    // Each side counts 20 times, so a correct run totals 1000 × 20 = 20000 pages.
    constexpr int kRounds = 20;
    const TMeasured ours = MeasureInChild([&tiff] {
        int total = 0;
        for (int round = 0; round < kRounds; ++round) {
            TImageFileInfo info;
            FileInfo(tiff, 0, info);
            total += info.TotalPages;
        }
        return total == 1000 * kRounds ? 0 : 1;
    });
    std::string command;
    for (int round = 0; round < kRounds; ++round) {
        // The tiffinfo runs are joined with ';' so one shell runs all 20 in a single measured
        // child.
        command += "tiffinfo '" + tiff + "' >/dev/null 2>&1; ";
    }
    const TMeasured tool = MeasureCommand(command);
    PrintRatio("page count of 1000 pages, 20 times", ours.Seconds, "tiffinfo", tool.Seconds);
    if (!ours.Ok) {
        std::printf("  (page count was wrong)\n");
    }
}

void BenchFeed(const std::string& folder) {
    const std::string tiff = MakeTextTiff(folder + "/twenty.tif", 20);
    std::ifstream input(tiff, std::ios::binary);
    // The whole file is read into memory first, so neither way of decoding includes reading from
    // disk.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Rounds alternate between the two ways; the fastest of each counts, which
    // keeps the load of a shared machine out of the ratio.
    constexpr int kRounds = 7;
    // Both start at 1e9 seconds so the first round's time always replaces them through std::min.
    double once = 1e9;
    double fedTime = 1e9;
    std::size_t firstPageAt = 0;
    int delivered = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto onceStart = TClock::now();
        // Decodes each of the 20 pages straight from the complete buffer, without streaming.
        for (int page = 1; page <= 20; ++page) {
            TBitmap bitmap;
            LoadPageMemory(bytes, page, bitmap);
        }
        once = std::min(once, SecondsSince(onceStart));

        const auto feedStart = TClock::now();
        TImageStream stream;
        std::size_t fed = 0;
        delivered = 0;
        // Called once for each finished page; firstPageAt keeps the byte count fed when the first
        // page arrived.
        stream.OnLastRow = [&](const std::string&, const TImageFileInfo&, TBitmap&) {
            if (delivered++ == 0) {
                firstPageAt = fed;
            }
        };
        stream.Initialize();
        constexpr std::size_t kChunk = 64 * 1024;
        while (fed < bytes.size()) {
            // The last chunk is the remainder: a 1000000-byte file goes in as 15 chunks of 65536
            // and one of 16960.
            const std::size_t count = std::min(kChunk, bytes.size() - fed);
            // fed is advanced before FeedData, so firstPageAt includes the chunk that completed
            // the first page: with a first page ending at byte 70000, it reads 131072.
            fed += count;
            stream.FeedData(bytes.data() + fed - count, count);
        }
        // Finalize follows the last chunk, so pages still pending when feeding stops can be
        // finished and delivered.
        stream.Finalize();
        fedTime = std::min(fedTime, SecondsSince(feedStart));
    }
    PrintRatio("20 pages fed in 64 KiB chunks", fedTime, "decode at once", once);
    // delivered comes from the last round, since it is reset at the start of each round's feed.
    std::printf("  %d pages delivered; first page after %zu of %zu bytes (%.1f %%)\n", delivered, firstPageAt,
                bytes.size(), 100.0 * static_cast<double>(firstPageAt) / static_cast<double>(bytes.size()));
}

void BenchWrite(const std::string& folder) {
    const std::string source = MakeTextTiff(folder + "/source.tif", kThumbnailPages);
    const std::string tiff = folder + "/written.tif";
    const std::string pdf = folder + "/written.pdf";
    // Each side runs several times, alternating; the fastest run counts.
    constexpr int kRounds = 5;
    double oursTiff = 1e9;
    double tiffcp = 1e9;
    double oursPdf = 1e9;
    double tiff2pdf = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        oursTiff = std::min(oursTiff, MeasureInChild([&] {
                                          // Each child first removes the output left by the run
                                          // before, so every timing writes a new file instead of
                                          // appending to an old one.
                                          std::filesystem::remove(tiff);
                                          TSaveSession session;
                                          for (int page = 1; page <= kThumbnailPages; ++page) {
                                              ConvertToTiff(source, page, tiff, 20, &session);
                                          }
                                          // The pages only become a finished file at Commit, so
                                          // its result decides the child's exit status.
                                          return session.Commit() == kImagingSuccess ? 0 : 1;
                                      }).Seconds);
        // The tool runs are not repeated for every round, so tiffcp takes the faster of rounds 0
        // and 1.
        if (round < 2) {  // re-encoding is slow and steady: two runs suffice
            tiffcp = std::min(tiffcp, MeasureCommand("tiffcp -c g4 '" + source + "' '" + folder + "/tiffcp.tif'").Seconds);
        }
        oursPdf = std::min(oursPdf, MeasureInChild([&] {
                                        std::filesystem::remove(pdf);
                                        TSaveSession session;
                                        for (int page = 1; page <= kThumbnailPages; ++page) {
                                            ConvertToPdf(source, page, pdf, 20, &session);
                                        }
                                        return session.Commit() == kImagingSuccess ? 0 : 1;
                                    }).Seconds);
        tiff2pdf = std::min(
            tiff2pdf, MeasureCommand("tiff2pdf -o '" + folder + "/tiff2pdf.pdf' '" + source + "'").Seconds);
    }
    PrintRatio("200 G4 pages into a TIFF", oursTiff, "tiffcp -c g4", tiffcp);
    PrintRatio("200 G4 pages into a PDF", oursPdf, "tiff2pdf", tiff2pdf);
    // Counts the pages of the TIFF left by the last round as a check on the write; it should read
    // 200.
    TImageFileInfo info;
    FileInfo(tiff, 0, info);
    std::printf("  written TIFF has %d pages\n", info.TotalPages);
}

// Runs command, which must succeed, to make a test file.
bool MakeWith(const std::string& command) {
    // A nonzero status from std::system, including a shell that cannot find the program, counts as
    // failure; the tool's own output is discarded.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::printf("  (could not run: %s)\n", command.c_str());
        return false;
    }
    return true;
}

// Thumbnails of every file in files (page 1 of each, or each page of a
// multi-page file) against vipsthumbnail on the same list; fastest of rounds.
// The thumbnails drawn as the window's strip and `paxid --thumbs` draw them:
// requested all at once from the thumbnail pool, one worker per core.
int DrawThroughThePool(const std::vector<std::string>& files, int pagesEach) {
    TQueueMainThread mainThread;
    TThumbnailPool pool(mainThread);
    std::vector<std::unique_ptr<TPageListObj>> pages;
    for (const std::string& file : files) {
        for (int page = 1; page <= pagesEach; ++page) {
            // Each page is a separate node with only its file and page number set.
            pages.push_back(std::make_unique<TPageListObj>(nullptr));
            pages.back()->FileName = file;
            pages.back()->PageNo = page;
        }
    }
    std::size_t answered = 0;
    pool.OnReady = [&answered](const TPageListObj&, const std::shared_ptr<const TBitmap>&) { ++answered; };
    // The requests go to the pool from the last page to the first, all before any answer is
    // handled.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        pool.Request(**page, TThumbSize{100, 140});
    }
    // OnReady is delivered through the main-thread queue, so nothing is counted until
    // ProcessPending runs it; when the queue is empty, a 200 µs sleep keeps the loop from spinning
    // on a core.
    while (answered < pages.size()) {
        if (mainThread.ProcessPending() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return 0;
}

void BenchThumbnailsOf(const char* what, const std::string& folder, const std::vector<std::string>& files,
                       int pagesEach) {
    // Each round runs three sides one after another: single-threaded TThumbImage, the thumbnail
    // pool, and vipsthumbnail, so a load that changes over time reaches all three alike.
    constexpr int kRounds = 3;
    double pooled = 1e9;
    double ours = 1e9;
    double theirs = 1e9;
    double oursCpu = 1e9;
    double theirsCpu = 1e9;
    // Combines only paxid's two runs over every round; a failing vipsthumbnail run does not clear
    // it.
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
        const TMeasured run = MeasureInChild([&files, pagesEach] {
            TThumbImage thumb;
            thumb.ThumbWidth = 100;
            thumb.ThumbHeight = 140;
            int loadedPages = 0;
            for (const std::string& file : files) {
                thumb.SetFileName(file);
                for (int page = 1; page <= pagesEach; ++page) {
                    thumb.SetPage(page);
                    bool loaded = false;
                    thumb.PageThumbnail(loaded);
                    loadedPages += loaded ? 1 : 0;
                }
            }
            // Exits 1 unless every page of every file yielded a thumbnail: for 20 pages of one
            // file that means 20.
            return loadedPages == static_cast<int>(files.size()) * pagesEach ? 0 : 1;
        });
        ok = ok && run.Ok;
        ours = std::min(ours, run.Seconds);
        oursCpu = std::min(oursCpu, run.CpuSeconds);
        const TMeasured pool = MeasureInChild([&files, pagesEach] { return DrawThroughThePool(files, pagesEach); });
        ok = ok && pool.Ok;
        pooled = std::min(pooled, pool.Seconds);
        // vipsthumbnail expands %s to the name of each input, so every file gets its own
        // thumbnail.
        std::string command = "cd '" + folder + "' && vipsthumbnail --size 100x140 -o 'thumb_%s.png'";
        for (const std::string& file : files) {
            for (int page = 0; page < pagesEach; ++page) {
                // The page selector is added only for multi-page files; for single-page files the
                // tool loads the first page as it does without one.
                command += " '" + file + (pagesEach > 1 ? "[page=" + std::to_string(page) + "]'" : "'");
            }
        }
        const TMeasured tool = MeasureCommand(command + " >/dev/null 2>&1");
        theirs = std::min(theirs, tool.Seconds);
        theirsCpu = std::min(theirsCpu, tool.CpuSeconds);
    }
    PrintRatio(what, ours, "vipsthumbnail", theirs);
    // The pool's processor time is not shown; its run is compared by wall time only, as drawn on
    // every core.
    PrintRatio("  the same in processor time", oursCpu, "vipsthumbnail", theirsCpu);
    PrintRatio("  drawn by the thumbnail pool, every core", pooled, "vipsthumbnail", theirs);
    if (!ok) {
        std::printf("  (a thumbnail failed)\n");
    }
}

void BenchPhotos(const std::string& folder) {
    std::vector<std::string> photos;
    // The red part of each gradient steps by 30, from 0 to 210, so the eight photos are different
    // files.
    for (int index = 0; index < 8; ++index) {
        const std::string photo = folder + "/photo" + std::to_string(index) + ".jpg";
        // 4000 × 3000 pixels = 12 million, the 12 MP of the label; one failed file ends the
        // benchmark before any timing.
        if (!MakeWith("/usr/bin/convert -size 4000x3000 gradient:'rgb(" + std::to_string(30 * index) +
                      ",80,40)'-skyblue -attenuate 0.3 +noise Gaussian -quality 90 '" + photo + "'")) {
            return;
        }
        photos.push_back(photo);
    }
    BenchThumbnailsOf("thumbnails, 8 JPEG photos of 12 MP", folder, photos, 1);
}

void BenchJpegTiff(const std::string& folder) {
    const std::string page = folder + "/colour-page.png";
    const std::string tiff = folder + "/jpeg-pages.tif";
    if (!MakeWith("/usr/bin/convert -size " + std::to_string(kA4Width) + "x" + std::to_string(kA4Height) +
                  " gradient:white-khaki -attenuate 0.2 +noise Gaussian -fill navy -pointsize 40 -annotate +200+300 "
                  "'A colour page of text and pictures' '" + page + "'")) {
        return;
    }
    TBitmap colour;
    // The page is read back with the program's own loader so the same bitmap can be written 20
    // times into the JPEG-in-TIFF file.
    if (LoadPage(page, 1, colour) != kImagingSuccess) {
        std::printf("  (the colour page cannot be read)\n");
        return;
    }
    {
        TSaveSession session;
        for (int index = 0; index < 20; ++index) {
            session.Save(tiff, colour, kFormatTiffJpeg, 24, 20, index == 0 ? 0 : kSaveAppend);
        }
        session.Commit();
    }
    // One file of 20 pages, so the thumbnails run with pagesEach 20 and the vips command names
    // pages 0 to 19.
    BenchThumbnailsOf("thumbnails, 20 A4 JPEG-in-TIFF pages", folder, {tiff}, 20);
}

void BenchCmyk(const std::string& folder) {
    const std::string cmyk = folder + "/cmyk.jpg";
    // 6000 × 4000 pixels = 24 million, the 24 MP of the label.
    if (!MakeWith("/usr/bin/convert -size 6000x4000 gradient:orange-teal -attenuate 0.3 +noise Gaussian -colorspace CMYK "
                  "-quality 90 '" + cmyk + "'")) {
        return;
    }
    constexpr int kRounds = 5;
    double ours = 1e9;
    double theirs = 1e9;
    double oursCpu = 1e9;
    double theirsCpu = 1e9;
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
        const TMeasured run = MeasureInChild([&cmyk] {
            TBitmap page;
            // Checks the width as well as the result, so a decode that returns a smaller image
            // counts as a failure.
            return LoadPage(cmyk, 1, page) == kImagingSuccess && page.Width() == 6000 ? 0 : 1;
        });
        ok = ok && run.Ok;
        ours = std::min(ours, run.Seconds);
        oursCpu = std::min(oursCpu, run.CpuSeconds);
        // vips writes the decoded pixels to its own .v file, so the tool side also decodes the
        // whole image.
        const TMeasured tool = MeasureCommand("vips copy '" + cmyk + "' '" + folder + "/cmyk.raw.v'");
        theirs = std::min(theirs, tool.Seconds);
        theirsCpu = std::min(theirsCpu, tool.CpuSeconds);
    }
    PrintRatio("decode a 24 MP CMYK JPEG", ours, "vips copy", theirs);
    PrintRatio("  the same in processor time", oursCpu, "vips copy", theirsCpu);
    if (!ok) {
        std::printf("  (decoding failed)\n");
    }
}

}  // namespace
}  // namespace paxid

int main(int argc, char** argv) {
    using namespace paxid;
    // mkdtemp replaces the XXXXXX in place, which is why the string's own writable buffer is
    // handed over.
    std::string pattern = (std::filesystem::temp_directory_path() / "paxid-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    // Benchmarks run in the order named, and a name may be repeated to run it again.
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) {
        wanted = {"thumbnails", "pagecount", "feed", "write", "photos", "jpegtiff", "cmyk"};
    }
    for (const std::string& name : wanted) {
        if (name == "thumbnails") {
            BenchThumbnails(folder);
        } else if (name == "pagecount") {
            BenchPageCount(folder);
        } else if (name == "feed") {
            BenchFeed(folder);
        } else if (name == "write") {
            BenchWrite(folder);
        } else if (name == "photos") {
            BenchPhotos(folder);
        } else if (name == "jpegtiff") {
            BenchJpegTiff(folder);
        } else if (name == "cmyk") {
            BenchCmyk(folder);
        } else {
            // An unknown name is reported and skipped; the remaining names still run.
            std::fprintf(stderr, "unknown benchmark %s\n", name.c_str());
        }
        // Flushing after each benchmark makes its lines appear before the next one starts, even
        // when stdout is a pipe.
        std::fflush(stdout);
    }
    if (std::getenv("PAXID_BENCH_KEEP") != nullptr) {
        std::printf("files kept in %s\n", folder.c_str());
        return 0;
    }
    // The error_code overload keeps a failed removal from throwing, so the exit status stays 0.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
