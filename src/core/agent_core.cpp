#include "core/agent_core.h"

namespace orvanta {

AgentCore::AgentCore(AgentCoreSetup setup)
    : config(std::move(setup.config_file), setup.clock, setup.platform, setup.profile),
      log(setup.clock, setup.ui),
      context{config,     settings,       log,         setup.ui,     setup.window,
              is_running, setup.platform, setup.clock, setup.profile},
      server(settings, setup.timeouts.server),
      folder_sync(context, setup.timeouts.upload),
      gfe(context, server, setup.timeouts.gfe),
      monitoring(context, monitoring_phases()) {}

MonitoringPhases AgentCore::monitoring_phases() {
    MonitoringPhases phases;
    phases.sync = [this] { folder_sync.do_sync(); };
    phases.gfe = [this] { gfe.do_gfe_sync(); };
    // The update check (check_for_update) joins here with its subsystem; until then that phase
    // is passed over.
    return phases;
}

}  // namespace orvanta
