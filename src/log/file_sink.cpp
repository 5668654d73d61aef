/*
 * Appends log lines to one file per local calendar day and deletes day files that have passed the
 * retention limit. write drives the work: a new day or a closed file goes through open_day, which
 * refuses links and sets the byte count, and then the line is written and flushed. Once a line
 * would pass the day's size limit, a single notice takes its place and later lines are dropped.
 * mutex_ guards this state, and errors while writing or tidying never reach the caller.
 */
#include "log/file_sink.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/clock.h"
#include "log/log.h"
#include "platform/own_file.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "orvanta-";
constexpr std::string_view kSuffix = ".log";

// std::tm counts years from 1900 and months from 0, so tm_year 126 with tm_mon 11 becomes December
// 2026.
std::chrono::year_month_day day_of(const std::tm& t) {
    return std::chrono::year_month_day{std::chrono::year{t.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(t.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(t.tm_mday)}};
}

// The date in a name of ours ("orvanta-2026-12-15.log"); nullopt for any other name, so files
// someone else put in the folder are never touched.
std::optional<std::chrono::year_month_day> day_in_name(std::string_view name) {
    // The exact length (8 + 10 + 4 = 22 characters) guarantees that the date taken below has ten
    // characters and overlaps neither prefix nor suffix.
    if (name.size() != kPrefix.size() + 10 + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view date = name.substr(kPrefix.size(), 10);
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const char c = date[i];
        // In "2026-12-15" the dashes sit at 4 and 7; indexes 5 and 6 build the month as 1, then 1
        // * 10 + 2 = 12.
        if (i == 4 || i == 7) {
            if (c != '-') return std::nullopt;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (i < 4)
            y = y * 10 + digit;
        else if (i < 7)
            m = m * 10 + static_cast<unsigned>(digit);
        else
            d = d * 10 + static_cast<unsigned>(digit);
    }
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    // Digits in the right places can still name no real day: 2026-02-30 is rejected here, so that
    // file is never deleted.
    if (!day.ok()) return std::nullopt;
    return day;
}

void to_standard_error(const std::string& notice) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
}

}  // namespace

// Tidying happens here because write tidies only when the day changes while the process runs,
// which a short run may never see.
DailyFileSink::DailyFileSink(fs::path folder, const Clock& clock, Report report, std::uintmax_t max_day_bytes)
    : folder_(std::move(folder)),
      clock_(clock),
      report_(report ? std::move(report) : to_standard_error),
      max_day_bytes_(max_day_bytes) {
    try {
        const std::lock_guard lock(mutex_);
        remove_old_files(day_of(clock_.local_now()));
    } catch (...) {
        // Old files left in place cost disk space, not work.
    }
}

// The zero padding gives the fixed width day_in_name expects. Prefix and suffix are spelled out
// again here, so they must change together with kPrefix and kSuffix, or old files would no longer
// be recognised.
fs::path DailyFileSink::file_for(std::chrono::year_month_day day) const {
    char name[32];
    std::snprintf(name, sizeof name, "orvanta-%04d-%02u-%02u.log", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return folder_ / name;
}

void DailyFileSink::write(const std::string& line) {
    try {
        const std::lock_guard lock(mutex_);
        const std::chrono::year_month_day today = day_of(clock_.local_now());
        if (!has_day_ || today != day_) {
            // Read before open_day sets has_day_. It is false on the first write, when the
            // constructor has already tidied.
            const bool day_changed = has_day_;
            open_day(today);
            if (day_changed) remove_old_files(today);
        } else if (!file_.is_open()) {
            // The file failed earlier (full disk, folder removed): try again, it may be back.
            open_day(today);
        }
        if (day_full_) return;
        if (!file_.is_open()) return;
        std::string_view text = line;
        // Declared outside the block below because text may point into it until the write.
        std::string notice;
        // With a limit of 100 and 90 bytes in the file, a 10-byte line still fits; an 11-byte one
        // is dropped for the notice, which may itself end past the limit.
        if (day_bytes_ + line.size() > max_day_bytes_) {
            day_full_ = true;
            const std::tm now = clock_.local_now();
            // The shift rounds down to whole units of 1,048,576 bytes; smaller limits are shown in
            // bytes so they do not read as 0 MB.
            const std::string size = max_day_bytes_ >= (1u << 20)
                                         ? std::to_string(max_day_bytes_ >> 20) + " MB"
                                         : std::to_string(max_day_bytes_) + " bytes";
            notice = Log::format_line(now, "Log: o arquivo de log de hoje chegou a " + size +
                                               "; as demais linhas de hoje vao apenas para o console.");
            text = notice;
        }
        file_.write(text.data(), static_cast<std::streamsize>(text.size()));
        day_bytes_ += text.size();
        // Each line reaches the file at once: a killed agent leaves its last lines behind.
        file_.flush();
        if (!file_) {
            // Closing the file is what makes the next write take the reopening branch above.
            file_.close();
            failed("nao foi possivel gravar no arquivo de log " + path_to_utf8(file_for(today)));
            return;
        }
        // A line got through, so the next failure is reported again.
        reported_ = false;
    } catch (...) {
        // A log line is never worth failing the work that wrote it.
    }
}

void DailyFileSink::open_day(std::chrono::year_month_day day) {
    // Recorded before anything can fail, so a failed opening is retried as a closed file and not
    // taken for another change of day.
    day_ = day;
    has_day_ = true;
    if (file_.is_open()) file_.close();
    file_.clear();
    std::error_code ec;
    // The error is not checked here: if the folder could not be created, opening the file fails
    // below and reports it.
    fs::create_directories(folder_, ec);
    const fs::path path = file_for(day);
    // Appending through a link (the file's or the folder's) would write into a file elsewhere.
    if (!folder_is_own() || !is_absent_or_own_file(path)) {
        failed("nao foi possivel abrir o arquivo de log " + path_to_utf8(path) +
               " (link ou arquivo de outro usuario)");
        return;
    }
    file_.open(path, std::ios::binary | std::ios::app);
    if (!file_.is_open()) {
        failed("nao foi possivel abrir o arquivo de log " + path_to_utf8(path));
        return;
    }
    // A restart the same day counts what the file already holds.
    const std::uintmax_t size = fs::file_size(path, ec);
    // With an unreadable size, only the bytes written from now on count towards the limit.
    day_bytes_ = ec ? 0 : size;
    day_full_ = false;
}

bool DailyFileSink::folder_is_own() const {
    std::error_code ec;
    // symlink_status looks at the folder entry itself without following it. A folder that does not
    // exist yet is no link, so it passes.
    return !fs::is_symlink(fs::symlink_status(folder_, ec));
}

void DailyFileSink::remove_old_files(std::chrono::year_month_day today) {
    // Never tidies a folder a link leads to.
    if (!folder_is_own()) return;
    // If kKeptDays were 30, then on 2026-12-31 the file of 2026-12-01 would stay and that of
    // 2026-11-30 would go.
    const std::chrono::sys_days oldest_kept = std::chrono::sys_days{today} - std::chrono::days{kKeptDays};
    std::error_code ec;
    // A missing or unreadable folder sets ec, which ends the loop without an exception.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<std::chrono::year_month_day> day = day_in_name(it->path().filename().string());
        if (!day || std::chrono::sys_days{*day} >= oldest_kept) continue;
        // Kept apart from ec, so one file that cannot be removed does not end the loop.
        std::error_code remove_ec;
        fs::remove(it->path(), remove_ec);
    }
}

// Reports only the first failure of a streak, since every later line may fail the same way.
// report_ runs while write holds mutex_, so a slow one holds up other writers.
void DailyFileSink::failed(const std::string& what) {
    if (reported_) return;
    reported_ = true;
    report_("OrvantaSync: " + what + " (o agente segue sem o arquivo ate que a gravacao volte a funcionar)");
}

}  // namespace orvanta
