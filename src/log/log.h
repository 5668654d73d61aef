#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace orvanta {

class Clock;
class UiPoster;

// The operation log: time-stamped lines appended to the console on the UI thread. There is no
// log file and there are no levels.
class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    Log(const Clock& clock, UiPoster& poster);

    // Formats "[dd/mm/YYYY HH:MM:SS] message\n" with the time of the call and posts the insert
    // to the UI thread, also when called there. Callable from any thread; never throws.
    void log(std::string_view message);

    // The UI-thread half: where posted lines go (the console). Until a sink is set, lines are
    // dropped; set it on the UI thread before the first line can arrive there.
    void set_sink(Sink sink);

    // The line log() would build for a message at the given local time: control characters
    // escaped, bytes that are not UTF-8 replaced by U+FFFD.
    static std::string format_line(const std::tm& local_time, std::string_view message);

private:
    void insert(const std::string& line);

    const Clock& clock_;
    UiPoster& poster_;
    Sink sink_;
};

}  // namespace orvanta
