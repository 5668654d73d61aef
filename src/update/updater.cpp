#include "update/updater.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "config/config_keys.h"
#include "config/config_store.h"
#include "context/agent_context.h"
#include "core/agent_events.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "server/server_access.h"
#include "text/digest.h"
#include "update/replacement_script.h"
#include "update/version.h"

namespace orvanta {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string local_time_text(const Clock& clock) {
    const std::tm t = clock.local_now();
    std::array<char, 64> text{};  // room for any int the fields could hold
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text.data();
}

// A member of the version answer; null counts as missing.
const json* member(const json& answer, const char* key) {
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return nullptr;
    return &*it;
}

// A member shown as text: a text as it is, anything else as its JSON form.
std::string text_of(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

Updater::Updater(AgentContext& ctx, const ServerAccess& server, UpdateLimits limits)
    : ctx_(ctx), server_(server), limits_(limits) {}

OperationResult Updater::check_for_update(std::stop_token stop) {
    try {
        return check(stop);
    } catch (const StopRequested&) {
        ctx_.log.log("Atualizacao: verificacao interrompida, o agente esta encerrando.");
        return OperationResult::run_stopped();
    }
}

namespace {

OperationResult check_ended() {
    OperationResult result;
    result.completed = true;
    return result;
}

}  // namespace

OperationResult Updater::check(const std::stop_token& stop) {
    json answer;
    try {
        answer = server_._gfe_request("/api/lumaro/version", "GET", std::nullopt, stop);
    } catch (const std::exception& e) {
        ctx_.log.log(
            std::string("Atualizacao: nao foi possivel verificar (offline ou servidor indisponivel): ") +
            e.what());
        return OperationResult::run_failed();
    }
    if (!answer.is_object()) throw std::runtime_error("resposta de versao que nao e um objeto JSON");

    const json* success = member(answer, "success");
    if (!success || !success->is_boolean() || !success->get<bool>()) {
        const json* error = member(answer, "error");
        ctx_.log.log("Atualizacao: servidor retornou erro: " +
                     (error ? text_of(*error) : std::string("sem motivo informado")));
        return OperationResult::run_failed();
    }

    // Every check the service answered counts as the day's check, whatever follows.
    const std::string stamp = local_time_text(ctx_.clock);
    ctx_.config.with_record(
        [&](ConfigStore::Record& record) { record[keys::ULTIMA_VERIFICACAO_UPDATE] = stamp; });
    ctx_.config.save_config_file();

    const json* version = member(answer, "version");
    const std::string versao = version ? text_of(*version) : std::string();
    if (versao.empty()) {
        ctx_.log.log("Atualizacao: nenhuma versao publicada no servidor ainda.");
        return check_ended();
    }
    if (!is_clean_version_text(versao)) {
        ctx_.log.log("Atualizacao: o servidor publicou uma versao invalida ('" + versao + "'); ignorada.");
        return check_ended();
    }
    if (!_versao_maior(versao, AGENT_VERSION)) {
        ctx_.log.log(std::string("Atualizacao: ja estou na versao mais recente (v") + AGENT_VERSION + ").");
        return check_ended();
    }

    std::optional<std::string> sha256;
    if (const json* digest = member(answer, "sha256")) {
        if (!digest->is_string()) throw std::runtime_error("resposta de versao com sha256 que nao e texto");
        sha256 = digest->get<std::string>();
    }
    ctx_.log.log("Atualizacao: nova versao disponivel (v" + versao + ", atual v" + AGENT_VERSION +
                 "). Baixando...");
    return _baixar_e_aplicar_update(sha256, versao, stop);
}

OperationResult Updater::_baixar_e_aplicar_update(const std::optional<std::string>& sha256_esperado,
                                                  const std::string& versao_remota,
                                                  const std::stop_token& stop) {
    // Checks never run beside each other (the runtime runs one at a time: start-up, button,
    // monitoring); one that finds the replacement already launched leaves it be: two scripts
    // racing to move files onto the running executable would be worse than either.
    if (replacement_launched_) return check_ended();
    const ReplacementStep step = prepare_replacement(sha256_esperado, versao_remota, stop);
    if (step == ReplacementStep::Failed) return OperationResult::run_failed();
    OperationResult result = check_ended();
    if (step == ReplacementStep::Skipped) return result;
    replacement_launched_ = true;
    // The agent is committed now: its runtime ends monitoring and asks the host to go.
    result.replacement_launched = true;
    return result;
}

Updater::ReplacementStep Updater::prepare_replacement(const std::optional<std::string>& sha256_esperado,
                                                      const std::string& versao_remota,
                                                      const std::stop_token& stop) {
    Platform& platform = ctx_.platform;
    if (platform.run_mode() == RunMode::Development) {
        ctx_.log.log(
            "Atualizacao: executando em modo de desenvolvimento - a substituicao automatica foi ignorada. "
            "Gere e publique um novo executavel empacotado para que a atualizacao funcione.");
        return ReplacementStep::Skipped;
    }

    HttpRequest request;
    request.method = "GET";
    request.url = server_._gfe_base_url() + "/api/lumaro/download";
    // Credentials go only to the service's own server, never on to wherever a redirect points.
    request.origin_headers = server_.header_credentials();
    request.max_body_bytes = limits_.max_download_bytes;
    request.stop = stop;

    const std::optional<fs::path> running = platform.executable_path();
    const fs::path folder = running ? running->parent_path() : fs::path();
    const fs::path new_executable = folder / path_from_utf8("OrvantaSync_novo_" + versao_remota + ".exe");

    std::string bytes;
    try {
        HttpClient client(HttpClient::Cookies::Off, server_.proxy());
        bytes = client.send(request, limits_.download).body;
    } catch (const std::exception& e) {
        ctx_.log.log(std::string("Atualizacao: falha ao baixar nova versao: ") + e.what());
        return ReplacementStep::Failed;
    }

    if (!sha256_esperado || !same_digest(*sha256_esperado, sha256_hex(bytes))) {
        ctx_.log.log("Atualizacao: hash do arquivo baixado nao confere - abortando por seguranca.");
        return ReplacementStep::Failed;
    }
    // An agent asked to stop does not start itself again.
    stop_point(stop);

    // Written under a temporary name and renamed when complete, so a half-written executable is
    // never there to be moved into place.
    std::string write_error;
    std::error_code error;
    if (!running) {
        write_error = "o caminho do executavel em execucao e desconhecido";
    } else if (!platform.atomic_replace(new_executable, bytes, &error)) {
        write_error =
            "nao foi possivel gravar " + path_to_utf8(new_executable) + ": " + system_error_text(error);
    }
    if (!write_error.empty()) {
        ctx_.log.log("Atualizacao: falha ao gravar novo executavel: " + write_error);
        return ReplacementStep::Failed;
    }
    // Whatever lets the running executable be run lets its replacement be run too.
    std::error_code ignored;
    const fs::perms exec_bits = fs::status(*running, ignored).permissions() &
                                (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    if (!ignored && exec_bits != fs::perms::none)
        fs::permissions(new_executable, exec_bits, fs::perm_options::add, ignored);

    ctx_.log.log("Atualizacao: v" + versao_remota + " baixada e verificada. Reiniciando para aplicar...");

    try {
        const bool windows = platform.is_windows();
        const ReplacementScript script = replacement_script(windows, new_executable, *running);
        const fs::path script_path = folder / script.file_name;
        // Built before the script is written, so a path the launch refuses leaves no script.
        const LaunchRequest launch = replacement_launch(windows, script_path, fs::current_path());
        if (!platform.atomic_replace(script_path, script.bytes, &error))
            throw std::runtime_error("nao foi possivel gravar " + path_to_utf8(script_path) + ": " +
                                     system_error_text(error));
        std::string launch_error;
        if (!platform.launch_detached(launch, &launch_error))
            throw std::runtime_error(launch_error.empty() ? "o script nao pode ser iniciado" : launch_error);
    } catch (const std::exception& e) {
        ctx_.log.log(std::string("Atualizacao: falha ao preparar a substituicao automatica: ") + e.what());
        return ReplacementStep::Failed;
    }
    return ReplacementStep::Launched;
}

}  // namespace orvanta
