/*
 * Tests the ASCII-only text helpers (case folding, ordering and trimming) under a locale that
 * would change the C library's answers. It also tests that EnvironmentValue falls back when a
 * variable is empty or unset, with TScopedEnv giving each variable its value for one block.
 */
#include "platform/posix/Environment.h"
#include "platform/text/AsciiText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

namespace paxid {
namespace {

TEST(AsciiText, CaseFoldingTouchesOnlyASCIILettersWhateverTheLocale) {
    // The C library's case functions follow the locale; these never do.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // setlocale may return null, so "C" stands in; the saved name is put back at the end so later
    // tests keep their locale.
    const std::string saved = previous != nullptr ? previous : "C";
    // If this locale is not installed the call fails and leaves the locale as it was, so the
    // checks still run without failing.
    std::setlocale(LC_ALL, "tr_TR.UTF-8");  // where available: 'I' folds to a dotless i there
    const struct {
        const char* Behaviour;
        std::string A;
        std::string B;
        bool Same;
        int Order;
    } cases[] = {
        {"letters", "Image/TIFF", "image/tiff", true, 0},
        {"I and i", "INDEX.DAT", "index.dat", true, 0},
        {"bytes above ASCII kept", "\xC5\xA0" "A", "\xC5\xA0" "a", true, 0},
        {"other bytes differ", "\xC5\xA0", "\xC5\xA1", false, -1},
        {"prefix first", "abc", "ABCD", false, -1},
        {"order ignores case", "b", "A", false, 1},
        {"empty", "", "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        EXPECT_EQ(SameTextASCII(c.A, c.B), c.Same);
        EXPECT_EQ(CompareTextASCII(c.A, c.B), c.Order);
        // Swapping the arguments must negate the order: "b" against "A" gives 1, and "A" against
        // "b" gives -1.
        EXPECT_EQ(CompareTextASCII(c.B, c.A), -c.Order);
    }
    EXPECT_EQ(LowerASCII("MiXeD \xC3\x84 I.TIF"), "mixed \xC3\x84 i.tif");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(AsciiText, TrimmingRemovesTheGivenBlanksAtBothEnds) {
    // The controls row builds its text with an explicit length of 10 because it holds a NUL byte,
    // where the C-string constructor would stop.
    const struct {
        const char* Behaviour;
        std::string Text;
        std::string_view Blanks;
        std::string Trimmed;
    } cases[] = {
        {"blanks and line ends", " \t value \r\n", kBlanks, "value"},
        {"inner blanks kept", "  a b  ", kBlanks, "a b"},
        {"only blanks", " \r\n\t", kBlanks, ""},
        {"empty", "", kBlanks, ""},
        {"controls stay for plain blanks", "\x01value\x0b", kBlanks, "\x01value\x0b"},
        {"controls go with them", std::string("\x01\x00 value\x0b\x1f", 10), kBlanksAndControls, "value"},
        {"a line's own set", " \tvalue\r", " \t\r", "value"},
        {"line feed kept when not in the set", "value\n", " \t\r", "value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        EXPECT_EQ(TrimText(c.Text, c.Blanks), c.Trimmed);
    }
}

TEST(Environment, EmptyOrUnsetValuesGiveTheFallback) {
    {
        const test::TScopedEnv set("PAXID_TEST_VALUE", "/some/folder");
        EXPECT_EQ(EnvironmentValue("PAXID_TEST_VALUE"), "/some/folder");
        EXPECT_EQ(EnvironmentValue("PAXID_TEST_VALUE", "fallback"), "/some/folder");
    }
    {
        const test::TScopedEnv empty("PAXID_TEST_VALUE", "");
        EXPECT_EQ(EnvironmentValue("PAXID_TEST_VALUE", "fallback"), "fallback");
    }
    // With no value the variable reads as unset: an empty string without a fallback, the fallback
    // with one.
    const test::TScopedEnv unset("PAXID_TEST_VALUE", std::nullopt);
    EXPECT_EQ(EnvironmentValue("PAXID_TEST_VALUE"), "");
    EXPECT_EQ(EnvironmentValue("PAXID_TEST_VALUE", "fallback"), "fallback");
}

}  // namespace
}  // namespace paxid
