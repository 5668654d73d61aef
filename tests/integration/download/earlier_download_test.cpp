// The earlier build's download run: one listing request, type folder first, no counting.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "builds/build_profile.h"
#include "download_fixture.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using standin::Fault;

// Runs the base fixture's download under the earlier build profile. The tests share its server,
// agent and download objects: they script replies on the server, run the download, then compare
// messages, queries and files on disk.
class EarlierDownload : public testing::DownloadTest {
protected:
    // The default argument lets TEST_F build the fixture without arguments, while a derived
    // fixture can pass its own data.
    explicit EarlierDownload(standin::StandinData data = testing::two_companies())
        : DownloadTest(std::move(data), earlier_build()) {}

    // These two lines precede every outcome, even a failed listing, so tests append the result
    // they expect to them.
    Lines opening() const {
        return {"Download: buscando notas em " + base() + "...",
                "Download: carregando empresas e filiais para organizar as pastas..."};
    }
};

TEST_F(EarlierDownload, OneListingFiledUnderTypeThenCompanyThenBranchAndNotCounted) {
    // The listing holds `documentos` and `data`; `documentos` is the one read.
    server.inject("/api/documentos", Fault::respond(200, R"({
        "data": [{"chave": "A1", "cnpj_empresa": "11111111000111"}],
        "documentos": [
            {"chave": "A1", "cnpj_empresa": "11111111000111", "tipo_documento": "NFe"},
            {"chave_acesso": "A2", "cnpj_empresa": "11111111000111", "tipo_documento": "TipoDocumento.CTe"},
            {"id": 77, "cnpj_empresa": "11111111000222", "tipo_documento": "NFSe"},
            {"chave": "B2", "cnpj_empresa": "22222222000203"},
            {"chave": "X9", "cnpj_empresa": "99.999.999/0001-99", "tipo_documento": "NFe"},
            {"chave": "S1", "tipo_documento": "NFe"},
            {"cnpj_empresa": "11111111000111"}
        ]})"));
    server.update_data([](standin::StandinData& d) {
        d.add_document({{"chave", "X9"}}, "<x9/>");
        d.add_document({{"chave", "S1"}}, "<s1/>");
    });
    const auto before = agent.config.snapshot();
    ASSERT_TRUE(download.do_download_notas().completed);

    // Known companies are filed as name and CNPJ. X9's unknown CNPJ becomes the folder name, with
    // its slash turned into an underscore; S1 has no CNPJ and B2 no type, so each gets a fallback
    // folder.
    const std::string alfa = "Alfa Comercio Ltda - 11111111000111";
    const std::string beta = "Beta_Servicos S.A. - 22222222000122";
    EXPECT_EQ(tree(), (Files{
                          {"NFe/" + alfa + "/Matriz/A1.xml", "<nfe>A1</nfe>"},
                          {"TipoDocumento.CTe/" + alfa + "/Matriz/A2.xml", "<cte>A2</cte>"},
                          // A branch without razao_social is named by its CNPJ twice...
                          {"NFSe/" + alfa + "/11111111000222 - 11111111000222/77.xml", "<nfse>77</nfse>"},
                          // ...one with it by its name.
                          {"OUTROS/" + beta + "/Beta Filial Sul - 22222222000203/B2.xml", "<x>B2</x>"},
                          {"NFe/99.999.999_0001-99/Matriz/X9.xml", "<x9/>"},
                          {"NFe/Empresa_Desconhecida/Matriz/S1.xml", "<s1/>"},
                      }));
    Lines expected = opening();
    // Seven counts listing entries, not files: the last has no chave, chave_acesso or id, so it is
    // neither downloaded nor counted as an error, leaving 6 and 0.
    expected.push_back("Download: 7 documentos encontrados. Baixando...");
    expected.push_back("Download concluido. Baixados: 6 | Erros: 0");
    EXPECT_EQ(agent.messages(), expected);
    EXPECT_EQ(listing_queries(), Lines{"limit=5000"});
    // No counter moves, none is added, no label refresh is posted.
    EXPECT_EQ(agent.config.snapshot(), before);
    // Equal snapshots alone would also pass with an existing counter that stayed still; this shows
    // the key was absent from the start.
    EXPECT_FALSE(before.contains("contador_download_geral"));
    EXPECT_EQ(agent.events.counter_refreshes, 0);

    // Present files are skipped as in the current build.
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados: 0 | Erros: 0");
    // Still the first run's six requests: a file already present is skipped before anything is
    // asked of the server.
    EXPECT_EQ(requests_under("/download/").size(), 6u);
}

class EarlierLongListing : public EarlierDownload {
protected:
    EarlierLongListing() : EarlierDownload(service()) {}
    // Static because it runs to produce the base constructor's argument, before the fixture object
    // exists.
    static standin::StandinData service() {
        standin::StandinData data = testing::two_companies();
        // Drops the fixture's own documents so that the totals are exactly the 600 generated next.
        data.documentos.clear();
        data.generate_documents(600, {"11111111000111"}, 64);
        return data;
    }
};

TEST_F(EarlierLongListing, AsksOnceWhateverTheLength) {
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(listing_queries(), Lines{"limit=5000"});
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados: 600 | Erros: 0");
    // Checked besides the message because two documents sharing a path would count twice but leave
    // one file.
    EXPECT_EQ(tree().size(), 600u);
}

TEST_F(EarlierDownload, ListingFailureEmptyListingAndOddListing) {
    // Limited to one request, so the next run meets the reply injected for it.
    server.inject("/api/documentos", Fault::respond(500, "{}").only(1));
    EXPECT_FALSE(download.do_download_notas().completed);
    Lines expected = opening();
    expected.push_back("Download: erro ao buscar documentos: HTTP Error 500: Internal Server Error");
    EXPECT_EQ(agent.messages(), expected);

    // A null `documentos` counts as empty even though `data` has an entry; an object with neither
    // key and a bare empty array end the same way, as completed runs.
    for (const char* empty :
         {R"({"documentos": null, "data": [{"chave": "A1"}]})", R"({"total": 0})", "[]"}) {
        server.inject("/api/documentos", Fault::respond(200, empty).only(1));
        // Messages accumulate over the runs of this test, so the count taken here separates this
        // run's lines from earlier ones.
        const std::size_t before = agent.messages().size();
        EXPECT_TRUE(download.do_download_notas().completed);
        expected = opening();
        expected.push_back("Download: nenhum documento encontrado.");
        EXPECT_EQ(messages_since(before), expected) << empty;
    }

    // Valid JSON, but neither list nor object: the run stops as not completed instead of reporting
    // an empty listing.
    server.inject("/api/documentos", Fault::respond(200, "42").only(1));
    EXPECT_FALSE(download.do_download_notas().completed);
    EXPECT_EQ(
        agent.messages().back(),
        "Download: resposta inesperada do servico (lista de documentos: a lista de documentos nao e uma "
        "lista nem um objeto JSON). Download interrompido.");
    // Covers all five runs above: none of them left a file.
    EXPECT_EQ(tree(), Files{});
}

TEST_F(EarlierDownload, FailuresPerDocumentAsInTheCurrentBuild) {
    server.inject("/download/A1", Fault::respond(404, "{}"));
    server.inject("/download/B1", Fault::respond(502, "{}"));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    // The line just before the closing summary, hence size minus two.
    EXPECT_EQ(lines[lines.size() - 2], "Download: erro 502 ao baixar B1");
    // Failed documents do not stop the run: it still completes, and the five documents split into
    // three saved and two errors.
    EXPECT_EQ(lines.back(), "Download concluido. Baixados: 3 | Erros: 2");
}

}  // namespace
}  // namespace orvanta
