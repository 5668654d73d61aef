/*
 * Holds reported paths in a map until they stop changing. touch() stores a snapshot from look_at()
 * with the time; take_settled() compares it with a fresh one, then hands the entry out, restarts
 * its second or drops it. Nothing here locks, so calls must not overlap.
 */
#include "monitoring/settling_files.h"

#include <system_error>

namespace orvanta {

namespace fs = std::filesystem;

SettlingFiles::Look SettlingFiles::look_at(const fs::path& path) {
    Look look;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(path, ec);
    // An entry whose status cannot be read counts as gone, so take_settled() drops it.
    if (ec || !fs::exists(own)) return look;
    look.exists = true;
    // The scan does not enter a link to a folder; it counts as a file whose time is the target's.
    look.is_folder = fs::is_directory(own);
    // Size and time stay at their defaults, so files arriving inside a folder do not restart its
    // second.
    if (look.is_folder) return look;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec) look.size = size;
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (!ec) look.time = time;
    return look;
}

void SettlingFiles::touch(const std::string& path_text, const fs::path& path, TimePoint now) {
    waiting_.insert_or_assign(path_text, Waiting{path, now, look_at(path)});
}

void SettlingFiles::add(const std::string& path_text, const fs::path& path, TimePoint now) {
    if (!waiting_.contains(path_text)) touch(path_text, path, now);
}

std::vector<SettlingFiles::Settled> SettlingFiles::take_settled(
    TimePoint now, const std::function<bool(const fs::path&)>& held_by_writer) {
    std::vector<Settled> settled;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Waiting& entry = it->second;
        // An entry stamped at 10.0 s is skipped at 10.9 and examined at 11.0.
        if (now - entry.since < kQuiet) {
            ++it;
            continue;
        }
        const Look look = look_at(entry.path);
        if (!look.exists) {
            it = waiting_.erase(it);
            continue;
        }
        const bool still_written = look != entry.look || (!look.is_folder && held_by_writer(entry.path));
        if (still_written) {
            entry.since = now;
            entry.look = look;
            ++it;
            continue;
        }
        // The path is moved out, so the entry must be erased at once.
        settled.push_back(Settled{it->first, std::move(entry.path), look.is_folder});
        it = waiting_.erase(it);
    }
    return settled;
}

// The map is unordered, so finding the earliest time takes a full pass.
std::optional<SettlingFiles::TimePoint> SettlingFiles::next_due() const {
    std::optional<TimePoint> due;
    for (const auto& [text, entry] : waiting_) {
        const TimePoint at = entry.since + kQuiet;
        if (!due || at < *due) due = at;
    }
    return due;
}

}  // namespace orvanta
