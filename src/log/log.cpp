#include "log/log.h"

#include <array>
#include <cstdio>

#include "core/clock.h"
#include "core/ui_poster.h"
#include "text/control_chars.h"
#include "text/url_user_info.h"
#include "text/utf8.h"

namespace orvanta {

namespace {

// The text with every byte that is not part of valid UTF-8 shown as U+FFFD: a file name in
// another encoding (or plain garbage) reaches the console and the UTF-8 log file as something
// every reader can show, while the file itself keeps its name.
std::string with_valid_utf8(std::string_view text) {
    std::size_t bad = 0;
    if (is_valid_utf8(text, &bad)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    do {
        out.append(text.substr(0, bad));
        out.append("\xEF\xBF\xBD");
        text.remove_prefix(bad + 1);
    } while (!is_valid_utf8(text, &bad));
    out.append(text);
    return out;
}

}  // namespace

Log::Log(const Clock& clock, UiPoster& poster) : clock_(clock), poster_(poster) {}

std::string Log::format_line(const std::tm& t, std::string_view message) {
    std::array<char, 64> stamp{};  // room for any int the fields could hold
    std::snprintf(stamp.data(), stamp.size(), "[%02d/%02d/%04d %02d:%02d:%02d] ", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    std::string line(stamp.data());
    // The one place every line passes: whatever the service sent cannot break a line here, a
    // password typed into an address is not shown, and a name that is not UTF-8 is made so.
    line.append(escape_control_characters(with_valid_utf8(mask_url_user_info(message))));
    line.push_back('\n');
    return line;
}

void Log::log(std::string_view message) {
    try {
        // The time is taken now, on the caller's thread: a line says when it was logged, not
        // when the UI thread got round to showing it.
        std::string line = format_line(clock_.local_now(), message);
        poster_.post([this, line = std::move(line)] { insert(line); });
    } catch (...) {
        // Logging must never fail its caller (out of memory is the only way to get here).
    }
}

void Log::set_sink(Sink sink) {
    sink_ = std::move(sink);
}

void Log::insert(const std::string& line) {
    if (sink_) sink_(line);
}

}  // namespace orvanta
