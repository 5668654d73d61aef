#include "hosts/close_running.h"

#include <system_error>
#include <thread>

#include "hosts/instance_claim.h"
#include "platform/folder_lock.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace {

namespace fs = std::filesystem;

// The mode this process writes while it looks at the lock; a start meeting it is refused as by
// any agent that is not a window.
constexpr std::string_view kProbeHolder = "close-running";
constexpr std::string_view kHeadlessHolder = "headless";

}  // namespace

CloseResult close_running(const CloseRequest& request) {
    std::error_code ec;
    if (!fs::exists(request.folder / FolderLock::LOCK_FILE, ec)) return {CloseOutcome::NothingRunning, {}};

    const auto deadline = std::chrono::steady_clock::now() + request.patience;
    bool asked = false;
    for (;;) {
        FolderLock lock;
        switch (lock.try_take(request.folder, kProbeHolder)) {
            case FolderLock::Outcome::Taken:
                return {asked ? CloseOutcome::Closed : CloseOutcome::NothingRunning, {}};
            case FolderLock::Outcome::Unusable:
                return {CloseOutcome::Unknown, lock.error()};
            case FolderLock::Outcome::Held:
                break;
        }
        // Asked once it takes the request; until then again at every look (a window still
        // starting has not opened its channel yet). An empty holder is an agent still starting.
        if (!asked) {
            const std::string holder = lock.holder();
            if (holder == kWindowHolder && request.ask_window) {
                asked = request.ask_window(request.folder);
            } else if (holder == kHeadlessHolder && request.ask_headless) {
                asked = request.ask_headless(request.folder);
            } else if (!holder.empty() && holder != kWindowHolder && holder != kHeadlessHolder) {
                // Nothing to ask: a one-shot run ends by itself, the service through its manager.
                asked = true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return {CloseOutcome::StillRunning, {}};
        std::this_thread::sleep_for(request.step);
    }
}

std::string close_running_line(const CloseResult& result, const fs::path& folder,
                               std::chrono::milliseconds patience) {
    const std::string where = path_to_utf8(folder);
    switch (result.outcome) {
        case CloseOutcome::NothingRunning:
            return "OrvantaSync: nenhum agente em execucao na pasta " + where;
        case CloseOutcome::Closed:
            return "OrvantaSync: o agente da pasta " + where + " foi encerrado";
        case CloseOutcome::StillRunning:
            return "OrvantaSync: o agente da pasta " + where + " continua em execucao apos " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) +
                   " s de espera";
        case CloseOutcome::Unknown:
            break;
    }
    return "OrvantaSync: nao foi possivel verificar a pasta " + where + ": " + result.error;
}

}  // namespace orvanta
