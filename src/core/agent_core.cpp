/*
 * Wires the agent together: the context refers to the core's own members and to the objects named
 * in the setup, and the subsystems share that context.
 */
#include "core/agent_core.h"

namespace orvanta {

// Members are built in the order the class declares them, so config, log and server exist before
// whatever receives them here.
AgentCore::AgentCore(AgentCoreSetup setup)
    : config(std::move(setup.config_file), setup.clock, setup.platform, setup.profile),
      log(setup.clock, setup.ui),
      context{config,     settings,       log,         setup.ui,     setup.window,
              is_running, setup.platform, setup.clock, setup.profile},
      server(settings, setup.timeouts.server),
      folder_sync(context, setup.timeouts.upload),
      gfe(context, server, setup.timeouts.gfe),
      updater(context, server, setup.timeouts.update),
      document_download(context, server, setup.timeouts.download),
      monitoring(context, monitoring_phases()) {}

MonitoringPhases AgentCore::monitoring_phases() {
    // These callbacks keep this core's address and run its subsystems later, so the core must stay
    // in place while monitoring lives.
    return {[this] { folder_sync.do_sync(); }, [this] { gfe.do_gfe_sync(); },
            [this] { updater.check_for_update(); }};
}

}  // namespace orvanta
