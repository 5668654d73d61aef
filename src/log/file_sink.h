#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

namespace orvanta {

class Clock;

// The log kept on disk for the modes without a window: one file a day,
// <folder>/orvanta-AAAA-MM-DD.log, holding the console's lines byte for byte (UTF-8). The day
// comes from the Clock at each line. Files of more than kKeptDays days ago are removed when the
// sink starts and whenever the day changes.
//
// Writing never fails its caller and never waits on anything but the write itself: a file that
// cannot be opened or written is reported once on standard error (again only after a write has
// succeeded in between) and the line is dropped.
//
// A day's file holds at most kMaxDayBytes: a cycle interval of 0, a folder that fails every
// file, would otherwise fill the disk with thirty days of the same lines. The line that would
// pass the cap is replaced by one that says the rest of the day goes to the console only.
class DailyFileSink {
public:
    static constexpr int kKeptDays = 30;
    static constexpr std::uintmax_t kMaxDayBytes = 64u << 20;

    // report receives the one-line failure notices; by default they go to standard error.
    using Report = std::function<void(const std::string& notice)>;

    DailyFileSink(std::filesystem::path folder, const Clock& clock, Report report = {},
                  std::uintmax_t max_day_bytes = kMaxDayBytes);

    DailyFileSink(const DailyFileSink&) = delete;
    DailyFileSink& operator=(const DailyFileSink&) = delete;

    // Appends one already formatted line. Callable from any thread; never throws.
    void write(const std::string& line);

    // The file for a local date.
    std::filesystem::path file_for(std::chrono::year_month_day day) const;

private:
    void open_day(std::chrono::year_month_day day);
    // False when the log folder is a link: nothing is written or removed through it.
    bool folder_is_own() const;
    void remove_old_files(std::chrono::year_month_day today);
    void failed(const std::string& what);

    std::filesystem::path folder_;
    const Clock& clock_;
    Report report_;
    std::uintmax_t max_day_bytes_;

    std::mutex mutex_;
    std::ofstream file_;
    std::chrono::year_month_day day_{};
    bool has_day_ = false;
    bool reported_ = false;
    std::uintmax_t day_bytes_ = 0;  // in today's file, as far as this sink knows
    bool day_full_ = false;
};

}  // namespace orvanta
