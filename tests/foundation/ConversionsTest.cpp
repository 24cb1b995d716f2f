/*
 * Table tests for text and value conversions: locale names to Windows locale numbers, the user's
 * locale read from the environment, rectangle emptiness and formatting, natural ordering of names,
 * and showing bytes as UTF-8 or, when they are not valid UTF-8, as Windows-1250. Each row runs
 * under SCOPED_TRACE so a failure names its case.
 */
#include "foundation/pConversions.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace paxid {
namespace {

TEST(Conversions, LocaleNamesBecomeWindowsLocaleNumbers) {
    const struct {
        const char* Name;
        std::uint32_t LCID;
    } cases[] = {
        {"en_US.UTF-8", 1033}, {"sl_SI.UTF-8", 1060}, {"de_AT", 3079},    {"de_LU.UTF-8", 1031},
        {"fr_FR@euro", 1036},  {"C", 1033},           {"POSIX", 1033},    {"xx_YY", 1033},
        {"", 1033},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(LocaleNameToLCID(c.Name), c.LCID);
    }
}

TEST(Conversions, UserLocaleComesFromTheEnvironment) {
    // LC_ALL is set first and decides the result. Unsetting LC_ALL, LC_CTYPE and LANG then leaves
    // no locale, which gives 1033. Each scoped variable is restored when it leaves scope.
    const test::TScopedEnv all("LC_ALL", "sl_SI.UTF-8");
    EXPECT_EQ(UserLCIDText(), "1060");
    const test::TScopedEnv none("LC_ALL", std::nullopt);
    const test::TScopedEnv ctype("LC_CTYPE", std::nullopt);
    const test::TScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ(UserLCIDText(), "1033");
}

TEST(Conversions, Rectangles) {
    // Only the all-zero rectangle is empty. A single nonzero coordinate, even a negative one,
    // makes it non-empty.
    EXPECT_TRUE(IsEmptyRect(TRect{}));
    EXPECT_FALSE(IsEmptyRect(TRect{0, 0, 0, 1}));
    EXPECT_FALSE(IsEmptyRect(TRect{-1, 0, 0, 0}));
    EXPECT_EQ(RectToText(TRect{10, -20, 300, 400}), "10 / -20 / 300 / 400");
}

TEST(Conversions, NaturalOrderComparesLettersWithoutCaseAndDigitsAsNumbers) {
    const struct {
        const char* Behaviour;
        const char* A;
        const char* B;
        int Order;
    } cases[] = {
        {"shorter number first", "page2.png", "page10.png", -1},
        {"leading zeros do not count", "page01.png", "page2.png", -1},
        {"zeros break a tie only", "page01.png", "page1.png", 1},
        {"number value before zeros", "page010.png", "page9.png", 1},
        {"case ignored", "Beta.tif", "alpha.tif", 1},
        {"case breaks a tie only", "X.TIF", "x.tif", -1},
        {"prefix first", "page", "page1", -1},
        {"digit before letter", "1a", "a1", -1},
        {"long numbers", "n123456789012345678901", "n123456789012345678902", -1},
        {"identical", "same.png", "same.png", 0},
        {"empty", "", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        EXPECT_EQ(CompareNatural(c.A, c.B), c.Order);
        // Each pair is also checked reversed, so every case tests both directions of the order.
        EXPECT_EQ(CompareNatural(c.B, c.A), -c.Order) << "the order is antisymmetric";
    }
}

TEST(Conversions, TextIsShownAsUTF8WhenValidElseAsWindows1250) {
    const struct {
        const char* Behaviour;
        std::string Bytes;
        bool Valid;
        std::string Shown;
    } cases[] = {
        {"ASCII", "plain.tif", true, "plain.tif"},
        {"UTF-8 kept", "\xC5\xA0ola.tif", true, "\xC5\xA0ola.tif"},
        {"Windows-1250 letters", "\x8Aola \xE8.tif", false, "\xC5\xA0ola \xC4\x8D.tif"},
        {"overlong form", "\xC0\xAF", false, "\xC5\x94\xC5\xBB"},
        {"surrogate", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut sequence", "a\xC5", false, "a\xC4\xB9"},
        {"byte without a character", "\x98", false, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        // Besides the validity check and the shown text, the shown text itself must always be
        // valid UTF-8, even for a byte with no character, which shows as "?".
        EXPECT_EQ(IsValidUTF8(c.Bytes), c.Valid);
        EXPECT_EQ(TextAsUTF8(c.Bytes), c.Shown);
        EXPECT_TRUE(IsValidUTF8(TextAsUTF8(c.Bytes)));
    }
}

}  // namespace
}  // namespace paxid
