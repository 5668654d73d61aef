#pragma once

#include <atomic>
#include <filesystem>

#include "config/config_store.h"
#include "config/settings.h"
#include "core/agent_context.h"
#include "download/document_download.h"
#include "gfe/gfe_delivery.h"
#include "log/log.h"
#include "monitoring/monitoring_loop.h"
#include "server/server_access.h"
#include "update/updater.h"
#include "upload/folder_sync.h"

namespace orvanta {

class Clock;
class Platform;
class UiPoster;
class WindowPort;
struct BuildProfile;

// The waits of every subsystem. The product values are the defaults; tests pass short ones.
struct AgentTimeouts {
    HttpTimeouts upload = FolderSync::kUploadTimeouts;
    ServerTimeouts server{};
    GfeTimeouts gfe{};
    UpdateLimits update{};
    HttpTimeouts download = DocumentDownload::kTimeouts;
};

// What the core is built from: the window side (poster and port) and the system side.
struct AgentCoreSetup {
    std::filesystem::path config_file = CONFIG_FILE;
    Platform& platform;
    const Clock& clock;
    UiPoster& ui;
    WindowPort& window;
    const BuildProfile& profile;
    AgentTimeouts timeouts{};
};

// The agent without its window: configuration, live settings, log, run flag, the context that
// joins them, and one instance of each subsystem. The window, the tests and the benchmarks all
// build one of these; a new subsystem joins here and nowhere else. Toolkit-free.
class AgentCore {
public:
    explicit AgentCore(AgentCoreSetup setup);

    AgentCore(const AgentCore&) = delete;
    AgentCore& operator=(const AgentCore&) = delete;

    ConfigStore config;
    Settings settings;
    Log log;
    std::atomic<bool> is_running{false};
    AgentContext context;

    ServerAccess server;
    FolderSync folder_sync;
    GfeDelivery gfe;
    Updater updater;
    DocumentDownload document_download;

    // Monitoring mode over the subsystems above; declared last, so its thread is ended before
    // anything it runs goes away.
    MonitoringLoop monitoring;

private:
    MonitoringPhases monitoring_phases();
};

}  // namespace orvanta
