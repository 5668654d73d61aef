/*
 * Checks that trim strips Unicode white space from both ends of a UTF-8 text and nothing else. One
 * test encodes code points with a local utf8 helper and compares trim's answer with a separately
 * written set. A table then covers runs of mixed characters, inner spaces and bytes that are not
 * valid UTF-8.
 */
#include "text/trim.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvanta {
namespace {

// Encodes one code point by size: U+00A0 takes two bytes, C2 A0, and U+3000 takes three, E3 80 80.
// It does not check for surrogates or values above U+10FFFF, so callers must leave them out.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// What Python's str.strip() removes (str.isspace()), written out independently of the code.
const std::set<char32_t> kWhiteSpace = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                        0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                        0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                        0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(Trim, RemovesExactlyTheUnicodeWhiteSpaceSet) {
    // Every white space character lies in the Basic Multilingual Plane; two beyond it stand for
    // the rest.
    std::vector<char32_t> code_points = {0x10000, 0x10FFFF};
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
        // Surrogates, U+D800 to U+DFFF, have no valid UTF-8 form.
        if (cp < 0xD800 || cp > 0xDFFF) code_points.push_back(cp);
    }
    for (const char32_t cp : code_points) {
        const std::string c = utf8(cp);
        const bool space = kWhiteSpace.count(cp) > 0;
        // The character stands on both sides of the x, so a miss at either end shows. For U+0000,
        // c is still a one-byte string, and the NULs must stay. ASSERT stops at the first wrong
        // code point instead of reporting thousands.
        ASSERT_EQ(trim(c + "x" + c), space ? "x" : c + "x" + c)
            << std::hex << "U+" << static_cast<unsigned>(cp);
    }
}

struct TrimCase {
    const char* name;
    std::string text;
    std::string expected;
};

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, Trims) {
    EXPECT_EQ(trim(GetParam().text), GetParam().expected);
}

// In mixed_run_both_ends the literal is split after \x1F because a hex escape takes as many hex
// digits as follow, and the C of the path would join it. The cut sequence E2 80 begins several
// white space characters, such as U+2003 (E2 80 83), but without its third byte it must stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTable,
    ::testing::Values(TrimCase{"empty", "", ""}, TrimCase{"only_space", " \t\r\n\xC2\xA0\xE3\x80\x80", ""},
                      TrimCase{"ascii_blanks", " \t\r\n\v\f ana \t", "ana"},
                      TrimCase{"pasted_password_no_break_space", "s3nh@\xC2\xA0", "s3nh@"},
                      TrimCase{"mixed_run_both_ends",
                               "\xE2\x80\x83 \xC2\x85\x1F"
                               "C:\\xml\xE2\x80\xA9\r\n\xE2\x80\xAF",
                               "C:\\xml"},
                      TrimCase{"inner_space_kept", " a\xC2\xA0 b ", "a\xC2\xA0 b"},
                      TrimCase{"non_breaking_but_not_space_kept", "\xE2\x80\x8Bx\xEF\xBB\xBF",
                               "\xE2\x80\x8Bx\xEF\xBB\xBF"},
                      // Single Latin-1 bytes are not UTF-8 and are never taken for white space.
                      TrimCase{"latin1_bytes_kept", "\xA0x\x85", "\xA0x\x85"},
                      TrimCase{"cut_sequence_kept", "\xE2\x80x\xE2\x80", "\xE2\x80x\xE2\x80"},
                      TrimCase{"accented_text_kept", "\xC3\xA3o ", "\xC3\xA3o"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
