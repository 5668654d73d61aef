#pragma once

#include <filesystem>
#include <memory>

#include "config/config_store.h"
#include "config/settings.h"
#include "context/agent_context.h"
#include "log/log.h"

namespace orvanta {

class AgentEvents;
class Clock;
class DocumentDownload;
class FolderSync;
class GfeDelivery;
class MonthClose;
class Platform;
class ProxyChoice;
class ServerAccess;
class UiPoster;
class Updater;
struct AgentTimeouts;
struct BuildProfile;

// What the core is built from: the host's side (where log lines go, who hears the events) and
// the system side.
struct AgentCoreSetup {
    std::filesystem::path config_file = CONFIG_FILE;
    Platform& platform;
    const Clock& clock;
    UiPoster& ui;
    AgentEvents& events;
    const BuildProfile& profile;
};

// The agent without its host: configuration, live settings, log, the context that joins them,
// and one instance of each subsystem. Every host, the tests and the benchmarks build one of
// these; a new subsystem joins here and nowhere else. Nothing in it starts a thread or decides
// when anything runs: the AgentRuntime does (monitoring mode included). Toolkit-free.
//
// The subsystems are reached through accessors and held behind pointers, so that code which
// needs the core does not compile every subsystem's header; whoever calls one includes its own.
class AgentCore {
public:
    // With the product's waits, or with the given ones (tests pass short ones).
    explicit AgentCore(AgentCoreSetup setup);
    AgentCore(AgentCoreSetup setup, const AgentTimeouts& timeouts);
    ~AgentCore();

    AgentCore(const AgentCore&) = delete;
    AgentCore& operator=(const AgentCore&) = delete;

    ConfigStore config;
    Settings settings;
    Log log;
    AgentContext context;

    ServerAccess& server() { return *server_; }
    FolderSync& folder_sync() { return *folder_sync_; }
    GfeDelivery& gfe() { return *gfe_; }
    Updater& updater() { return *updater_; }
    DocumentDownload& document_download() { return *document_download_; }
    MonthClose& month_close() { return *month_close_; }

private:
    std::unique_ptr<ProxyChoice> proxy_;
    std::unique_ptr<ServerAccess> server_;
    std::unique_ptr<FolderSync> folder_sync_;
    std::unique_ptr<GfeDelivery> gfe_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<DocumentDownload> document_download_;
    std::unique_ptr<MonthClose> month_close_;
};

}  // namespace orvanta
