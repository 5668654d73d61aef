#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// Year and month of a document, as the service files it: "2024" and "03".
struct IssuePeriod {
    std::string ano;
    std::string mes;
};

// Reads the period out of an issue date text (dhEmi and friends). Every capital "Z" is dropped
// first, then the rest must be an ISO 8601 calendar date in extended form, optionally with a
// time and a UTC offset. The date is taken as written, with no time-zone conversion. Nothing
// when the text is not such a date or names a day that does not exist.
std::optional<IssuePeriod> parse_issue_period(std::string_view text);

}  // namespace orvanta
