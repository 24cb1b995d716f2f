// Printing a 200-page G4 TIFF (a scanned office page of text at 300 dpi)
// fit to page on a CUPS queue, against tiff2pdf of the file plus `lp` of its
// PDF to the same queue, measured in the same run on a private scheduler
// whose raw queue captures each job's file. Each time runs until the queue
// has handed the job to its backend. "step" is the engine's print path
// alone (the job PDF written and submitted); "command" is the whole
// `paxid print --printer`, which also loads the document. Also the size of
// the job's PDF against tiff2pdf's. Best of three runs.
// Usage: print_bench   (PAXID_BENCH_DIR picks the disk)
#include "BenchPageText.h"
#include "ContainerBenchSupport.h"
#include "app/pPrintAccess.h"
#include "document/pPagePrint.h"
#include "support/CupsTestServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace paxid;
using namespace paxid::bench;

namespace {

constexpr int kRuns = 3;
constexpr int kPages = 200;

void Require(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "print_bench: %s failed\n", what.c_str());
        std::exit(1);
    }
}

using bench::PageText;

}  // namespace

int main() {
    TBenchFolder folder;
    Require(!folder.Path().empty(), "scratch folder");
    const std::string temp = folder / "temp";
    std::filesystem::create_directories(temp);
    ::setenv("PAXID_TEMP_DIR", temp.c_str(), 1);
    ::setenv("PAXID_CONFIG_DIR", (folder / "config").c_str(), 1);
    test::TCupsTestServer server({"Capture"});
    if (!server.Running) {
        std::fprintf(stderr, "print_bench: no private CUPS scheduler: %s\n", server.Reason.c_str());
        return 1;
    }
    const std::string page = folder / "g4page.tif";
    Require(Shell("/usr/bin/convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 11 -fill black "
                  "-annotate +150+200 " + Quoted(PageText()) +
                  " -monochrome -density 300 -units PixelsPerInch -compress Group4 " + Quoted(page)) == 0,
            "convert");
    std::string list;
    for (int i = 0; i < kPages; ++i) {
        list += ' ' + Quoted(page);
    }
    const std::string g4 = folder / "g4.tif";
    Require(Shell("tiffcp" + list + " " + Quoted(g4)) == 0, "tiffcp");

    std::size_t jobs = 0;
    auto waitForJob = [&] {
        const std::vector<std::string> done = server.WaitForJobs("Capture", ++jobs, std::chrono::seconds(120));
        Require(done.size() == jobs, "the queue's job");
        return done.back();
    };
    const std::string cupsEnv = "CUPS_SERVER=" + Quoted(server.Socket) + " ";

    double reference = 1e9;
    std::string referenceJob;
    const std::string referencePdf = folder / "tiff2pdf.pdf";
    for (int run = 0; run < kRuns; ++run) {
        reference = std::min(reference, Seconds([&] {
            Require(Shell("tiff2pdf -o " + Quoted(referencePdf) + " " + Quoted(g4)) == 0, "tiff2pdf");
            Require(Shell(cupsEnv + "lp -d Capture " + Quoted(referencePdf) + " >/dev/null") == 0, "lp");
            referenceJob = waitForJob();
        }));
    }

    double step = 1e9;
    std::string stepJob;
    TCupsPrinterAccess access("Capture", false, 9);
    for (int run = 0; run < kRuns; ++run) {
        step = std::min(step, Seconds([&] {
            TPrinter& printer = *access.Printer();
            printer.SetTitle("Paxid Document");
            printer.BeginDoc();
            for (int i = 1; i <= kPages; ++i) {
                PrintImageFile(printer, g4, i, i == kPages, true);
            }
            printer.EndDoc();
            Require(access.LastJobId() > 0, "the engine's job");
            stepJob = waitForJob();
        }));
    }

    double command = 1e9;
    std::string commandJob;
    for (int run = 0; run < kRuns; ++run) {
        command = std::min(command, Seconds([&] {
            Require(Shell(cupsEnv + Quoted(PAXID_BINARY) + " print --printer Capture --fit " + Quoted(g4) +
                          " >/dev/null 2>&1") == 0,
                    "paxid print");
            commandJob = waitForJob();
        }));
    }

    double loading = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        loading = std::min(loading, Seconds([&] {
            Shell(Quoted(PAXID_BINARY) + " pages --quiet " + Quoted(g4) + " >/dev/null 2>&1");
        }));
    }

    const double referenceSize = static_cast<double>(std::filesystem::file_size(referenceJob));
    const double jobSize = static_cast<double>(std::filesystem::file_size(stepJob));
    std::printf("print 200-page G4 TIFF fit to page on a CUPS queue\n");
    std::printf("  reference tiff2pdf + lp   %.3f s\n", reference);
    std::printf("  step (engine's job)       %.3f s  ratio %.2f  limit 1.5\n", step, step / reference);
    std::printf("  command (paxid print)     %.3f s  ratio %.2f  (loading alone, paxid pages: %.3f s)\n", command,
                command / reference, loading);
    std::printf("  job PDF %.0f KiB, tiff2pdf's %.0f KiB  ratio %.2f  limit 2.0\n", jobSize / 1024,
                referenceSize / 1024, jobSize / referenceSize);
    std::printf("  paxid print's job PDF %.0f KiB\n", std::filesystem::file_size(commandJob) / 1024.0);
    return 0;
}
