#include "monitoring/watch_session.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings.h"
#include "context/agent_context.h"
#include "core/clock.h"
#include "log/log.h"
#include "platform/folder_watcher.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "text/trim.h"
#include "upload/folder_walk.h"

namespace orvanta {

namespace {

// Long enough to cost nothing while idle, short enough that a stop of monitoring is seen soon.
constexpr std::chrono::milliseconds kLongestWait{1000};

}  // namespace

WatchSession::WatchSession(AgentContext& ctx, UploadRuns runs)
    : ctx_(ctx), runs_(std::move(runs)), watch_folder_(trim(ctx.settings.watch_folder_var.get())) {
    std::string failure;
    watcher_ = ctx_.platform.watch_folder(path_from_utf8(watch_folder_), failure);
    if (!watcher_) log_unavailable(failure);
}

WatchSession::~WatchSession() = default;

void WatchSession::wake() {
    if (watcher_) watcher_->wake();
}

bool WatchSession::poll(const std::stop_token& stop) {
    if (!take_changes(ctx_.clock.now())) return false;
    // A failure of one round's run is the runtime's line, not the watcher's: the next round goes
    // on, and the cycle covers whatever this one missed.
    run_due(ctx_.clock.now(), stop);
    return !stop.stop_requested();
}

bool WatchSession::take_changes(TimePoint now) {
    std::optional<TimePoint> due = settling_.next_due();
    if (full_scan_due_ && (!due || *full_scan_due_ < *due)) due = full_scan_due_;
    std::chrono::milliseconds wait = kLongestWait;
    if (due) {
        wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*due - now),
                          std::chrono::milliseconds(0), kLongestWait);
    }
    FolderChanges changes = watcher_->wait_for_changes(wait);
    now = ctx_.clock.now();
    if (changes.overflow) {
        // What the system dropped can only be found by looking at everything.
        if (!full_scan_due_)
            ctx_.log.log("Aviso: mudancas demais de uma vez na pasta; varredura completa agendada.");
        settling_.clear();
        full_scan_due_ = now + SettlingFiles::kQuiet;
    }
    for (const std::filesystem::path& relative : changes.paths) {
        if (full_scan_due_) {
            // The scan will see it; it waits for the changes to quiet down like a file would.
            full_scan_due_ = std::max(*full_scan_due_, now + SettlingFiles::kQuiet);
            continue;
        }
        const std::optional<std::string> text = walk_path_text(watch_folder_, relative);
        if (text) settling_.touch(*text, path_from_utf8(*text), now);
    }
    if (!changes.failure.empty()) {
        log_unavailable(changes.failure);
        return false;
    }
    return true;
}

void WatchSession::run_due(TimePoint now, const std::stop_token& stop) {
    if (full_scan_due_) {
        if (now < *full_scan_due_) return;
        full_scan_due_.reset();
        runs_.scan(stop);
        return;
    }
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (SettlingFiles::Settled& entry : settling_.take_settled(
             now, [this](const std::filesystem::path& file) { return watcher_->held_by_writer(file); })) {
        if (entry.is_folder) {
            folders.push_back(std::move(entry.path_text));
        } else if (has_xml_extension(file_name_of(entry.path_text))) {
            files.push_back(std::move(entry.path_text));
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& folder : folders) {
        // A folder that arrived whole (moved or copied in): its files may have come before anyone
        // watched it. Each waits its own second from now, unless it is passed in this round.
        walk_xml_files(folder, [&](const std::string& text, const std::filesystem::path& path) {
            if (!std::binary_search(files.begin(), files.end(), text)) settling_.add(text, path, now);
        });
    }
    if (files.empty()) return;
    runs_.pass(files, stop);
}

void WatchSession::log_unavailable(const std::string& why) {
    ctx_.log.log("Aviso: envio imediato desativado (" + why + "); o ciclo periodico segue sozinho.");
}

}  // namespace orvanta
