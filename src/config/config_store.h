#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/config_keys.h"

namespace orvanta {

class Clock;
class Platform;
struct BuildProfile;

inline constexpr const char* CONFIG_FILE = "sync_config.json";
inline constexpr const char* DB_FILE = "sync_state.db";

// The configuration record and its file. One lock guards the record, held only for work in
// memory: a change is one hold, so two threads never lose an increment, and the file always
// receives a complete record. The file is written outside it: nobody who reads or changes the
// record (the window's labels, a worker counting a file) ever waits for a disk sync.
class ConfigStore {
public:
    using Record = nlohmann::ordered_json;

    enum class Direction { Upload, Download };

    // The profile gives the defaults and which counters the daily reset zeroes.
    ConfigStore(std::filesystem::path file, const Clock& clock, Platform& platform,
                const BuildProfile& profile);

    // Builds the record from defaults and the file, unprotects the passwords and applies the
    // daily reset. A missing file, or anything that is not a regular file, yields the defaults.
    // A regular file that cannot be read or parsed (not UTF-8 JSON, not an object, larger or
    // deeper than the agent writes) yields the defaults too, but not silently: see
    // unreadable_file_line(). Temporaries of an interrupted write are removed first. Never
    // throws.
    void load_config();

    // After load_config(): when the file exists but could not be read as the agent's JSON, the
    // line that names it and where it goes wrong; nullopt otherwise. While it is set, the first
    // save keeps the file aside ("{nome}.danificado-AAAAMMDD-HHMMSS", the time of the load)
    // before writing, so a hand edit that went wrong is never lost; a file that cannot be kept
    // aside is not written over at all.
    std::optional<std::string> unreadable_file_line() const;

    // Zeroes the daily counters when the stored date is not today. Returns true when it did.
    bool check_daily_reset();

    // Writes the whole record to the file by atomic replace (through a symbolic link to the file
    // it names). Failures are silent; a record whose passwords cannot be protected is not
    // written, so the file keeps its previous content. One thread writes at a time; a save asked
    // for while another thread writes returns at once, and that thread writes the record again,
    // with this change, once its write is done.
    void save_config_file();

    // Adds 1 to both counters of a direction, in one hold of the record's lock. The record (and so the
    // screen) changes at once; the file is rewritten only when the last write is at least
    // kCounterWriteInterval old by the clock, otherwise the change waits for the next write.
    // Every increment that waits was made within that interval after the last write, so a
    // process killed meanwhile loses at most one interval's worth of counting.
    void increment(Direction direction);

    // Writes the file now if an increment is still waiting for it. Called at the end of every
    // operation and at exit. Never throws.
    void flush_counters();

    // Sets one counter to 0 and writes the file at once.
    void reset_counter(Counter which);

    static constexpr std::chrono::seconds kCounterWriteInterval{1};

    // Runs fn with the record while holding its lock. fn must not log, post, wait or save.
    template <typename Fn>
    decltype(auto) with_record(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(record_);
    }

    // A copy of the whole record.
    Record snapshot() const;

    // A text value of the record; a missing key or a non-text value reads as empty.
    std::string text(const std::string& key) const;

    // One line per stored password that could not be opened on this computer. Such a password
    // reads as empty, and its stored text is written back unchanged until a new one is typed.
    std::vector<std::string> unreadable_password_lines() const;

    // Whether the stored password of `key` could not be opened and no new one was typed since:
    // its empty value is not the user's password and must not be sent as one.
    bool password_unreadable(const std::string& key) const;

    // A counter of the record as shown on screen; a missing or non-integer value reads as 0.
    long long counter(Counter which) const;
    // Several, read together.
    std::vector<long long> counters(const std::vector<Counter>& which) const;

    const std::filesystem::path& file() const { return file_; }

    // The serialised file content for a record (passwords protected), exposed so the format is
    // one function that tests can hold to the byte. nullopt when a password cannot be protected.
    std::optional<std::string> serialise(const Record& record) const;

    static Record default_record(const Clock& clock, const BuildProfile& profile);

private:
    std::optional<std::string> serialise(
        const Record& record, const std::map<std::string, std::string>& unreadable_passwords) const;
    // What one write puts on disk, taken under the lock.
    struct Write;
    std::optional<Write> next_write();
    void finish_write(const Write& write, bool written);
    long long counter_locked(Counter which) const;

    std::filesystem::path file_;
    const Clock& clock_;
    Platform& platform_;
    const BuildProfile& profile_;
    // Guards everything below; never held across a file write.
    mutable std::mutex mutex_;
    Record record_;
    // Changes asked to be saved, and how many of them the file holds; whether a thread writes.
    unsigned long long saves_asked_ = 0;
    unsigned long long saves_written_ = 0;
    bool writing_ = false;
    // Increments the file does not hold yet, and when it was last written.
    bool counters_pending_ = false;
    std::optional<std::chrono::system_clock::time_point> last_write_;
    // Password key -> the stored text that could not be opened, kept to be written back as it was.
    std::map<std::string, std::string> unreadable_passwords_;
    // What load_config() said of an unreadable file, and the name the
    // file is kept aside under before the next write (cleared once it was).
    std::optional<std::string> unreadable_line_;
    std::optional<std::string> keep_aside_suffix_;
};

// Flushes the waiting counter writes when an operation leaves, however it leaves.
class CounterFlushAtEnd {
public:
    explicit CounterFlushAtEnd(ConfigStore& config) : config_(config) {}
    ~CounterFlushAtEnd() { config_.flush_counters(); }
    CounterFlushAtEnd(const CounterFlushAtEnd&) = delete;
    CounterFlushAtEnd& operator=(const CounterFlushAtEnd&) = delete;

private:
    ConfigStore& config_;
};

// The local date as "%Y-%m-%d".
std::string today_text(const Clock& clock);

}  // namespace orvanta
