#include "hosts/instance_claim.h"

#include <thread>

#include "platform/folder_lock.h"
#include "platform/utf8_path.h"

namespace orvanta {

std::string refusal_line(const std::filesystem::path& folder, const FolderLock& lock) {
    if (!lock.error().empty()) {
        return "OrvantaSync: trava de pasta indisponivel em " + path_to_utf8(folder / FolderLock::LOCK_FILE) +
               ": " + lock.error() + "; o agente nao foi iniciado";
    }
    return "OrvantaSync: ja existe um agente em execucao na pasta " + path_to_utf8(folder);
}

Claim claim_folder(FolderLock& lock, const std::filesystem::path& folder, const ClaimRequest& request) {
    const auto deadline = std::chrono::steady_clock::now() + request.patience;
    for (;;) {
        switch (lock.try_take(folder, request.mode)) {
            case FolderLock::Outcome::Taken:
                return Claim::Run;
            case FolderLock::Outcome::Unusable:
                // Running without the lock could put a second agent on the folder (another
                // user's holds a file we cannot open), and a lock that is a link is a trap.
                return Claim::Refused;
            case FolderLock::Outcome::Held:
                break;
        }
        if (!request.bring_forward) return Claim::Refused;
        const std::string holder = lock.holder();
        // An empty holder is an agent between taking the lock and writing its mode.
        if (!holder.empty() && holder != kWindowHolder) return Claim::Refused;
        if (request.bring_forward()) return Claim::BroughtForward;
        // A window that never answers still holds the folder: as before, this start just leaves.
        if (std::chrono::steady_clock::now() >= deadline)
            return holder == kWindowHolder ? Claim::BroughtForward : Claim::Refused;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace orvanta
