#include "hosts/headless.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "agent/agent_runtime.h"
#include "agent/agent_startup.h"
#include "hosts/host_agent.h"
#include "monitoring/monitoring_loop.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace fs = std::filesystem;

HeadlessEnd run_headless(HostAgent& agent, const std::atomic<bool>& stop_asked) {
    AgentCore& core = agent.core();
    if (!agent.load()) return {2, false};
    std::error_code ec;
    core.log.log("Agente sem janela iniciado na pasta " + path_to_utf8(fs::current_path(ec)) +
                 ". Intervalo: " + std::to_string(interval_seconds(core.settings.interval_var.get())) +
                 " s.");
    // A stop that came before monitoring began ends the agent before its first cycle.
    if (stop_asked) return {};
    agent.runtime().start_monitoring();
    agent.wait_for_stop();
    // Uploads, downloads and deliveries under way end between two files, within the bound.
    const bool ended = stop_within_bound(core, agent.runtime());
    agent.runtime().stop_monitoring();
    return {0, !ended};
}

}  // namespace orvanta

namespace orvanta {

void stop_headless(HostAgent& agent) {
    agent.core().log.log("Pedido de parada recebido. Encerrando ao fim da etapa em andamento...");
    // What runs now ends between two files, its request abandoned, and monitoring with it; the
    // host's thread then collects the runtime's threads.
    agent.runtime().request_stop();
    agent.ask_stop();
}

}  // namespace orvanta
