#include "update/version.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

struct VersionCase {
    const char* name;
    std::string a;
    std::string b;
    bool a_is_higher;
};

class VersionComparison : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionComparison, FirstIsHigher) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(_versao_maior(c.a, c.b), c.a_is_higher) << "'" << c.a << "' vs '" << c.b << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionComparison,
    ::testing::Values(VersionCase{"minor_ten_beats_nine", "1.10.0", "1.9.9", true},
                      VersionCase{"minor_nine_loses_to_ten", "1.9.9", "1.10.0", false},
                      VersionCase{"fourth_piece_is_higher", "1.2.0.0", "1.2.0", true},
                      VersionCase{"shorter_is_lower", "1.2.0", "1.2.0.0", false},
                      VersionCase{"two_pieces_not_above_three", "1.2", "1.2.0", false},
                      VersionCase{"three_pieces_above_two", "1.2.0", "1.2", true},
                      VersionCase{"equal_is_not_higher", "1.2.0", "1.2.0", false},
                      VersionCase{"major_alone_beats_longer", "2", "1.9", true},
                      VersionCase{"published_next_minor", "1.3.0", "1.2.0", true},
                      VersionCase{"suffix_reads_zero", "1.3.0-beta", "1.2.0", false},
                      VersionCase{"anything_beats_a_suffix", "0.0.1", "1.3.0-beta", true},
                      VersionCase{"suffix_equals_zero", "1.3.0-beta", "0", false},
                      VersionCase{"letter_reads_zero", "v1.3", "0.0.1", false},
                      VersionCase{"empty_reads_zero", "", "0.0.0", false},
                      VersionCase{"empty_piece_reads_zero", "1..3", "0.1", false},
                      VersionCase{"trailing_dot_reads_zero", "1.3.", "0.1", false},
                      VersionCase{"plus_sign", "+1.3", "1.2", true},
                      VersionCase{"minus_sign", "1.-1", "1.0", false},
                      VersionCase{"less_negative_is_higher", "1.-2", "1.-3", true},
                      VersionCase{"minus_zero_is_zero", "1.-0", "1.0", false},
                      VersionCase{"sign_without_digits", "1.+", "0", false},
                      VersionCase{"blanks_around_the_text", "  1.10 ", "1.9", true},
                      // A control character anywhere, or a blank inside, makes no version.
                      VersionCase{"line_break_after_the_text", "9.0.0\n", "1.0", false},
                      VersionCase{"nul_inside", std::string("9.0\0.1", 6), "1.0", false},
                      VersionCase{"blanks_around_a_piece", "1 .10", "1.9", false},
                      VersionCase{"blank_inside_a_piece", "1.1 0", "0.1", false},
                      VersionCase{"leading_zeros", "1.02", "1.1", true},
                      VersionCase{"longer_than_64_bits", "1.99999999999999999999999",
                                  "1.99999999999999999999998", true},
                      VersionCase{"long_against_short", "1.100000000000000000000", "1.99", true},
                      VersionCase{"negative_long", "1.-100000000000000000000", "1.-99", false},
                      VersionCase{"underscore_digits_read_zero", "1_0", "0", false},
                      VersionCase{"arabic_indic_digit_reads_zero", "\xD9\xA1.0", "0.1", false},
                      // White space is the Unicode set, as everywhere the agent trims.
                      VersionCase{"no_break_space_is_blank",
                                  "\xC2\xA0"
                                  "1.3",
                                  "0.1", true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST(VersionText, IsCleanWithoutControlsAndInnerBlanks) {
    EXPECT_TRUE(is_clean_version_text("1.2.3"));
    EXPECT_TRUE(is_clean_version_text(" 10.0 "));
    EXPECT_TRUE(is_clean_version_text("1.3.0-beta")) << "not a version, but nothing to escape";
    EXPECT_FALSE(is_clean_version_text("9.0.0\n"));
    EXPECT_FALSE(is_clean_version_text("9.0.0\r"));
    EXPECT_FALSE(is_clean_version_text("9. 0"));
    EXPECT_FALSE(is_clean_version_text("9.0\xC2\xA0.1"));
}

}  // namespace
}  // namespace orvanta
