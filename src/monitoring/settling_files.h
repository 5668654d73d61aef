#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvanta {

// Paths the folder watcher reported, each waiting to settle: a file is ready once a whole
// second has passed with no report about it and with its size and time as they were at the
// last report. Issuing systems write a document in pieces; a file still growing is left alone
// rather than read half-written. Keyed by the path text the scan would give the file.
class SettlingFiles {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds kQuiet{1};

    struct Settled {
        std::string path_text;
        std::filesystem::path path;
        bool is_folder = false;  // a real folder (not a link to one)
    };

    // A report about the entry: its second starts again from `now`.
    void touch(const std::string& path_text, const std::filesystem::path& path, TimePoint now);

    // An entry met some other way (a file found in a new folder): it starts its second from
    // `now` unless it is already waiting.
    void add(const std::string& path_text, const std::filesystem::path& path, TimePoint now);

    // Takes out the entries that have settled by `now`. An entry that is gone is dropped; one
    // whose size or time moved without a report, or that `held_by_writer` says is still open
    // for writing, starts its second again.
    std::vector<Settled> take_settled(
        TimePoint now, const std::function<bool(const std::filesystem::path&)>& held_by_writer);

    // When the next entry may settle; nothing when none waits.
    std::optional<TimePoint> next_due() const;

    void clear() { waiting_.clear(); }
    bool empty() const { return waiting_.empty(); }

private:
    // What the entry looked like: a change here without a report still means it is being written.
    struct Look {
        bool exists = false;
        bool is_folder = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        bool operator==(const Look&) const = default;
    };
    struct Waiting {
        std::filesystem::path path;
        TimePoint since;
        Look look;
    };

    static Look look_at(const std::filesystem::path& path);

    std::unordered_map<std::string, Waiting> waiting_;
};

}  // namespace orvanta
