#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvanta {

class FolderLock;

// Exit code of a start refused because another agent holds its working folder.
inline constexpr int kFolderTaken = 3;

// The lock file's word for the window; other modes refuse to bring anything forward.
inline constexpr std::string_view kWindowHolder = "window";

enum class Claim {
    Run,             // this process holds the folder
    BroughtForward,  // a window holds it and was asked to show itself
    Refused,         // another agent holds it, or its lock is not usable; this start must leave
};

struct ClaimRequest {
    std::string_view mode;  // written into the lock for later starts to read
    // Asks a window holding the folder to come forward; true when it answered. Empty for the
    // modes without a window, which never hand over.
    std::function<bool()> bring_forward;
    // How long a window start keeps asking a holder that has not answered yet (still starting,
    // or on its way out as when an update restarts the agent).
    std::chrono::milliseconds patience = std::chrono::seconds(3);
};

// Takes the working folder for this process. A lock that cannot be used (not openable for
// writing, a link, another user's file) refuses the start as a running agent does: the folder
// may well be another user's agent's.
Claim claim_folder(FolderLock& lock, const std::filesystem::path& folder, const ClaimRequest& request);

// The one line a refused start writes on standard error: the lock's problem when it had one.
std::string refusal_line(const std::filesystem::path& folder, const FolderLock& lock);

}  // namespace orvanta
