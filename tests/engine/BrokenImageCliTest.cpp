// Image files that cannot be decoded, of every known image type, are listed
// the same way: an image page with the decoder's reason, the crossed
// thumbnail, and exit status 3.

#include "EngineSupport.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <string>

namespace paxid {
namespace {

using TRun = test::TCommandRun;

struct TBrokenCase {
    const char* Name;
    const char* FileName;
    // Shell command that breaks the good file {good} (same format) into {in}.
    const char* Break;
    const char* ContentType;
};

class BrokenImageCliTest : public ::testing::TestWithParam<TBrokenCase> {
protected:
    TRun Paxid(const std::string& arguments) const { return test::RunPaxidIn(FFolder, PAXID_BINARY, arguments); }

    test::TScratchFolder FFolder;
};

TEST_P(BrokenImageCliTest, PageCarriesTheReasonAndTheToolExitsWith3) {
    const TBrokenCase& item = GetParam();
    const std::string extension = std::string(item.FileName).substr(std::string(item.FileName).rfind('.'));
    const std::string good = FFolder / ("good" + extension);
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 64x48 gradient:white-black -type TrueColor '" + good + "'"), 0);
    std::string command = item.Break;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{good}", good},
                                     std::pair<std::string, std::string>{"{in}", FFolder / item.FileName}}) {
        for (std::size_t at = command.find(key); at != std::string::npos; at = command.find(key)) {
            command.replace(at, key.size(), value);
        }
    }
    ASSERT_EQ(test::RunCommand(command), 0) << command;

    const TRun broken = Paxid(std::string("pages --json --thumbs thumbs --thumb-size 70x100 ") + item.FileName);
    EXPECT_EQ(broken.ExitCode, 3);
    const nlohmann::json document = nlohmann::json::parse(broken.Out);
    ASSERT_EQ(document["pages"].size(), 1u);
    const nlohmann::json& page = document["pages"][0];
    EXPECT_EQ(page["dlType"], "dltImage");
    EXPECT_EQ(page["contentType"], item.ContentType);
    EXPECT_EQ(page["errorCode"], 13);
    EXPECT_FALSE(page["errorText"].get<std::string>().empty());
    // The crossed box: its diagonals meet in the middle, on gray.
    Pix* thumbnail = pixRead((FFolder / "thumbs/0001.png").c_str());
    ASSERT_NE(thumbnail, nullptr);
    l_uint32 centre = 0;
    l_uint32 side = 0;
    pixGetPixel(thumbnail, 35, 50, &centre);
    pixGetPixel(thumbnail, 10, 50, &side);
    pixDestroy(&thumbnail);
    EXPECT_EQ(centre >> 8, 0u);
    EXPECT_EQ(side >> 8, 0x808080u);

    // The good file of the same format loads, and the tool says so.
    const TRun fine = Paxid("pages --json good" + extension);
    EXPECT_EQ(fine.ExitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(fine.Out)["pages"][0]["errorCode"], 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryImageType, BrokenImageCliTest,
    ::testing::Values(
        TBrokenCase{"png_bad_header_checksum", "bad.png",
                    "cp '{good}' '{in}' && printf '\\x00\\x00' | dd of='{in}' bs=1 seek=29 conv=notrunc 2>/dev/null",
                    "image/png"},
        TBrokenCase{"png_cut_in_the_header", "cut.png", "head -c 20 '{good}' > '{in}'", "image/png"},
        TBrokenCase{"jpeg_text_inside", "text.jpg", "echo 'not a picture' > '{in}'", "image/jpeg"},
        TBrokenCase{"jpeg_cut_after_the_marker", "cut.jpg", "head -c 3 '{good}' > '{in}'", "image/jpeg"},
        TBrokenCase{"gif_cut_in_the_header", "cut.gif", "head -c 8 '{good}' > '{in}'", "image/gif"},
        TBrokenCase{"bmp_cut_in_the_header", "cut.bmp", "head -c 20 '{good}' > '{in}'", "image/bmp"},
        TBrokenCase{"tiff_cut_before_its_pages", "cut.tif", "head -c 200 '{good}' > '{in}'", "image/tiff"},
        TBrokenCase{"tiff_directory_beyond_the_end", "far.tif",
                    "cp '{good}' '{in}' && printf '\\xff\\xff\\xff\\x0f' | dd of='{in}' bs=1 seek=4 conv=notrunc "
                    "2>/dev/null",
                    "image/tiff"},
        TBrokenCase{"webp_cut_in_the_header", "cut.webp", "head -c 24 '{good}' > '{in}'", "image/webp"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace paxid
