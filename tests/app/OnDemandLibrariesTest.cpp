// The tool loads the large libraries (libvips, Poppler, qpdf, Tesseract,
// CUPS, libcurl, SANE, libxml2) only when a command needs them: a short command's time was
// mostly the dynamic linker's.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace paxid {
namespace {

struct TOnDemandCase {
    const char* Name;
    const char* Command;       // the tool's, before the file
    const char* ImageOptions;  // ImageMagick's, for the file listed
    const char* FileName;
    std::vector<std::string> Loaded;     // what the command needs
    std::vector<std::string> NotLoaded;  // what neither it nor those bring
};

class OnDemandLibrariesTest : public ::testing::TestWithParam<TOnDemandCase> {
protected:
    test::TScratchFolder FFolder;
};

TEST_P(OnDemandLibrariesTest, ACommandLoadsOnlyTheLibrariesItsPagesNeed) {
    const TOnDemandCase& item = GetParam();
    test::MakeImage(FFolder / item.FileName, 1, item.ImageOptions);
    // The dynamic linker names every object it opens ("file=libvips.so.42 [0]; ...").
    const test::TCommandRun run = test::RunCapturingOutput(
        "cd '" + FFolder.Path() + "' && PAXID_CONFIG_DIR='" + (FFolder / "config") + "' PAXID_TEMP_DIR='" +
        (FFolder / "tmp") + "' LD_DEBUG=files " PAXID_BINARY " " + item.Command + " " + item.FileName +
        " 2>&1 >/dev/null; echo \"exit=$?\"");
    ASSERT_NE(run.Out.find("exit=0"), std::string::npos) << run.Out.substr(run.Out.size() > 2000 ? run.Out.size() - 2000 : 0);
    for (const std::string& library : item.Loaded) {
        EXPECT_NE(run.Out.find("file=" + library), std::string::npos) << library << " was not loaded";
    }
    for (const std::string& library : item.NotLoaded) {
        EXPECT_EQ(run.Out.find("file=" + library), std::string::npos) << library << " was loaded";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OnDemandLibrariesTest,
    ::testing::Values(TOnDemandCase{"fax_tiff", "pages --quiet", "-monochrome -compress group4", "page.tif", {},
                                    {"libvips.so", "libpoppler", "libtesseract.so", "libcups.so", "libcurl",
                                     "libsane.so", "libqpdf.so", "libxml2.so", "libxslt.so"}},
                      // A PDF of scanned pages is written without a PDF library.
                      TOnDemandCase{"fax_tiff_to_pdf", "save out.pdf", "-monochrome -compress group4", "page.tif",
                                    {}, {"libvips.so", "libpoppler", "libqpdf.so"}},
                      // libvips brings Poppler and libcurl with it.
                      TOnDemandCase{"jpeg", "pages --quiet", "", "page.jpg", {"libvips.so"},
                                    {"libtesseract.so", "libcups.so", "libsane.so"}}),
    [](const ::testing::TestParamInfo<TOnDemandCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace paxid
