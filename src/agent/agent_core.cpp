/*
 * Builds the configuration, settings, log and shared context first, then the subsystems that work
 * through them. Members are initialised in the order the header declares them, so that order must
 * keep the context ahead of its users, and the proxy choice ahead of the server access that takes
 * its pointer. Destruction runs in reverse, so subsystems go before what they refer to.
 */
#include "agent/agent_core.h"

#include "agent/agent_timeouts.h"
#include "download/document_download.h"
#include "gfe/gfe_delivery.h"
#include "platform/platform.h"
#include "platform/system_proxy.h"
#include "report/month_close.h"
#include "server/proxy_choice.h"

namespace orvanta {

// The default waits are a temporary that ends with this delegation, so a subsystem must copy any
// it keeps.
AgentCore::AgentCore(AgentCoreSetup setup) : AgentCore(std::move(setup), AgentTimeouts{}) {}

AgentCore::AgentCore(AgentCoreSetup setup, const AgentTimeouts& timeouts)
    : config(std::move(setup.config_file), setup.clock, setup.platform, setup.profile),
      log(setup.clock, setup.ui),
      context{config, settings, log, setup.events, setup.platform, setup.clock, setup.profile},
      proxy_(std::make_unique<ProxyChoice>(
          [this] {
              // Reads the configuration at each call, not once at construction.
              return ProxyConfig{config.text(keys::PROXY), config.text(keys::PROXY_USUARIO),
                                 config.text(keys::PROXY_SENHA),
                                 config.password_unreadable(keys::PROXY_SENHA)};
          },
          make_native_system_proxy(), log, setup.platform.is_windows())),
      server_(std::make_unique<ServerAccess>(settings, timeouts.server, proxy_.get())),
      folder_sync_(std::make_unique<FolderSync>(context, timeouts.upload)),
      gfe_(std::make_unique<GfeDelivery>(context, *server_, timeouts.gfe)),
      updater_(std::make_unique<Updater>(context, *server_, timeouts.update)),
      document_download_(std::make_unique<DocumentDownload>(context, *server_, timeouts.download)),
      month_close_(std::make_unique<MonthClose>(context)) {
    // The context comes before the choice it points to; no subsystem sends anything before
    // the core is built.
    context.proxy = proxy_.get();
}

// Defined here, where every subsystem is a complete type.
AgentCore::~AgentCore() = default;

}  // namespace orvanta
