/*
 * Pins which log messages is_failure_line counts as failures. Each row pairs a message with the
 * expected answer, and one parameterised test compares them. The rows that expect false matter as
 * much as the others: several contain "erro" in a file name, a counter or a warning, so a plain
 * search for the word would fail them.
 */
#include "hosts/failure_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

struct LineCase {
    const char* name;
    // The bare message, with no time stamp or line feed, but with the leading blanks and arrow
    // where the operation writes them.
    const char* message;
    // "servidor retornou erro" is a failure in the update row, while "retornou erro" after
    // "Aviso:" is not: the warning prefix decides.
    bool failure;
};

class FailureLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(FailureLines, TellFailuresFromTheRest) {
    // The message is printed on a mismatch, since true against false would say little.
    EXPECT_EQ(is_failure_line(GetParam().message), GetParam().failure) << GetParam().message;
}

// Lines as the agent's operations write them.
const LineCase kLines[] = {
    {"UploadRefusedByTheService", "  -> Falha de API (401) para nota.xml: Credenciais invalidas", true},
    {"UploadNetworkError", "  -> Erro de rede/leitura para nota.xml: falha de conexao", true},
    {"DatabaseError", "Erro no banco de sincronizacao 'sync_state.db': disco cheio. Varredura interrompida.",
     true},
    {"MissingWatchFolder", "Erro: Pasta local '/x' nao encontrada.", true},
    {"DownloadLogin", "Download: erro de autenticacao: Credenciais invalidas", true},
    {"DownloadOneDocument", "Download: falha ao baixar K1: tempo esgotado", true},
    {"DownloadFolder", "Download: nao consegui acessar/criar a pasta de download '/x': negado", true},
    {"GfeShare", "GFE: nao foi possivel autenticar o acesso de rede. Pulando esta rodada.", true},
    {"GfeConfirm", "GFE: gravado localmente mas falha ao confirmar no servidor (a.xml): recusado", true},
    {"UpdateServer", "Atualizacao: servidor retornou erro: indisponivel", true},
    {"EscapedFailure", "Erro critico em upload: resposta invalida", true},
    // Not failures.
    {"ScanSummary", "Varredura finalizada. Escaneados: 3 | Enviados: 3", false},
    {"DownloadSummaryCountsErrorsInAWordOfItsOwn", "Download concluido. Baixados novos: 2 | Erros: 0", false},
    {"Warning", "Aviso: 'net use' retornou erro (2)", false},
    {"DownloadWarning", "Download: Aviso: lista de filiais com erro", false},
    {"Progress", "Analisando: erros_2024.xml...", false},
    {"FileNamedLikeAFailure", "Analisando: erro.xml...", false},
    {"NothingPending", "GFE: nenhum CT-e pendente de entrega.", false},
    {"UpToDate", "Atualizacao: ja estou na versao mais recente (v1.2.0).", false},
    {"NoCnpj", "  -> CNPJ nao encontrado em lixo.xml, pulando.", false},
};

// Row names end up in the test names, so two rows may not share one.
INSTANTIATE_TEST_SUITE_P(Lines, FailureLines, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
