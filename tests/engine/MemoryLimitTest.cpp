// A document bigger than the memory the process may have: the tool, run
// under an address-space limit (prlimit), loads what fits, logs why it cut
// the document short and exits as it always does, never killed by a signal
// or aborted inside a library.

#include "EngineSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace paxid {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct TLimitCase {
    const char* Name;
    int LimitMiB;
};

class MemoryLimitTest : public ::testing::TestWithParam<TLimitCase> {
protected:
    void SetUp() override {
        if (kSanitized) {
            GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
        }
        test::MakeImage(FFolder / "page.png");
        // Lines of missing files load fast (each a "not found" page) and cost
        // the tree as much as any; the image lines bring the decoder in.
        std::ofstream list(FFolder / "big.paxid", std::ios::binary);
        for (int i = 0; i < 250000; ++i) {
            list << (i % 1000 == 0 ? std::string("page.png") : "missing-" + std::to_string(i) + ".tif") << "\r\n";
        }
    }

    test::TScratchFolder FFolder;
};

TEST_P(MemoryLimitTest, DocumentIsCutShortAndTheToolExitsNormally) {
    const TLimitCase& item = GetParam();
    const std::string command = "cd '" + FFolder.Path() + "' && PAXID_CONFIG_DIR='" + (FFolder / "config") +
                                "' PAXID_TEMP_DIR='" + (FFolder / "tmp") + "' prlimit --as=" +
                                std::to_string(static_cast<long long>(item.LimitMiB) << 20) + " -- " PAXID_BINARY
                                " pages --quiet --log big.paxid 2>&1 >/dev/null; echo \"exit=$?\"";
    const test::TCommandRun run = test::RunCapturingOutput(command);
    const std::size_t exitAt = run.Out.rfind("exit=");
    ASSERT_NE(exitAt, std::string::npos);
    const int status = std::stoi(run.Out.substr(exitAt + 5));
    // 3, the document incomplete, said on standard error; a signal would read 128 + its number.
    EXPECT_EQ(status, 3) << run.Out.substr(0, 2000);
    EXPECT_NE(run.Out.find("paxid: memory ran out; the document was cut short after"), std::string::npos);
    const bool cutShort = run.Out.find("memory is running out") != std::string::npos ||
                          run.Out.find("out of memory while") != std::string::npos;
    EXPECT_TRUE(cutShort) << run.Out.substr(run.Out.size() > 3000 ? run.Out.size() - 3000 : 0);
    EXPECT_NE(run.Out.find("no further node is added"), std::string::npos);
    // The loading ended as loadings end: a last pass that adds nothing.
    EXPECT_NE(run.Out.find("ExpandAllLevels cnt=0"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AddressSpaceLimits, MemoryLimitTest,
                         // From a limit the list itself does not fit in (an allocation fails) to
                         // one that holds the list's lines but not their pages.
                         // The tool starts in about 70 MiB of address space; the image decoder's
                         // libraries come in with the first image page.
                         ::testing::Values(TLimitCase{"barely_above_start", 90}, TLimitCase{"below_the_list", 130},
                                           TLimitCase{"inside_the_list", 200}, TLimitCase{"inside_the_pages", 320}),
                         [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace paxid
