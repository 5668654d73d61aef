/*
 * Feeds a table of date texts to parse_issue_period and checks the year and month it gives back,
 * or that it gives nothing. Each row runs as a test of its own. An empty expected year turns that
 * test into a check for refusal.
 */
#include "upload/inspect_date.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orvanta {
namespace {

struct DateCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    std::string ano;  // empty: not a readable date
    // Compared as text, so the leading zero counts: "03", not "3". Not looked at when ano is
    // empty.
    std::string mes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DateCase; without it a failure would show the row as raw bytes.
void PrintTo(const DateCase& c, std::ostream* os) {
    *os << c.name;
}

class IssuePeriodFromText : public ::testing::TestWithParam<DateCase> {};

TEST_P(IssuePeriodFromText, Reads) {
    const DateCase& c = GetParam();
    const auto period = parse_issue_period(c.text);
    if (c.ano.empty()) {
        // The message is built only when the check fails, that is when period holds a value, so an
        // empty optional is not read here.
        EXPECT_FALSE(period.has_value()) << period->ano << "-" << period->mes;
    } else {
        // ASSERT, not EXPECT: it leaves the test on an empty result, before the lines below read
        // through period.
        ASSERT_TRUE(period.has_value());
        EXPECT_EQ(period->ano, c.ano);
        EXPECT_EQ(period->mes, c.mes);
    }
}

// The leap-year rows pin the century rule: 2000 divides by 400 and has a 29 February, 1900 divides
// by 100 but not by 400 and has none. Dropping both capitals from "Z2024-01-0Z5" leaves
// 2024-01-05, hence "01".
INSTANTIATE_TEST_SUITE_P(
    Table, IssuePeriodFromText,
    ::testing::Values(
        DateCase{"nfe_v4_with_offset", "2024-03-15T10:20:30-03:00", "2024", "03"},
        // No conversion to UTC: late evening of the 31st stays in March.
        DateCase{"offset_not_applied", "2024-03-31T23:30:00-03:00", "2024", "03"},
        DateCase{"utc_designator", "2024-12-31T23:59:59Z", "2024", "12"},
        DateCase{"every_capital_z_dropped", "Z2024-01-0Z5", "2024", "01"},
        DateCase{"date_only", "2023-11-30", "2023", "11"},
        DateCase{"date_with_offset", "2023-11-30-02:00", "2023", "11"},
        DateCase{"minutes_only", "2024-02-29T08:15", "2024", "02"},
        DateCase{"fraction_dot", "2024-04-01T00:00:00.123456789+00:00", "2024", "04"},
        DateCase{"fraction_comma", "2024-04-01T00:00:00,5", "2024", "04"},
        DateCase{"lower_case_t", "2024-05-06t07:08:09", "2024", "05"},
        DateCase{"space_separator", "2024-05-06 07:08:09", "2024", "05"},
        DateCase{"offset_without_colon", "2024-05-06T07:08:09-0300", "2024", "05"},
        DateCase{"offset_hours_only", "2024-05-06T07:08:09+05", "2024", "05"},
        DateCase{"blank_around", "\n   2024-06-01T10:00:00-03:00\n  ", "2024", "06"},
        DateCase{"leap_day_2000", "2000-02-29", "2000", "02"}, DateCase{"day_first", "15/03/2024", "", ""},
        DateCase{"february_30", "2024-02-30T10:00:00-03:00", "", ""},
        DateCase{"february_29_non_leap", "2023-02-29", "", ""},
        DateCase{"february_29_1900", "1900-02-29", "", ""}, DateCase{"april_31", "2024-04-31", "", ""},
        DateCase{"month_13", "2024-13-01", "", ""}, DateCase{"month_00", "2024-00-10", "", ""},
        DateCase{"day_00", "2024-01-00", "", ""}, DateCase{"year_0000", "0000-01-01", "", ""},
        DateCase{"basic_form", "20240315T102030", "", ""}, DateCase{"week_date", "2024-W11-5", "", ""},
        DateCase{"ordinal_date", "2024-075", "", ""}, DateCase{"hour_24", "2024-03-15T24:00:00", "", ""},
        DateCase{"leap_second", "2024-03-15T23:59:60", "", ""},
        DateCase{"empty_fraction", "2024-03-15T10:20:30.", "", ""},
        DateCase{"fraction_without_seconds", "2024-03-15T10:20.5", "", ""},
        DateCase{"lower_case_z", "2024-03-15T10:20:30z", "", ""},
        DateCase{"bad_offset_hour", "2024-03-15T10:20:30+24:00", "", ""},
        DateCase{"trailing_junk", "2024-03-15T10:20:30-03:00 BRT", "", ""},
        DateCase{"separator_without_time", "2024-03-15T", "", ""},
        DateCase{"two_digit_year", "24-03-15", "", ""},
        DateCase{"non_ascii_digit", "2024-0\xD9\xA3-15", "", ""}, DateCase{"empty", "", "", ""}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
