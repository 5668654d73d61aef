// The download run's failures, odd answers and names from the service that could leave the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "download_fixture.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using standin::Fault;
using testing::DownloadTest;

const std::string kAlfa = "Alfa Comercio Ltda - 11111111000111";
// The service sends this name as "Beta/Servicos S.A."; the slash becomes "_" so that it stays one
// folder.
const std::string kBeta = "Beta_Servicos S.A. - 22222222000122";

// The two settings are checked in turn: first a folder of blanks, which counts as not set, then an
// empty password with the folder restored. The message list is compared whole, so neither run may
// print its usual opening lines.
TEST_F(DownloadTest, StopsBeforeAnyRequestWithoutFolderOrCredentials) {
    agent.settings.download_folder_var.set("   ");
    EXPECT_FALSE(download.do_download_notas().completed);
    agent.settings.download_folder_var.set(root().string());
    agent.settings.password_var.set("");
    EXPECT_FALSE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages(),
              (Lines{
                  "Download: 'Pasta de Download' nao configurada. Pulando.",
                  "Download: erro de autenticacao: Configure 'Usuario do Portal' e 'Senha do "
                  "Portal' acima para baixar notas.",
              }));
    EXPECT_TRUE(server.requests().empty());
    // The second run had a valid folder setting, yet the folder is not created before the
    // credentials are checked.
    EXPECT_FALSE(fs::exists(root()));
}

// Two separate reasons to stop, each tried with the other setting in order: a password the server
// does not know, then a folder that cannot be made.
TEST_F(DownloadTest, RefusedLoginAndUncreatableFolderEndTheRun) {
    agent.settings.password_var.set("errada");
    EXPECT_FALSE(download.do_download_notas().completed);
    EXPECT_EQ(
        agent.messages().back(),
        "Download: erro de autenticacao: Login falhou - verifique 'Usuario do Portal'/'Senha do Portal'.");

    agent.settings.password_var.set(testing::kDlPassword);
    // A plain file stands where the parent folder would have to be, so "notas" cannot be created
    // below it.
    testing::write_file(agent.dir / "arquivo", "nao sou pasta");
    const std::string pasta = (agent.dir / "arquivo" / "notas").string();
    // The blanks around the path are trimmed before use, as the message below quotes it without
    // them.
    agent.settings.download_folder_var.set(" " + pasta + " ");
    EXPECT_FALSE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download: nao consegui acessar/criar a pasta de download '" + pasta +
                                           "': um arquivo ocupa o lugar de uma pasta");
    // Neither run gets as far as asking for the companies.
    EXPECT_TRUE(server.requests_to("/api/empresas-lista").empty());
}

// Three ways to fail, one document each: A1 gets a 404, A2 a 500, and the connection drops for 77.
// B1 and B2 remain, hence two new files and three errors.
TEST_F(DownloadTest, FailedDownloadsCountAndOnlyNon404sAreReported) {
    server.inject("/download/A1", Fault::respond(404, "{}"));
    server.inject("/download/A2", Fault::respond(500, "{}"));
    server.inject("/download/77", Fault::drop());
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Download: erro 500 ao baixar A2"), 1);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.rfind("Download: falha ao baixar 77: ", 0) == 0; }),
        1);
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 2 | Erros: 3");
    // The 404 is counted as an error but gets no line of its own, so A1 must not be named
    // anywhere.
    for (const auto& line : lines) EXPECT_EQ(line.find("A1"), std::string::npos) << line;
    EXPECT_EQ(tree().size(), 2u);
    // The counter follows the files written, not the attempts.
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 2);
}

// The file blocks the whole company folder, so the three Alfa documents (A1, A2 and 77) each fail
// with their own line. Beta's two have another folder and still arrive.
TEST_F(DownloadTest, ATargetFolderThatCannotBeMadeCountsPerDocument) {
    testing::write_file(root() / kAlfa, "um arquivo no lugar da pasta");
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    // There is no closing quote after the company folder, because the reported path may go on with
    // the branch and type.
    const std::string prefix = "Download: falha ao criar pasta '" + (root() / kAlfa).string();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.rfind(prefix, 0) == 0 &&
                                       l.ends_with("': um arquivo ocupa o lugar de uma pasta");
                            }),
              3);
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 2 | Erros: 3");
}

// The connection breaks after a few bytes of the body. The fault holds for one request, so the
// next run gets A1 in full.
TEST_F(DownloadTest, ADownloadCutOffHalfWayLeavesNothingAndTheNextRunFetchesIt) {
    server.inject("/download/A1", Fault::drop("<nfe>A").only(1));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.rfind("Download: falha ao baixar A1: ", 0) == 0; }),
        1);
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 4 | Erros: 1");
    EXPECT_TRUE(fs::is_empty(root() / kAlfa / "Matriz" / "NFe"));

    // What a process killed while writing leaves behind is not taken for the document.
    testing::write_file(root() / kAlfa / "Matriz" / "NFe" / ".dlk1ll3d00.part", "<nfe>A");
    // The four other documents are present from the first run, so this one fetches A1 alone
    // despite the leftover beside its place.
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 1 | Erros: 0");
    EXPECT_EQ(testing::read_file(root() / kAlfa / "Matriz" / "NFe" / "A1.xml"), "<nfe>A1</nfe>");
}

// The folder comes from the document's own CNPJ when the company map knows it, and from the
// queried branch when it does not. Because a document goes to one place wherever it is listed, a
// second listing finds the file present and asks for nothing.
TEST_F(DownloadTest, ADocumentGoesUnderItsOwnMappedCnpjWhereverItIsListed) {
    // Alfa's first branch lists Beta's document and Alfa's own head office document; both are
    // filed under their own CNPJ's folders, and each is fetched once.
    server.inject("/api/documentos",
                  Fault::respond(200, R"({"data": [{"chave": "B1", "cnpj_empresa": "22222222000122"},
                                                   {"chave": "A1", "cnpj_empresa": " 11111111000111 ",
                                                    "tipo_documento": "NFe"},
                                                   {"chave": "X9", "cnpj_empresa": "99999999000199"}]})")
                      .when_query_has("filial=11111111000222"));
    // X9 is stored so that its download succeeds; the CNPJ it is filed by comes from the injected
    // listing.
    server.update_data([](standin::StandinData& d) { d.add_document({{"chave", "X9"}}, "<x9/>"); });
    ASSERT_TRUE(download.do_download_notas().completed);
    const Files files = tree();
    EXPECT_EQ(files.count(kBeta + "/Matriz/OUTROS/B1.xml"), 1u);
    // The listing gives this CNPJ with blanks around it, and they are trimmed before the lookup.
    // Otherwise A1 would count as unknown and be fetched again into the branch's folder.
    EXPECT_EQ(files.count(kAlfa + "/Matriz/NFe/A1.xml"), 1u);
    // Not in the map: the queried branch's folders.
    EXPECT_EQ(files.count(kAlfa + "/Filial 11111111000222 - 11111111000222/OUTROS/X9.xml"), 1u);
    EXPECT_EQ(server.requests_to("/download/A1").size(), 1u);
    EXPECT_EQ(server.requests_to("/download/B1").size(), 1u);
    // The five are A1, A2, B1, B2 and X9. Document 77 is not among them, because the injected
    // answer replaced the listing that held it.
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 5 | Erros: 0");
}

// An answer that is valid JSON with the wrong shape. The name becomes the test's suffix, and the
// body is sent with status 200 from the given path.
struct OddAnswer {
    const char* name;
    const char* path;
    std::string body;
    std::string detail;  // what the run's last line names
};

class OddAnswers : public DownloadTest, public ::testing::WithParamInterface<OddAnswer> {};

// A wrong shape ends the whole run, unlike a listing that fails over HTTP, which ends only that
// CNPJ. A misshapen company list is not replaced by raw CNPJ folders either, as it would be after
// a 503.
TEST_P(OddAnswers, EndTheRunWithOneLineAndNothingWrittenForThatAnswer) {
    const OddAnswer& odd = GetParam();
    // For listings the fault is tied to Alfa's head office, the first CNPJ queried, so the run
    // stops before it has fetched anything. The company list is not asked for by branch and needs
    // no such filter.
    server.inject(
        odd.path,
        Fault::respond(200, odd.body)
            .when_query_has(std::string(odd.path) == "/api/documentos" ? "filial=11111111000111" : ""));
    EXPECT_FALSE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    EXPECT_EQ(lines.back(),
              "Download: resposta inesperada do servico (" + odd.detail + "). Download interrompido.");
    // An interrupted run must not also print the closing summary.
    for (const auto& line : lines) EXPECT_EQ(line.rfind("Download concluido", 0), std::string::npos);
    EXPECT_EQ(tree(), Files{});
    // Some bodies put a well-formed A1 before the bad entry. No download is requested even then,
    // so a page is checked as a whole before its first document is fetched.
    EXPECT_TRUE(requests_under("/download/").empty());
}

// The cnpj_empresa case sends a bare list without `data`, which shows that the entry checks cover
// that form too.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OddAnswers,
    ::testing::Values(
        OddAnswer{"listing_data_not_a_list", "/api/documentos", R"({"data": {"chave": "A1"}})",
                  "lista de documentos (11111111000111), pagina 1: o campo 'data' nao e uma lista"},
        OddAnswer{
            "document_not_an_object", "/api/documentos", R"({"data": [{"chave": "A1"}, "A2"]})",
            "lista de documentos (11111111000111), pagina 1: um documento da lista nao e um objeto JSON"},
        OddAnswer{"cnpj_empresa_not_text", "/api/documentos",
                  R"([{"chave": "A1"}, {"chave": "A2", "cnpj_empresa": 11111111000111}])",
                  "lista de documentos (11111111000111), pagina 1: o campo 'cnpj_empresa' nao e texto"},
        OddAnswer{"company_data_not_a_list", "/api/empresas-lista", R"({"data": "Alfa"})",
                  "lista de empresas: o campo 'data' nao e uma lista"},
        OddAnswer{"company_cnpj_not_text", "/api/empresas-lista", R"({"data": [{"cnpj": 11111111000111}]})",
                  "lista de empresas: o campo 'cnpj' nao e texto"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each value that becomes part of a path tries to climb out of the folder or split it. Separators
// turn into "_", so "../../x" becomes the single folder ".._.._x".
TEST_F(DownloadTest, NamesFromTheServiceNeverLeaveTheDownloadFolder) {
    server.update_data([](standin::StandinData& d) {
        d.empresas = nlohmann::json::array(
            {{{"cnpj", "11.111.111/0001-11"}, {"razao_social", "."}, {"filiais", {{{"cnpj", "../fora"}}}}}});
        d.documentos.clear();
        d.add_document(
            {{"chave", ".."}, {"cnpj_empresa", "11.111.111/0001-11"}, {"tipo_documento", "../../x"}},
            "<dotdot/>");
        d.add_document({{"chave", "../x"}, {"cnpj_empresa", "11.111.111/0001-11"}}, "<parent/>");
        // The backslash is a separator on Windows, and it is replaced on every system so that the
        // tree comes out the same.
        d.add_document({{"chave", "a\\b"}, {"cnpj_empresa", "../fora"}}, "<backslash/>");
        d.add_document({{"chave", "c d?e#f&g%h"}, {"cnpj_empresa", "../fora"}}, "<marks/>");
    });
    ASSERT_TRUE(download.do_download_notas().completed);
    const std::string company = ". - 11.111.111_0001-11";
    // The key ".." has no usable name and falls back to Desconhecido, while "../x" becomes ".._x".
    // Of the marks in "c d?e#f&g%h" only the question mark is replaced. The lone dot of the
    // company name is harmless once " - " and the CNPJ follow it.
    EXPECT_EQ(tree(), (Files{
                          {company + "/Matriz/.._.._x/Desconhecido.xml", "<dotdot/>"},
                          {company + "/Matriz/OUTROS/.._x.xml", "<parent/>"},
                          {company + "/Filial .._fora - .._fora/OUTROS/a_b.xml", "<backslash/>"},
                          {company + "/Filial .._fora - .._fora/OUTROS/c d_e#f&g%h.xml", "<marks/>"},
                      }));
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 4 | Erros: 0");
    // Nothing but the configuration beside the download folder.
    for (const auto& entry : fs::directory_iterator(agent.dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "notas" || name == "secret" || name == CONFIG_FILE) << name;
    }
    // The values went out encoded, and the service saw them whole.
    EXPECT_EQ(listing_queries()[0], "limit=500&page=1&filial=11.111.111%2F0001-11");
    EXPECT_EQ(listing_queries()[1], "limit=500&page=1&filial=..%2Ffora");
    EXPECT_EQ(server.requests_to("/api/empresas/11.111.111/0001-11/filiais").size(), 1u);
    // Sent raw, the "?" would start a query and the "#" a fragment, and the service would look for
    // a document named "c d".
    EXPECT_EQ(server.requests_to("/download/c d?e#f&g%h").size(), 1u);
}

}  // namespace
}  // namespace orvanta
