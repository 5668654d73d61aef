#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

struct AgentContext;

// The share "\\server\share" a GFE folder such as "\\server\share\deeper\folders" lives on;
// nullopt when the folder is not written as a share path (a drive letter, forward slashes, or
// no backslash after the server name). A folder ending right after "\\server\" gives an empty
// share name, which is still returned.
std::optional<std::string> network_share_of(std::string_view folder);

// Opens the GFE folder's network share with the network user and password of the form, through
// `net use`, before a delivery round writes into it. The connection is left open afterwards.
class NetworkShare {
public:
    static constexpr std::chrono::milliseconds kNetUseLimit{15000};

    explicit NetworkShare(AgentContext& ctx, std::chrono::milliseconds net_use_limit = kNetUseLimit);

    // True when the round goes on (nothing to open, opened, or `net use` answered with an error
    // code, in which case the round tries to write anyway); false when `net use` could not be
    // started or did not finish in time, and the round is skipped. Logs its own lines.
    bool _map_network_drive_if_needed();

private:
    AgentContext& ctx_;
    std::chrono::milliseconds net_use_limit_;
};

}  // namespace orvanta
