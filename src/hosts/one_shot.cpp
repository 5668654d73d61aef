/*
 * Runs one operation against the saved configuration and turns how it ended into an exit code.
 * run_once loads the configuration, has unusable_configuration check the settings that operation
 * depends on, and only then hands it to the agent's runtime. The check reads what load brought in,
 * so the order matters, and both early exits return before anything has run.
 */
#include "hosts/one_shot.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "hosts/agent_operations.h"
#include "hosts/host_agent.h"
#include "platform/utf8_path.h"
#include "text/trim.h"

namespace orvanta {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a path that cannot be examined count as no folder instead of
// throwing.
bool is_folder(const std::string& text) {
    std::error_code ec;
    return !text.empty() && fs::is_directory(path_from_utf8(text), ec);
}

}  // namespace

std::string unusable_configuration(HostAgent& agent, OnceOperation operation) {
    const Settings& settings = agent.core().settings;
    switch (operation) {
        // Only here must the folder exist already; Download and Gfe accept any path that is not
        // empty after trimming.
        case OnceOperation::Upload: {
            const std::string pasta = trim(settings.watch_folder_var.get());
            if (!is_folder(pasta)) return "a pasta monitorada '" + pasta + "' nao existe";
            if (trim(settings.api_url_var.get()).empty()) return "o endereco do servico nao esta configurado";
            return {};
        }
        case OnceOperation::Download:
            if (trim(settings.download_folder_var.get()).empty())
                return "a pasta de download nao esta configurada";
            return {};
        case OnceOperation::Gfe:
            if (!settings.gfe_ativo_var.get()) return "a entrega GFE esta desativada na configuracao";
            if (trim(settings.gfe_pasta_var.get()).empty())
                return "a pasta de destino do GFE nao esta configurada";
            return {};
        case OnceOperation::Update:
            return {};
    }
    // Every case above returns, so only a value outside them gets here, and it counts as usable.
    return {};
}

int run_once(HostAgent& agent, OnceOperation operation) {
    // load writes its own line on standard error, so none is added here.
    if (!agent.load()) return kOnceUnusableConfig;
    if (const std::string reason = unusable_configuration(agent, operation); !reason.empty()) {
        std::fprintf(stderr, "OrvantaSync: configuracao inutilizavel para --once %s: %s\n",
                     std::string(once_operation_name(operation)).c_str(), reason.c_str());
        return kOnceUnusableConfig;
    }
    // The operation's own lines say what went wrong, and its result counts it; a failure that
    // escaped it has its "Erro critico" line from the runtime.
    const RunResult run = agent.runtime().run_now(runtime_operation(operation));
    // Refused only when a stop came first: nothing else runs beside a one-shot run.
    if (run.outcome == RunOutcome::Stopped || run.outcome == RunOutcome::Refused) {
        agent.core().log.log("Interrompido pelo usuario");
        return kOnceInterrupted;
    }
    // A run that completed but counted a failure still exits with kOnceFailed.
    return run.outcome == RunOutcome::Completed && run.result.succeeded() ? kOnceSucceeded : kOnceFailed;
}

}  // namespace orvanta
