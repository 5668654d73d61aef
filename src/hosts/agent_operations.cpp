#include "hosts/agent_operations.h"

#include <exception>
#include <string>

#include "core/agent_core.h"

namespace orvanta {

std::string_view AgentOperations::display_name(OnceOperation operation) {
    switch (operation) {
        case OnceOperation::Upload:
            return "upload";
        case OnceOperation::Download:
            return "download";
        case OnceOperation::Gfe:
            return "entrega GFE";
        case OnceOperation::Update:
            return "verificacao de atualizacao";
    }
    return "operacao";
}

bool AgentOperations::run(OnceOperation operation) {
    try {
        switch (operation) {
            case OnceOperation::Upload:
                return core_.folder_sync.do_sync();
            case OnceOperation::Download:
                return core_.document_download.do_download_notas();
            case OnceOperation::Gfe:
                return core_.gfe.do_gfe_sync();
            case OnceOperation::Update:
                return core_.updater.check_for_update();
        }
    } catch (const std::exception& e) {
        core_.log.log("Erro critico em " + std::string(display_name(operation)) + ": " + e.what());
    } catch (...) {
        core_.log.log("Erro critico em " + std::string(display_name(operation)) + ": falha desconhecida");
    }
    return false;
}

void AgentOperations::run_monitoring(const std::atomic<bool>& stopped) {
    core_.is_running = true;
    // The stopper sets its flag before clearing is_running: one of the two orders is seen here.
    if (stopped) core_.is_running = false;
    core_.monitoring.run_loop();
}

void AgentOperations::stop_monitoring() {
    core_.is_running = false;
}

}  // namespace orvanta
