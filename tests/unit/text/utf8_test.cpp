#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanta {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::optional<std::size_t> bad_offset;  // nullopt: valid
};

class Utf8Validation : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, AcceptsWellFormedTextAndNamesTheFirstBadByte) {
    std::size_t bad = 12345;
    EXPECT_EQ(is_valid_utf8(GetParam().bytes, &bad), !GetParam().bad_offset.has_value());
    if (GetParam().bad_offset) {
        EXPECT_EQ(bad, *GetParam().bad_offset);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validation,
    ::testing::Values(
        Utf8Case{"empty", "", std::nullopt}, Utf8Case{"ascii", "abc\n", std::nullopt},
        Utf8Case{"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
        Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", std::nullopt},
        Utf8Case{"latin1_byte", "ab\xE9", 2}, Utf8Case{"stray_continuation", "a\x80", 1},
        Utf8Case{"overlong_two_bytes", "\xC0\xAF", 0}, Utf8Case{"overlong_three_bytes", "x\xE0\x80\xAF", 1},
        Utf8Case{"surrogate", "\xED\xA0\x80", 0}, Utf8Case{"above_highest", "\xF4\x90\x80\x80", 0},
        Utf8Case{"cut_at_the_end", "ok\xE2\x82", 2}, Utf8Case{"five_byte_lead", "\xF8\x88\x80\x80\x80", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Latin1, ConvertsWithinTheSetAndRefusesBeyondIt) {
    EXPECT_EQ(utf8_to_latin1("Jos\xC3\xA9 \xC3\xBF"), std::string("Jos\xE9 \xFF"));
    EXPECT_FALSE(utf8_to_latin1("\xE2\x82\xAC"));  // euro sign, U+20AC
    EXPECT_FALSE(utf8_to_latin1("\xE9"));          // already Latin-1, not UTF-8
    EXPECT_EQ(latin1_to_utf8("Jos\xE9"), "Jos\xC3\xA9");
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(utf8_to_latin1(latin1_to_utf8(all)), all);
}

}  // namespace
}  // namespace orvanta
