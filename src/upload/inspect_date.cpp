#include "upload/inspect_date.h"

#include <cstddef>

#include "text/ascii.h"
#include "text/trim.h"

namespace orvanta {
namespace {

// Accepted, after the "Z"s are gone and surrounding blanks trimmed:
//   YYYY-MM-DD
//   YYYY-MM-DD<sep>hh:mm[:ss[(.|,)f+]]   <sep> is "T", "t" or one space
//   either of the above followed by +hh:mm, -hh:mm, +hhmm, -hhmm, +hh or -hh
// Rejected on purpose: the basic form without separators (an eight-digit "15032024" written
// day first would read as year 1503, and "01022024" even as a real day of year 102), week and
// ordinal dates (no issuing system writes them), hour 24 and leap seconds.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    std::size_t pos() const { return pos_; }

    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // Exactly `count` ASCII digits as a number; -1 when they are not there.
    int number(std::size_t count) {
        if (text_.size() - pos_ < count) return -1;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (!is_ascii_digit(c)) return -1;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        return value;
    }

    std::size_t skip_digits() {
        const std::size_t start = pos_;
        while (!at_end() && is_ascii_digit(text_[pos_])) ++pos_;
        return pos_ - start;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool read_time(Reader& r) {
    const int hour = r.number(2);
    if (hour < 0 || hour > 23 || !r.take(':')) return false;
    const int minute = r.number(2);
    if (minute < 0 || minute > 59) return false;
    if (!r.take(':')) return true;
    const int second = r.number(2);
    if (second < 0 || second > 59) return false;
    if (r.take('.') || r.take(',')) return r.skip_digits() > 0;
    return true;
}

bool read_offset(Reader& r) {
    if (!r.take('+') && !r.take('-')) return false;
    const int hours = r.number(2);
    if (hours < 0 || hours > 23) return false;
    if (r.at_end()) return true;
    r.take(':');  // "+0300" and "+03:00" are both fine
    const int minutes = r.number(2);
    return minutes >= 0 && minutes <= 59;
}

}  // namespace

std::optional<IssuePeriod> parse_issue_period(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c != 'Z') cleaned.push_back(c);
    }
    // Pretty-printed files put the date on its own line; the blanks around it carry nothing.
    const std::string trimmed = trim(cleaned);
    const std::string_view s = trimmed;

    Reader r(s);
    const int year = r.number(4);
    if (year < 1 || !r.take('-')) return std::nullopt;
    const std::size_t month_at = r.pos();
    const int month = r.number(2);
    if (month < 1 || month > 12 || !r.take('-')) return std::nullopt;
    const int day = r.number(2);
    if (day < 1 || day > days_in_month(year, month)) return std::nullopt;

    if (r.take('T') || r.take('t') || r.take(' ')) {
        if (!read_time(r)) return std::nullopt;
    }
    if (!r.at_end() && !read_offset(r)) return std::nullopt;
    if (!r.at_end()) return std::nullopt;

    return IssuePeriod{std::string(s.substr(0, 4)), std::string(s.substr(month_at, 2))};
}

}  // namespace orvanta
