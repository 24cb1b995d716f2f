// Saving, printing and cabinets of compressed pages, against the standard
// tools in the same run: a 200-page G4 TIFF and a 50-page JPEG-in-TIFF saved
// as PDF (tiff2pdf), the G4 TIFF printed into a PDF of its own paper size
// (tiff2pdf), a cabinet of 200 G4 TIFF files written (zip -q -r) and expanded
// (unzip -q -o), and the page count of the G4 TIFF (`paxid pages --quiet`)
// against tiffdump | grep -c. Each figure is the median of five runs (the
// page count: of fifteen, run in turn with the reference). The
// ratio of a row is that of the whole `paxid` command (start-up, settings,
// loading from the headers and the step) to the reference tool's process;
// "step" times the engine's own routine alone, and "loading alone" is
// `paxid pages --quiet` of the same source.
// Usage: passthrough_bench   (PAXID_BENCH_DIR picks the disk)
#include "BenchPageText.h"
#include "ContainerBenchSupport.h"
#include "document/pCabinet.h"
#include "document/pPageConvert.h"
#include "document/pPagePrint.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "platform/imaging/PdfPrinter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

using namespace paxid;
using namespace paxid::bench;

namespace {

constexpr int kRuns = 5;

// The whole `paxid pages --quiet` of a source: what every command spends loading it.
double LoadSeconds(const std::string& paxid, const std::string& source);

// The median of kRuns runs.
double Median(const std::function<void()>& work) {
    std::vector<double> seconds;
    for (int i = 0; i < kRuns; ++i) {
        seconds.push_back(Seconds(work));
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Medians of two commands run in turn, so that both meet the same load;
// for commands of a few milliseconds, where one slow run of five moves the
// ratio by half.
std::pair<double, double> InterleavedMedians(const std::function<void()>& first, const std::function<void()>& second,
                                             int runs) {
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(Seconds(first));
        b.push_back(Seconds(second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

void Require(int status, const std::string& what) {
    if (status != 0) {
        std::fprintf(stderr, "passthrough_bench: %s failed\n", what.c_str());
        std::exit(1);
    }
}

// pages copies of one page made by ImageMagick, joined by tiffcp.
void MakeTiff(const std::string& page, const std::string& target, int pages) {
    std::string list;
    for (int i = 0; i < pages; ++i) {
        list += ' ';
        list += Quoted(page);
    }
    Require(Shell("tiffcp" + list + " " + Quoted(target)), "tiffcp");
}

int PageCountOf(const std::string& file) {
    TImageFileInfo info;
    return FileInfo(file, 1, info) == kImagingSuccess ? info.TotalPages : 0;
}

void SaveAsPdf(const std::string& source, const std::string& target, int pages) {
    std::filesystem::remove(target);
    TSaveSession session;
    for (int page = 1; page <= pages; ++page) {
        ConvertToPdf(source, page, target, 48, &session);
    }
    session.Commit();
}

using bench::PageText;

double LoadSeconds(const std::string& paxid, const std::string& source) {
    return Median([&] { Shell(Quoted(paxid) + " pages --quiet " + Quoted(source) + " >/dev/null 2>&1"); });
}

// limit 0: no limit, the row is for information.
void Row(const char* task, double reference, double step, double command, double load, double limit) {
    const double ratio = command / reference;
    std::printf("%-34s reference %.3f s  command %.3f s  ratio %.2f", task, reference, command, ratio);
    if (limit > 0) {
        std::printf(" (limit %.1f: %s)", limit, ratio <= limit ? "holds" : "MISSED");
    }
    std::printf("  [step %.3f s (ratio %.2f), loading alone %.3f s]\n", step, step / reference, load);
}

void SizeRow(const char* reference, std::uintmax_t referenceBytes, std::uintmax_t bytes, double limit) {
    const double ratio = static_cast<double>(bytes) / static_cast<double>(std::max<std::uintmax_t>(referenceBytes, 1));
    std::printf("%-34s size: %s %ju, paxid %ju bytes  ratio %.3f", "", reference, referenceBytes, bytes, ratio);
    if (limit > 0) {
        std::printf(" (limit %.2f: %s)", limit, ratio <= limit ? "holds" : "MISSED");
    }
    std::printf("\n");
}

}  // namespace

int main() {
    TBenchFolder folder;
    if (folder.Path().empty()) {
        std::fprintf(stderr, "passthrough_bench: no scratch folder\n");
        return 1;
    }
    const std::string temp = folder / "temp";
    std::filesystem::create_directories(temp);
    ::setenv("PAXID_TEMP_DIR", temp.c_str(), 1);
    ::setenv("PAXID_CONFIG_DIR", (folder / "config").c_str(), 1);
    const std::string paxid = PAXID_BINARY;

    // A page of text, as a scanned office page: 70 lines of 14 words.
    const std::string g4Page = folder / "g4page.tif";
    Require(Shell("/usr/bin/convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 11 -fill black "
                  "-annotate +150+200 " + Quoted(PageText()) +
                  " -monochrome -density 300 -units PixelsPerInch -compress Group4 " + Quoted(g4Page)),
            "convert");
    const std::string jpegPage = folder / "jpegpage.tif";
    Require(Shell("/usr/bin/convert -size 1700x2200 plasma:fractal -density 200 -units PixelsPerInch -quality 75 "
                  "-compress JPEG " + Quoted(jpegPage)),
            "convert");
    const std::string g4 = folder / "g4.tif";
    const std::string jpeg = folder / "jpeg.tif";
    MakeTiff(g4Page, g4, 200);
    MakeTiff(jpegPage, jpeg, 50);

    {
        // The page count from the headers: tiffdump walks the directories and grep counts them.
        const auto [tiffdump, whole] = InterleavedMedians(
            [&] { Shell("tiffdump " + Quoted(g4) + " | grep -c '^Directory' >/dev/null"); },
            [&] { Shell(Quoted(paxid) + " pages --quiet " + Quoted(g4) + " >/dev/null 2>&1"); }, 15);
        Row("page count of the 200-page G4 TIFF", tiffdump, whole, whole, whole, 3);
    }

    struct TCase {
        const char* Name;
        std::string Source;
    };
    for (const TCase& item : {TCase{"save 200-page G4 TIFF as PDF", g4}, TCase{"save 50-page JPEG TIFF as PDF", jpeg}}) {
        const std::string reference = folder / "reference.pdf";
        const std::string own = folder / "own.pdf";
        const std::string command = folder / "command.pdf";
        const int pages = PageCountOf(item.Source);
        const double tiff2pdf = Median([&] { Shell("tiff2pdf -o " + Quoted(reference) + " " + Quoted(item.Source)); });
        const double step = Median([&] { SaveAsPdf(item.Source, own, pages); });
        const double whole = Median([&] {
            std::filesystem::remove(command);
            Shell(Quoted(paxid) + " save " + Quoted(command) + " " + Quoted(item.Source) + " >/dev/null 2>&1");
        });
        Row(item.Name, tiff2pdf, step, whole, LoadSeconds(paxid, item.Source), 2);
        SizeRow("tiff2pdf", SizeOf(reference), SizeOf(command), 1.05);
    }

    {
        // tiffcp without options decodes and encodes JPEG pages again; ours copies the strips.
        const std::string reference = folder / "reference.tif";
        const std::string own = folder / "own.tif";
        const std::string command = folder / "command.tif";
        const int pages = PageCountOf(jpeg);
        const double tiffcp = Median([&] {
            std::filesystem::remove(reference);
            Shell("tiffcp " + Quoted(jpeg) + " " + Quoted(reference));
        });
        const double step = Median([&] {
            std::filesystem::remove(own);
            TSaveSession session;
            for (int page = 1; page <= pages; ++page) {
                ConvertToTiff(jpeg, page, own, 48, &session);
            }
        });
        const double whole = Median([&] {
            std::filesystem::remove(command);
            Shell(Quoted(paxid) + " save " + Quoted(command) + " " + Quoted(jpeg) + " >/dev/null 2>&1");
        });
        Row("save 50-page JPEG TIFF as TIFF", tiffcp, step, whole, LoadSeconds(paxid, jpeg), 0);
    }

    {
        // A4 at 300 dpi is the G4 page's own size: the page fits without scaling.
        const std::string reference = folder / "reference.pdf";
        const std::string own = folder / "printed.pdf";
        const std::string command = folder / "command.pdf";
        const int pages = PageCountOf(g4);
        const double tiff2pdf = Median([&] { Shell("tiff2pdf -o " + Quoted(reference) + " " + Quoted(g4)); });
        const double step = Median([&] {
            TPdfPrinter printer(own, 300, 300, 2480, 3508);
            printer.BeginDoc();
            for (int page = 1; page <= pages; ++page) {
                PrintImageFile(printer, g4, page, page == pages, true);
            }
            printer.EndDoc();
        });
        const double whole = Median([&] {
            Shell(Quoted(paxid) + " print --pdf " + Quoted(command) + " --fit --page-size A4 --dpi 300 " + Quoted(g4) +
                  " >/dev/null 2>&1");
        });
        Row("print --pdf --fit of the G4 TIFF", tiff2pdf, step, whole, LoadSeconds(paxid, g4), 2);
    }

    {
        const std::string files = folder / "files";
        std::filesystem::create_directories(files);
        std::vector<TCabinetPage> pages;
        for (int i = 0; i < 200; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/page%03d.tif", i + 1);
            std::filesystem::copy_file(g4Page, files + name);
            pages.push_back({files + name, 1, dltImage});
        }
        const std::string zipOut = folder / "reference.zip";
        const double zip = Median([&] {
            std::filesystem::remove(zipOut);
            Shell("cd " + Quoted(files) + " && zip -q -r " + Quoted(zipOut) + " .");
        });
        const std::string cabinet = folder / "document.paxidcab";
        const double step = Median([&] { ZipList(cabinet, pages, 0, 0, &ExtractImagePage); });
        const std::string commandCabinet = folder / "command.paxidcab";
        const double whole = Median([&] {
            Shell(Quoted(paxid) + " cabinet " + Quoted(commandCabinet) + " " + Quoted(files) + " >/dev/null 2>&1");
        });
        Row("cabinet of 200 G4 TIFF files", zip, step, whole, LoadSeconds(paxid, files), 1.0);
        SizeRow("zip", SizeOf(zipOut), SizeOf(commandCabinet), 0);

        // Entries that are deflated: uncompressed bitonal pages.
        const std::string plain = folder / "plain";
        std::filesystem::create_directories(plain);
        std::vector<TCabinetPage> plainPages;
        for (int i = 0; i < 50; ++i) {
            const std::string name = plain + "/page" + std::to_string(i + 1) + ".tif";
            Require(Shell("tiffcp -c none " + Quoted(g4Page) + " " + Quoted(name)), "tiffcp");
            plainPages.push_back({name, 1, dltImage});
        }
        const std::string plainZip = folder / "plain.zip";
        const double plainReference = Median([&] {
            std::filesystem::remove(plainZip);
            Shell("cd " + Quoted(plain) + " && zip -q -r " + Quoted(plainZip) + " .");
        });
        const std::string plainCabinet = folder / "plain.paxidcab";
        const double plainStep = Median([&] { ZipList(plainCabinet, plainPages, 0, 0, &ExtractImagePage); });
        std::printf("%-34s reference %.3f s  step %.3f s (ratio %.2f)  size: zip %ju, paxid %ju bytes  limit 1.0\n",
                    "cabinet of 50 uncompressed TIFFs", plainReference, plainStep, plainStep / plainReference,
                    SizeOf(plainZip), SizeOf(plainCabinet));

        const std::string unzipped = folder / "unzipped";
        const std::string extracted = folder / "extracted";
        std::filesystem::create_directories(unzipped);
        std::filesystem::create_directories(extracted);
        const double unzip =
            Median([&] { Shell("unzip -q -o " + Quoted(cabinet) + " -d " + Quoted(unzipped)); });
        const double unzipStep = Median([&] { UnzipCabinet(cabinet, extracted + "/"); });
        const double open = LoadSeconds(paxid, cabinet);
        Row("expanding that cabinet", unzip, unzipStep, open, open, 1.5);
    }
    return 0;
}
