#include "gfe/network_share.h"

#include <vector>

#include "config/settings.h"
#include "context/agent_context.h"
#include "log/log.h"
#include "platform/platform.h"
#include "text/trim.h"

namespace orvanta {

namespace {

std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " segundos";
    return std::to_string(limit.count()) + " ms";
}

// The failure text of a `net use` run that did not end by itself. It never quotes the command
// line, which carries the network password.
std::string net_use_failure(const ProcessOutcome& outcome, std::chrono::milliseconds limit) {
    if (outcome.kind == ProcessOutcome::Kind::TimedOut) {
        return "'net use' nao terminou em " + duration_text(limit) + " e foi encerrado";
    }
    std::string text = "nao foi possivel executar 'net'";
    if (!outcome.error.empty()) text += ": " + outcome.error;
    return text;
}

}  // namespace

std::optional<std::string> network_share_of(std::string_view folder) {
    if (folder.substr(0, 2) != "\\\\") return std::nullopt;
    // Pieces between backslashes: two empty ones before and between the leading pair, then the
    // server and the share. Deeper folders are not part of the share.
    const std::string_view rest = folder.substr(2);
    const std::size_t server_end = rest.find('\\');
    if (server_end == std::string_view::npos) return std::nullopt;
    const std::string_view server = rest.substr(0, server_end);
    std::string_view share = rest.substr(server_end + 1);
    share = share.substr(0, share.find('\\'));
    std::string out = "\\\\";
    out += server;
    out += '\\';
    out += share;
    return out;
}

NetworkShare::NetworkShare(AgentContext& ctx, std::chrono::milliseconds net_use_limit)
    : ctx_(ctx), net_use_limit_(net_use_limit) {}

bool NetworkShare::_map_network_drive_if_needed() {
    const std::string usuario = trim(ctx_.settings.gfe_usuario_rede_var.get());
    // The network password goes to `net` exactly as typed.
    const std::string senha = ctx_.settings.gfe_senha_rede_var.get();
    const std::string pasta = trim(ctx_.settings.gfe_pasta_var.get());
    if (usuario.empty() || senha.empty()) return true;

    if (!ctx_.platform.is_windows()) {
        ctx_.log.log(
            "Aviso: usuario/senha de rede configurados, mas isso so e aplicado automaticamente no Windows.");
        return true;
    }

    const std::optional<std::string> share = network_share_of(pasta);
    if (!share) return true;

    // An argument list, never a command line through a shell: the password reaches `net` as one
    // argument whatever spaces, quotes or backslashes it holds.
    const ProcessOutcome outcome =
        ctx_.platform.run_program("net", {"use", *share, senha, "/user:" + usuario}, net_use_limit_);
    if (outcome.kind == ProcessOutcome::Kind::Exited) {
        if (outcome.exit_code != 0) {
            ctx_.log.log("Aviso: 'net use' retornou erro (" + std::to_string(outcome.exit_code) +
                         "), tentando gravar mesmo assim.");
        }
        return true;
    }
    ctx_.log.log("Erro ao mapear unidade de rede: " + net_use_failure(outcome, net_use_limit_));
    return false;
}

}  // namespace orvanta
