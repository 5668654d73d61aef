#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "core/operation_result.h"
#include "gfe/network_share.h"

namespace orvanta {

struct AgentContext;
class ServerAccess;

// The waits of a delivery round that are not the service's (those are ServerAccess's).
struct GfeTimeouts {
    std::chrono::milliseconds net_use = NetworkShare::kNetUseLimit;
};

// Delivery of pending CT-e into the ERP's GFE import folder: asks the service for the pending
// list, writes each document into the folder and confirms it. Keeps nothing between rounds.
class GfeDelivery {
public:
    GfeDelivery(AgentContext& ctx, const ServerAccess& server, GfeTimeouts timeouts = {});

    // One round: `done` the CT-e written and confirmed, `failed` those that were not (plus one
    // when the round could not start); `completed` when delivery is off, the list is empty, or
    // the round went through its list. An answer of the wrong shape (a list answer that is not an
    // object, `pendentes` that is not a list of objects, a member that is not a text) leaves as
    // an exception, without a line. Rounds never overlap: the runtime runs one at a time (the
    // button's and the monitoring cycle's), so two never write the same folder or confirm the
    // same document at once. A stop asked for through `stop` ends the round between two
    // documents with one line (`stopped`): each document written by then is confirmed or left
    // for the next round as usual.
    OperationResult do_gfe_sync(std::stop_token stop = {});

    // Opens the folder's network share when the form asks for it; see NetworkShare.
    bool _map_network_drive_if_needed() { return share_._map_network_drive_if_needed(); }

private:
    // The names this round wrote (lower case, as a Windows folder compares them) and the key
    // each belongs to.
    using RoundNames = std::unordered_map<std::string, std::string>;

    // Fetches the pending list; nullopt after logging why the round stops.
    // A stop through `stop` abandons the request under way (StopRequested): a document whose
    // confirmation was abandoned stays pending at the service, and the next round delivers it.
    std::optional<nlohmann::json> fetch_pending(const std::stop_token& stop);
    // Writes and confirms one element: Done once the service confirmed it.
    ItemOutcome deliver(const nlohmann::json& item, const std::filesystem::path& folder,
                        const std::string& pasta, RoundNames& written, const std::stop_token& stop);
    // The name to write a document under: the service's when it is free, else one with the key.
    std::optional<std::string> free_name(const std::filesystem::path& folder, const std::string& arquivo,
                                         const std::string& chave, std::string_view bytes,
                                         const RoundNames& written) const;
    bool confirm(const std::string& chave, const std::string& nome, const std::string& arquivo,
                 const std::string& pasta, const std::stop_token& stop);

    AgentContext& ctx_;
    const ServerAccess& server_;
    NetworkShare share_;
};

}  // namespace orvanta
