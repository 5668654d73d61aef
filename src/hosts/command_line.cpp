/*
 * Turns the program's arguments into a CommandLine in one left-to-right pass, or into a Portuguese
 * error text at the first argument that cannot be accepted. Two tables drive it: one maps flags to
 * host modes, the other maps --once words to operations and also serves the reverse lookup.
 * --workdir and --csv are tried first, and whatever remains must be a mode flag. The rule that
 * ties --csv to --report is tested after the pass, since either may come first.
 */
#include "hosts/command_line.h"

#include <array>
#include <utility>

#include "report/month_report.h"

namespace orvanta {

namespace {

struct ModeFlag {
    std::string_view flag;
    HostMode mode;
};

// Flags are matched by their exact text, so a shortened "--head" or a different case is an unknown
// option.
constexpr std::array kModeFlags{
    ModeFlag{"--headless", HostMode::Headless},
    ModeFlag{"--once", HostMode::Once},
    ModeFlag{"--version", HostMode::Version},
    ModeFlag{"--help", HostMode::Help},
    ModeFlag{"-h", HostMode::Help},
    ModeFlag{"--service", HostMode::Service},
    ModeFlag{"--install-service", HostMode::InstallService},
    ModeFlag{"--uninstall-service", HostMode::UninstallService},
    ModeFlag{"--close-running", HostMode::CloseRunning},
    ModeFlag{"--report", HostMode::Report},
};

// The length is written out: a fifth row does not compile until it is raised. A length larger than
// the rows would add an entry with an empty name, which "--once=" would then match.
constexpr std::array<std::pair<std::string_view, OnceOperation>, 4> kOperations{{
    {"upload", OnceOperation::Upload},
    {"download", OnceOperation::Download},
    {"gfe", OnceOperation::Gfe},
    {"update", OnceOperation::Update},
}};

ParsedCommandLine failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

}  // namespace

std::string_view once_operation_name(OnceOperation operation) {
    for (const auto& [name, op] : kOperations) {
        if (op == operation) return name;
    }
    // Only a value with no row in the table gets here.
    return "";
}

ParsedCommandLine parse_command_line(std::span<const std::string> arguments) {
    CommandLine command;
    std::string_view mode_flag;  // the mode flag already seen, for the conflict message

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        // "--flag=value" is split here so both spellings share one path below.
        std::optional<std::string_view> inline_value;
        // Only the first '=' splits, so "--workdir=C:\a=b" gives the flag "--workdir" and the
        // value "C:\a=b". An argument without the leading "--", such as "-h=1", stays whole and
        // ends as an unknown option.
        if (const auto eq = argument.find('='); argument.starts_with("--") && eq != std::string_view::npos) {
            inline_value = argument.substr(eq + 1);
            argument = argument.substr(0, eq);
        }
        // Taking the next argument moves the loop's own index, so the loop does not read the value
        // again as a flag. A second call for the same flag would swallow one more argument. The
        // value is taken whatever it looks like: "--workdir --headless" names a folder called
        // "--headless".
        const auto take_value = [&]() -> std::optional<std::string_view> {
            if (inline_value) return inline_value;
            if (i + 1 < arguments.size()) return std::string_view(arguments[++i]);
            return std::nullopt;
        };

        if (argument == "--workdir") {
            if (command.workdir) return failure("--workdir informado mais de uma vez");
            const auto dir = take_value();
            // An empty value, as in "--workdir=", is refused like a missing one.
            if (!dir || dir->empty()) return failure("--workdir exige uma pasta");
            command.workdir = std::string(*dir);
            continue;
        }

        if (argument == "--csv") {
            if (command.csv_file) return failure("--csv informado mais de uma vez");
            const auto file = take_value();
            if (!file || file->empty()) return failure("--csv exige um arquivo");
            command.csv_file = std::string(*file);
            continue;
        }

        const ModeFlag* mode = nullptr;
        for (const ModeFlag& candidate : kModeFlags) {
            if (candidate.flag == argument) mode = &candidate;
        }
        // No value has been taken yet, so i still points at the argument as typed, and the message
        // shows it with its "=value" part.
        if (!mode) return failure("opcao desconhecida: " + std::string(arguments[i]));
        // Any second mode flag is refused, even the same one repeated or "-h" after "--help",
        // because the test asks only whether one was seen.
        if (!mode_flag.empty())
            return failure("as opcoes " + std::string(mode_flag) + " e " + std::string(argument) +
                           " nao podem ser usadas juntas");
        mode_flag = mode->flag;
        command.mode = mode->mode;

        if (mode->mode == HostMode::Once) {
            const auto name = take_value();
            // Only a missing name fails here; an empty one goes on to the table and is reported as
            // an unknown operation.
            if (!name) return failure("--once exige uma operacao: upload, download, gfe ou update");
            bool known = false;
            for (const auto& [op_name, op] : kOperations) {
                if (op_name == *name) {
                    command.operation = op;
                    known = true;
                }
            }
            if (!known)
                return failure("operacao desconhecida para --once: " + std::string(*name) +
                               " (use upload, download, gfe ou update)");
        } else if (mode->mode == HostMode::Report) {
            const auto month = take_value();
            if (!month) return failure("--report exige um mes no formato AAAA-MM");
            const std::optional<std::string> parsed = parse_report_month(*month);
            if (!parsed)
                return failure("mes invalido para --report: " + std::string(*month) + " (use AAAA-MM)");
            // Keeps what parse_report_month returned, not the text as typed.
            command.report_month = *parsed;
        } else if (inline_value) {
            // Catches only the "=" spelling. With "--headless x" the mode is accepted, and "x"
            // then fails on the next turn as an unknown option.
            return failure("a opcao " + std::string(argument) + " nao aceita valor");
        }
    }
    // "--csv out.csv --report 2024-05" is valid, so this cannot be decided while reading --csv.
    // With no mode flag the mode is still Window, and --csv alone fails here too.
    if (command.csv_file && command.mode != HostMode::Report)
        return failure("--csv so vale junto com --report");
    return {command, {}};
}

// The program name goes only into the usage line. The flags and operations are written out by
// hand, so a change to kModeFlags or kOperations has to be repeated in this text.
std::string help_text(std::string_view program) {
    const std::string name(program);
    return "Uso: " + name +
           " [opcoes]\n"
           "\n"
           "Sem opcoes, abre a janela do agente.\n"
           "\n"
           "Opcoes:\n"
           "  --workdir PASTA        usa PASTA como pasta de trabalho (configuracao, banco e logs);\n"
           "                         vale para todos os modos, inclusive a janela\n"
           "  --headless             executa o monitoramento sem janela ate receber um pedido de\n"
           "                         parada (Ctrl+C, SIGTERM ou parada do servico)\n"
           "  --once OPERACAO        executa uma unica operacao com a configuracao salva e termina;\n"
           "                         OPERACAO e upload, download, gfe ou update\n"
           "                         saida 0: sem falhas; 1: houve falha; 2: configuracao inutilizavel\n"
           "  --report AAAA-MM       mostra o relatorio de fechamento do mes: por CNPJ emitente, tipo,\n"
           "                         modelo e serie, a quantidade de documentos enviados, o primeiro\n"
           "                         e o ultimo numero, os numeros faltantes e as chaves enviadas\n"
           "                         por mais de um arquivo\n"
           "  --csv ARQUIVO          com --report, grava o relatorio em ARQUIVO (CSV com \";\")\n"
           "                         em vez de mostra-lo\n"
           "  --version              mostra a versao e termina\n"
           "  --help, -h             mostra esta ajuda e termina\n"
           "  --close-running        pede ao agente em execucao na pasta de trabalho que feche,\n"
           "                         como o botao Sair, e espera ate 30 s que ele termine\n"
           "                         saida 0: nenhum agente ou agente encerrado; 1: continua aberto\n"
           "\n"
           "Somente no Windows:\n"
           "  --service              executa como servico do Windows (usado pelo proprio servico)\n"
           "  --install-service      registra o servico \"OrvantaSync\" com inicio automatico,\n"
           "                         na pasta de --workdir (ou na pasta atual)\n"
           "  --uninstall-service    remove o servico \"OrvantaSync\"\n"
           "\n"
           "Os modos --headless, --once e --report gravam o log em logs/orvanta-AAAA-MM-DD.log na pasta de\n"
           "trabalho. Um unico agente por pasta de trabalho: um segundo agente na mesma pasta\n"
           "termina com a saida 3.\n";
}

}  // namespace orvanta
