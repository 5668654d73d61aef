#include "gfe/gfe_delivery.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "config/settings.h"
#include "context/agent_context.h"
#include "core/cancellation.h"
#include "gfe/cte_content.h"
#include "gfe/cte_file_name.h"
#include "gfe/pending_answer.h"
#include "log/log.h"
#include "platform/platform.h"
#include "platform/stale_files.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "server/http_client.h"
#include "server/json_reply.h"
#include "server/server_access.h"
#include "text/ascii.h"
#include "text/trim.h"

namespace orvanta {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kPendingPath = "/api/gfe/pendentes?limit=50";
constexpr const char* kConfirmPath = "/api/gfe/confirmar";
constexpr const char* kNoReason = "motivo nao informado pelo servidor";

// What an error status of the list request says: the body's `error` when the body is a JSON
// object that has one, the status line's reason phrase otherwise.
std::string list_failure_reason(const HttpError& e) {
    try {
        if (auto error = answer_error(parse_json_reply(e.body()))) return *error;
    } catch (const std::exception&) {
    }
    return e.reason().empty() ? kNoReason : e.reason();
}

// Whether a file name is a temporary of the platform's atomic replace of a CT-e: "." + a name
// ending in ".xml" + "." + six letters or digits (POSIX), or + ".{process}.{thread}.tmp"
// (Windows). Only CT-e names are taken: the folder is the ERP's and may hold anything else.
bool is_replace_temporary(std::string_view name) {
    if (!name.starts_with('.')) return false;
    std::string_view stem;
    if (name.ends_with(".tmp")) {
        // ".{name}.{digits}.{digits}.tmp"
        std::string_view rest = name.substr(0, name.size() - 4);
        for (int part = 0; part < 2; ++part) {
            const auto dot = rest.rfind('.');
            if (dot == std::string_view::npos || !all_ascii_digits(rest.substr(dot + 1))) return false;
            rest = rest.substr(0, dot);
        }
        stem = rest;
    } else {
        if (name.size() < 8 || name[name.size() - 7] != '.') return false;
        for (char c : name.substr(name.size() - 6)) {
            if (!is_ascii_alnum(c)) return false;
        }
        stem = name.substr(0, name.size() - 7);
    }
    return stem.size() > 5 && iequals_ascii(stem.substr(stem.size() - 4), ".xml");
}

// Why the platform could not put the file in place: what the folder shows when it says more than
// the system's error (a folder or a read-only file in the way), otherwise that error.
std::string write_failure(const fs::path& target, const std::error_code& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!ec && fs::is_directory(status)) return "ja existe uma pasta com esse nome";
    if (!ec && fs::exists(status) &&
        (status.permissions() &
         (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) == fs::perms::none) {
        return "o arquivo existente e somente leitura";
    }
    return "nao foi possivel criar ou substituir o arquivo na pasta de destino (" + system_error_text(error) +
           ")";
}

// Whether a name in the folder already holds something other than these bytes: another CT-e
// the ERP has not imported yet, a folder, anything unreadable. The same bytes are this document
// written by an earlier round whose confirmation did not go through, and may be written again.
bool taken_by_another(const fs::path& target, std::string_view bytes) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec || status.type() != fs::file_type::regular) return true;
    std::ifstream in(target, std::ios::binary);
    if (!in) return true;
    std::string held(bytes.size() + 1, '\0');
    in.read(held.data(), static_cast<std::streamsize>(held.size()));
    if (in.bad()) return true;
    held.resize(static_cast<std::size_t>(in.gcount()));
    return held != bytes;
}

// Enough names for any list the service sends (at most 50 documents a round).
constexpr int kMostNameAttempts = 100;

}  // namespace

GfeDelivery::GfeDelivery(AgentContext& ctx, const ServerAccess& server, GfeTimeouts timeouts)
    : ctx_(ctx), server_(server), share_(ctx, timeouts.net_use) {}

OperationResult GfeDelivery::do_gfe_sync(std::stop_token stop) {
    CounterFlushAtEnd flush_counters(ctx_.config);
    OperationResult result;
    if (!ctx_.settings.gfe_ativo_var.get()) {
        result.completed = true;
        return result;
    }

    const std::string pasta = trim(ctx_.settings.gfe_pasta_var.get());
    if (pasta.empty()) {
        ctx_.log.log("GFE: pasta de destino nao configurada. Pulando.");
        return OperationResult::run_failed();
    }
    if (!share_._map_network_drive_if_needed()) {
        ctx_.log.log("GFE: nao foi possivel autenticar o acesso de rede. Pulando esta rodada.");
        return OperationResult::run_failed();
    }

    const fs::path folder = path_from_utf8(pasta);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        ctx_.log.log("GFE: nao consegui acessar/criar a pasta de destino '" + pasta +
                     "': " + system_error_text(ec));
        return OperationResult::run_failed();
    }
    // Rounds never overlap (the runtime runs one at a time), so a temporary older than this one is a killed
    // round's.
    if (const std::size_t removed =
            remove_stale_files(folder, false, is_replace_temporary, fs::file_time_type::clock::now())) {
        ctx_.log.log("GFE: " + std::to_string(removed) +
                     " arquivo(s) temporario(s) de rodadas interrompidas removido(s).");
    }

    std::optional<json> answer;
    try {
        answer = fetch_pending(stop);
    } catch (const StopRequested&) {
        ctx_.log.log("GFE: rodada interrompida, o agente esta encerrando. 0 CT-e entregues e confirmados.");
        return OperationResult::run_stopped();
    }
    if (!answer) return OperationResult::run_failed();
    if (!answer->is_object()) throw std::runtime_error("resposta de pendentes do GFE nao e um objeto JSON");
    if (!answer_is_true(*answer, "success")) {
        ctx_.log.log("GFE: servidor retornou erro: " + answer_error(*answer).value_or(kNoReason));
        return OperationResult::run_failed();
    }

    const auto found = answer->find("pendentes");
    const json pendentes = (found == answer->end() || found->is_null()) ? json::array() : *found;
    check_pending_shape(pendentes);
    if (pendentes.empty()) {
        ctx_.log.log("GFE: nenhum CT-e pendente de entrega.");
        result.completed = true;
        return result;
    }

    RoundNames written;
    for (const json& item : pendentes) {
        try {
            stop_point(stop);
            result.count(deliver(item, folder, pasta, written, stop));
        } catch (const StopRequested&) {
            ctx_.log.log("GFE: rodada interrompida, o agente esta encerrando. " +
                         std::to_string(result.done) + " CT-e entregues e confirmados.");
            result.stopped = true;
            return result;
        }
    }
    ctx_.log.log("GFE: rodada concluida. " + std::to_string(result.done) + " de " +
                 std::to_string(pendentes.size()) + " CT-e entregues e confirmados.");
    result.completed = true;
    return result;
}

std::optional<json> GfeDelivery::fetch_pending(const std::stop_token& stop) {
    try {
        return server_._gfe_request(kPendingPath, "GET", std::nullopt, stop);
    } catch (const HttpError& e) {
        ctx_.log.log("GFE: falha ao consultar pendentes (" + std::to_string(e.status()) +
                     "): " + list_failure_reason(e));
    } catch (const std::exception& e) {
        ctx_.log.log(std::string("GFE: erro de conexao ao consultar pendentes: ") + e.what());
    }
    return std::nullopt;
}

ItemOutcome GfeDelivery::deliver(const json& item, const fs::path& folder, const std::string& pasta,
                                 RoundNames& written, const std::stop_token& stop) {
    const std::string chave = pending_text(item, "chave_acesso");
    const std::string conteudo = pending_text(item, "xml_base64");
    if (chave.empty() || conteudo.empty()) return ItemOutcome::Skipped;
    const std::string arquivo = cte_file_name(pending_text(item, "nome_arquivo"), chave);

    // Decoded whole before anything touches the folder, then written under a temporary name and
    // renamed over the final one: the ERP imports every ".xml" that appears there, so it must
    // never see half a document, and a failed write leaves no broken one behind.
    // A document is confirmed only once it is on disk under a name of its own: two CT-e the
    // service names alike, or a name still holding a document the ERP has not taken yet, would
    // otherwise leave one file for several confirmed documents.
    std::string erro;
    std::string nome = arquivo;
    if (std::optional<std::string> bytes = decode_cte_content(conteudo, &erro)) {
        if (std::optional<std::string> why = unusable_file_name(arquivo)) {
            erro = *why;
        } else if (std::optional<std::string> free = free_name(folder, arquivo, chave, *bytes, written)) {
            nome = *free;
            const fs::path target = folder / path_from_utf8(nome);
            std::error_code error;
            if (ctx_.platform.atomic_replace(target, *bytes, &error)) {
                written[ascii_lowercase(nome)] = chave;
            } else {
                erro = write_failure(target, error);
            }
        } else {
            erro = "o nome e todas as alternativas com a chave ja estao em uso na pasta";
        }
    }
    if (!erro.empty()) {
        ctx_.log.log("GFE: erro ao gravar " + nome + ": " + erro);
        return ItemOutcome::Failed;
    }
    return confirm(chave, nome, arquivo, pasta, stop) ? ItemOutcome::Done : ItemOutcome::Failed;
}

std::optional<std::string> GfeDelivery::free_name(const fs::path& folder, const std::string& arquivo,
                                                  const std::string& chave, std::string_view bytes,
                                                  const RoundNames& written) const {
    for (int attempt = 0; attempt <= kMostNameAttempts; ++attempt) {
        const std::string candidate =
            attempt == 0 ? arquivo : distinct_cte_file_name(arquivo, chave, attempt);
        if (attempt > 0 && unusable_file_name(candidate)) continue;
        if (const auto used = written.find(ascii_lowercase(candidate)); used != written.end()) {
            // The same key listed twice writes the same document again; any other key needs a
            // name of its own.
            if (used->second == chave) return candidate;
            continue;
        }
        if (!taken_by_another(folder / path_from_utf8(candidate), bytes)) return candidate;
    }
    return std::nullopt;
}

bool GfeDelivery::confirm(const std::string& chave, const std::string& nome, const std::string& arquivo,
                          const std::string& pasta, const std::stop_token& stop) {
    const std::string falha = "GFE: gravado localmente mas falha ao confirmar no servidor (" + nome + "): ";
    try {
        const json answer = server_._gfe_request(kConfirmPath, "POST", json{{"chave_acesso", chave}}, stop);
        if (answer_is_true(answer, "success")) {
            const std::string renamed =
                nome == arquivo ? std::string() : " (o nome " + arquivo + " ja estava em uso por outro CT-e)";
            ctx_.log.log("GFE: " + nome + " entregue em '" + pasta + "'" + renamed + ".");
            return true;
        }
        ctx_.log.log(falha + answer_error(answer).value_or(kNoReason));
    } catch (const std::exception& e) {
        ctx_.log.log(falha + e.what());
    }
    return false;
}

}  // namespace orvanta
