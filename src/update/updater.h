#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>

#include "core/operation_result.h"
#include "server/http_client.h"

namespace orvanta {

struct AgentContext;
class ServerAccess;

// The waits and the size limit of the executable download. The product values are the
// defaults; tests pass smaller ones.
struct UpdateLimits {
    HttpTimeouts download{std::chrono::seconds(120), std::chrono::seconds(120)};
    std::size_t max_download_bytes = std::size_t{512} * 1024 * 1024;
};

// The self-update: asks the service for the published version and, when it is higher than this
// agent's, downloads the executable, checks its SHA-256 against the announced digest, writes it
// beside the running executable and starts the script that swaps the two and restarts the agent.
// Checks run on background threads (start-up, monitoring, the button's worker), possibly at once.
class Updater {
public:
    Updater(AgentContext& ctx, const ServerAccess& server, UpdateLimits limits = {});

    // One update check: `replacement_launched` once the replacement has been started (the agent
    // must then go), `failed` when the check or the replacement failed, `completed` when the
    // check came to an answer. Logs one line for each outcome it expects; an answer of the wrong
    // shape (not an object, a digest that is not text) escapes as an exception, without a line.
    // A stop through `stop` abandons the request or the download under way with one line
    // (`stopped`); nothing is replaced then. Checks never run beside each other: the runtime
    // runs one at a time, whoever asks (start-up, button, monitoring).
    OperationResult check_for_update(std::stop_token stop = {});

    // Downloads, verifies and launches the replacement. At most one replacement is ever launched:
    // after it, a later call does nothing.
    OperationResult _baixar_e_aplicar_update(const std::optional<std::string>& sha256_esperado,
                                             const std::string& versao_remota,
                                             const std::stop_token& stop = {});

private:
    enum class ReplacementStep { Launched, Skipped, Failed };

    OperationResult check(const std::stop_token& stop);
    ReplacementStep prepare_replacement(const std::optional<std::string>& sha256_esperado,
                                        const std::string& versao_remota, const std::stop_token& stop);

    AgentContext& ctx_;
    const ServerAccess& server_;
    UpdateLimits limits_;
    bool replacement_launched_ = false;  // one check at a time touches it (the runtime's exclusion)
};

}  // namespace orvanta
