#include "hosts/headless.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "hosts/agent_operations.h"
#include "hosts/host_agent.h"
#include "monitoring/monitoring_loop.h"
#include "platform/utf8_path.h"

namespace orvanta {

namespace fs = std::filesystem;

int run_headless(HostAgent& agent, const std::atomic<bool>& stop_asked) {
    AgentCore& core = agent.core();
    std::error_code ec;
    if (!fs::is_regular_file(core.config.file(), ec)) {
        std::fprintf(stderr, "OrvantaSync: configuracao nao encontrada: %s\n",
                     path_to_utf8(fs::absolute(core.config.file(), ec)).c_str());
        return 2;
    }
    agent.load();
    core.log.log("Agente sem janela iniciado na pasta " + path_to_utf8(fs::current_path(ec)) +
                 ". Intervalo: " + std::to_string(interval_seconds(core.settings.interval_var.get())) +
                 " s.");
    core.log.log("Monitoramento automatico em segundo plano iniciado.");
    AgentOperations(core).run_monitoring(stop_asked);
    core.log.log("Monitoramento interrompido.");
    return 0;
}

}  // namespace orvanta

namespace orvanta {

void stop_headless(HostAgent& agent) {
    agent.core().log.log("Pedido de parada recebido. Encerrando ao fim da etapa em andamento...");
    AgentOperations(agent.core()).stop_monitoring();
}

}  // namespace orvanta
