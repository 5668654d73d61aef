/*
 * Pins down text helpers that look at ASCII bytes alone: a digit test, lowercasing, and
 * comparisons that ignore letter case. Bytes of non-ASCII UTF-8 characters must pass through
 * unchanged and match only themselves.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(Ascii, DigitsAreOnlyZeroToNine) {
    EXPECT_TRUE(all_ascii_digits("0123456789"));
    // An empty text has no digits and is refused, so true also means there is at least one.
    EXPECT_FALSE(all_ascii_digits(""));
    EXPECT_FALSE(all_ascii_digits("12a"));
    EXPECT_FALSE(all_ascii_digits("1 2"));
    EXPECT_FALSE(all_ascii_digits("\xD9\xA1\xD9\xA2"));  // Arabic-Indic digits
    EXPECT_FALSE(all_ascii_digits("\xC2\xB2"));          // superscript two
}

TEST(Ascii, CaseFoldingTouchesOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lowercase("HTTPS://A\xC3\x81Z"), "https://a\xC3\x81z");
    EXPECT_TRUE(iequals_ascii("Content-Type", "content-TYPE"));
    EXPECT_FALSE(iequals_ascii("\xC3\x81", "\xC3\xA1"));  // Á and á are other bytes
    EXPECT_FALSE(iequals_ascii("abc", "abcd"));
    EXPECT_TRUE(starts_with_ascii_nocase("CNPJ>1", "cnpj"));
    EXPECT_FALSE(starts_with_ascii_nocase("CNP", "cnpj"));
    EXPECT_TRUE(ends_with_ascii_nocase("NOTA.XML", ".xml"));
    EXPECT_FALSE(ends_with_ascii_nocase("nota.xmlx", ".xml"));
    // A suffix longer than the text must give false, without reading before its start.
    EXPECT_FALSE(ends_with_ascii_nocase("ml", ".xml"));
    EXPECT_TRUE(contains_ascii_nocase("NFe_HOMOLOGACAO_2024", "homologacao"));
    EXPECT_FALSE(contains_ascii_nocase("homologa\xC3\xA7\xC3\xA3o", "homologacao"));
    // An empty needle is found in any text.
    EXPECT_TRUE(contains_ascii_nocase("anything", ""));
}

}  // namespace
}  // namespace orvanta
