// The download run against the stand-in: the tree, the lines, the counters, paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "server/http_client.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using testing::DownloadTest;

const std::string kAlfa = "Alfa Comercio Ltda - 11111111000111";
const std::string kBeta = "Beta_Servicos S.A. - 22222222000122";

// Reads the saved file, not the agent's memory. A missing key gives -1, which cannot be mistaken
// for a counter at zero.
long long counter_on_disk(const fs::path& file, const char* key) {
    return nlohmann::json::parse(testing::read_file(file)).value(key, -1LL);
}

// Follows one complete run through every trace it leaves, then a second one that finds nothing to
// do.
TEST_F(DownloadTest, ScenarioFilesEveryDocumentUnderCompanyBranchAndType) {
    ASSERT_TRUE(download.do_download_notas().completed);

    // The five files cover the fixture's key and type forms. The document without a key is absent,
    // and so is a folder for the branch 333, which has none.
    EXPECT_EQ(tree(),
              (Files{
                  {kAlfa + "/Matriz/NFe/A1.xml", "<nfe>A1</nfe>"},
                  {kAlfa + "/Matriz/CTe/A2.xml", "<cte>A2</cte>"},
                  {kAlfa + "/Filial 11111111000222 - 11111111000222/NFSe/77.xml", "<nfse>77</nfse>"},
                  {kBeta + "/Matriz/OUTROS/B1.xml", "<nfe>B1</nfe>"},
                  {kBeta + "/Filial 22222222000203 - 22222222000203/Desconhecido/B2.xml", "<x>B2</x>"},
              }));
    // Each company's head office is queried before its branches, in the order of the company list.
    // A branch gets its line even if it has no documents.
    EXPECT_EQ(
        agent.messages(),
        (Lines{
            "Download: buscando notas em " + base() + "...",
            "Download: carregando empresas e filiais para organizar as pastas...",
            "Download: consultando notas para Matriz (11111111000111)...",
            "Download: consultando notas para Filial 11111111000222 - 11111111000222 (11111111000222)...",
            "Download: consultando notas para Filial 11111111000333 - 11111111000333 (11111111000333)...",
            "Download: consultando notas para Matriz (22222222000122)...",
            "Download: consultando notas para Filial 22222222000203 - 22222222000203 (22222222000203)...",
            "Download concluido. Baixados novos: 5 | Erros: 0",
        }));
    // One query for each CNPJ: a page with fewer than 500 entries is taken as the last, so page 2
    // is not asked for.
    EXPECT_EQ(listing_queries(), (Lines{
                                     "limit=500&page=1&filial=11111111000111",
                                     "limit=500&page=1&filial=11111111000222",
                                     "limit=500&page=1&filial=11111111000333",
                                     "limit=500&page=1&filial=22222222000122",
                                     "limit=500&page=1&filial=22222222000203",
                                 }));
    EXPECT_EQ(requests_under("/download/").size(), 5u);
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 5);
    EXPECT_EQ(agent.config.counter(Counter::DownloadDiario), 5);
    // The counters have to be on disk when the run ends, not only in the agent's memory.
    EXPECT_EQ(counter_on_disk(agent.dir / CONFIG_FILE, "contador_download_geral"), 5);
    EXPECT_EQ(counter_on_disk(agent.dir / CONFIG_FILE, "contador_download_diario"), 5);
    // Downloads have their own counters and leave the general one alone.
    EXPECT_EQ(agent.config.counter(Counter::Geral), 0);
    // One refresh for each stored document, so the display can follow the run.
    EXPECT_EQ(agent.events.counter_refreshes, 5);

    // The portal session carries the login's cookie; nothing is sent with header credentials.
    for (const auto& r : requests_under("/api/")) {
        EXPECT_NE(r.header("Cookie").value_or("").find("orvanta_session="), std::string::npos) << r.path;
        EXPECT_FALSE(r.header("X-Orvanta-Pass").has_value()) << r.path;
    }

    // A second run finds every file present: nothing is fetched, written or counted.
    const Files first = tree();
    // The server's record is cleared so that the checks below see the second run alone. The
    // messages stay, hence the saved position.
    server.clear_requests();
    const std::size_t before = agent.messages().size();
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(messages_since(before).back(), "Download concluido. Baixados novos: 0 | Erros: 0");
    EXPECT_TRUE(requests_under("/download/").empty());
    // The listings are still asked for, since only they can tell whether a document is new.
    EXPECT_EQ(listing_queries().size(), 5u);
    EXPECT_EQ(tree(), first);
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 5);
    EXPECT_EQ(agent.events.counter_refreshes, 5);
}

// The run adds to the saved values and does not overwrite them: 40 and 5 give 45, and a missing
// counter starts from zero and gives 5.
TEST_F(DownloadTest, CountersAddToWhatTheRecordHeld) {
    agent.config.with_record([](ConfigStore::Record& r) {
        r["contador_download_geral"] = 40;
        r.erase("contador_download_diario");  // a missing counter counts as zero
    });
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(counter_on_disk(agent.dir / CONFIG_FILE, "contador_download_geral"), 45);
    EXPECT_EQ(counter_on_disk(agent.dir / CONFIG_FILE, "contador_download_diario"), 5);
}

// Presence is decided by name and by the file being complete, not by comparing it with the
// service. The local text differs from the server's A1 but closes its root, so it stays.
TEST_F(DownloadTest, APresentFileCostsNoRequestAndCountsNowhere) {
    testing::write_file(root() / kAlfa / "Matriz" / "NFe" / "A1.xml", "<nfe>minha copia</nfe>");
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 4 | Erros: 0");
    EXPECT_TRUE(server.requests_to("/download/A1").empty());
    EXPECT_EQ(testing::read_file(root() / kAlfa / "Matriz" / "NFe" / "A1.xml"), "<nfe>minha copia</nfe>");
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 4);
}

// Losing the company list does not end the run. With no map to go by, one query without a branch
// covers everything, and each document is filed under its own CNPJ.
TEST_F(DownloadTest, WithoutCompanyListOneUnfilteredQueryFilesUnderRawCnpj) {
    server.inject("/api/empresas-lista", standin::Fault::respond(503, "{}"));
    server.update_data([](standin::StandinData& d) {
        d.add_document({{"chave", "S1"}, {"tipo_documento", "NFe"}}, "<nfe>S1</nfe>");
        d.add_document({{"chave", "S2"}, {"cnpj_empresa", "33.333.333/0001-33"}}, "<nfe>S2</nfe>");
    });
    ASSERT_TRUE(download.do_download_notas().completed);
    // The seven are the fixture's five and the two added here; the document without a key is still
    // skipped.
    EXPECT_EQ(
        agent.messages(),
        (Lines{
            "Download: buscando notas em " + base() + "...",
            "Download: carregando empresas e filiais para organizar as pastas...",
            "Aviso: nao foi possivel carregar a lista de empresas (HTTP Error 503: Service Unavailable). "
            "As pastas usarao o CNPJ bruto.",
            "Download: consultando notas para Matriz (Geral)...",
            "Download concluido. Baixados novos: 7 | Erros: 0",
        }));
    EXPECT_EQ(listing_queries(), Lines{"limit=500&page=1"});
    // A branch cannot be told from a head office without the map, so 11111111000222 and
    // 22222222000203 are also filed under Matriz. S1 has no CNPJ and goes to Empresa_Desconhecida,
    // and the slash in S2's becomes "_".
    const Files files = tree();
    EXPECT_EQ(files.count("11111111000111/Matriz/NFe/A1.xml"), 1u);
    EXPECT_EQ(files.count("11111111000222/Matriz/NFSe/77.xml"), 1u);
    EXPECT_EQ(files.count("22222222000203/Matriz/Desconhecido/B2.xml"), 1u);
    EXPECT_EQ(files.count("Empresa_Desconhecida/Matriz/NFe/S1.xml"), 1u);
    EXPECT_EQ(files.count("33.333.333_0001-33/Matriz/OUTROS/S2.xml"), 1u);
}

// Replaces the fixture's data with one company that has a chosen number of documents, so that page
// boundaries can be hit exactly.
class PagingTest : public DownloadTest {
protected:
    // Static because its result is an argument of the base constructor, when no object exists yet
    // to call it on.
    static standin::StandinData one_company(int documents) {
        standin::StandinData data;
        data.accounts.push_back({testing::kDlUser, testing::kDlPassword});
        data.empresas = nlohmann::json::array({{{"cnpj", "11111111000111"}, {"razao_social", "Alfa"}}});
        data.generate_documents(documents, {"11111111000111"}, 64);
        return data;
    }
    explicit PagingTest(int documents) : DownloadTest(one_company(documents)) {}
};

// 500 is the page size the run asks for, so the documents fill one page with nothing left over.
class FullPage : public PagingTest {
protected:
    FullPage() : PagingTest(500) {}
};

// A full page does not tell whether more follows, so a second is requested; it comes back empty
// and ends the listing.
TEST_F(FullPage, ExactlyFiveHundredAsksForTheNextPage) {
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(listing_queries(),
              (Lines{"limit=500&page=1&filial=11111111000111", "limit=500&page=2&filial=11111111000111"}));
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 500 | Erros: 0");
    EXPECT_EQ(tree().size(), 500u);
    EXPECT_EQ(agent.config.counter(Counter::DownloadDiario), 500);
}

// 20 times 500 plus 1 makes 10001 documents, one more than twenty pages can hold, so a page 21
// would have something on it.
class TwentyPages : public PagingTest {
protected:
    TwentyPages() : PagingTest(20 * 500 + 1) {
        // Keyless documents still fill pages; they spare the test ten thousand downloads.
        server.update_data([](standin::StandinData& d) {
            for (auto& doc : d.documentos) doc.listing.erase("chave");
        });
    }
};

// The limit stops the listing even though the last page was full. The run still completes, with a
// line that warns about what may be missing.
TEST_F(TwentyPages, TwentyFullPagesAndNoTwentyFirst) {
    ASSERT_TRUE(download.do_download_notas().completed);
    Lines expected;
    for (int page = 1; page <= 20; ++page) {
        expected.push_back("limit=500&page=" + std::to_string(page) + "&filial=11111111000111");
    }
    EXPECT_EQ(listing_queries(), expected);
    const Lines lines = agent.messages();
    ASSERT_GE(lines.size(), 2u);
    // The warning comes just before the summary, after the last page has been handled.
    EXPECT_EQ(
        lines[lines.size() - 2],
        "Download: limite de 20 paginas atingido para 11111111000111; documentos alem da pagina 20 podem "
        "nao ter sido listados.");
    // Documents without a key are neither new nor errors, however many there are.
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 0 | Erros: 0");
    EXPECT_TRUE(requests_under("/download/").empty());
}

// Page 1 is downloaded and page 2 then answers with something that is not JSON. The run gives up
// on Alfa's listing, keeps its 500 files and goes on to Beta's one: 501 in all.
TEST_F(FullPage, AListingFailureEndsThatCnpjAndKeepsEarlierPages) {
    server.update_data([](standin::StandinData& d) {
        d.empresas.push_back({{"cnpj", "22222222000122"}, {"razao_social", "Beta"}});
        d.add_document({{"chave", "B1"}, {"cnpj_empresa", "22222222000122"}}, "<nfe>B1</nfe>");
    });
    // The filter is a piece of the query text, so page 1 of Alfa and the listing of Beta are not
    // touched.
    server.inject("/api/documentos",
                  standin::Fault::not_json().when_query_has("page=2&filial=11111111000111"));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3].rfind("Download: erro ao buscar documentos (11111111000111): ", 0), 0u)
        << lines[lines.size() - 3];
    EXPECT_EQ(lines[lines.size() - 2], "Download: consultando notas para Matriz (22222222000122)...");
    // A failed listing gets a line but is not counted: the error total is about documents.
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 501 | Erros: 0");
}

// Two failures in a row: the company list is not JSON, so the run falls back to the query without
// a branch, and that one gets a 500. The run still completes.
TEST_F(DownloadTest, UnfilteredListingFailureLeavesTheParenthesesEmpty) {
    server.inject("/api/empresas-lista", standin::Fault::not_json());
    server.inject("/api/documentos", standin::Fault::respond(500, "{\"error\": \"falhou\"}"));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2].rfind("Aviso: nao foi possivel carregar a lista de empresas (", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Download: consultando notas para Matriz (Geral)...");
    // The line that announces the query says Geral, but this one has no CNPJ to show between the
    // parentheses.
    EXPECT_EQ(lines[4], "Download: erro ao buscar documentos (): HTTP Error 500: Internal Server Error");
    EXPECT_EQ(lines[5], "Download concluido. Baixados novos: 0 | Erros: 0");
}

// Two neighbouring sizes test the edge of the limit, one on Alfa's head office and the other on
// its first branch, so each outcome has its own CNPJ in the message.
TEST_F(DownloadTest, AListingOverItsSizeBoundEndsThatCnpjWithOneLine) {
    // At the bound the answer is taken (and found cut short); one byte over it is refused unread.
    server.inject("/api/documentos",
                  standin::Fault::announce(kJsonMaxBodyBytes).when_query_has("filial=11111111000111"));
    server.inject("/api/documentos",
                  standin::Fault::announce(kJsonMaxBodyBytes + 1).when_query_has("filial=11111111000222"));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    const auto count = [&](const std::string& text) { return std::count(lines.begin(), lines.end(), text); };
    EXPECT_EQ(
        count("Download: erro ao buscar documentos (11111111000222): resposta maior que o limite de 256 MB"),
        1);
    // The head office's listing fails as well, but for another reason: its line must not mention
    // the limit.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.rfind("Download: erro ao buscar documentos (11111111000111): ", 0) ==
                                           0 &&
                                       l.find("limite") == std::string::npos;
                            }),
              1);
    // Only the start is compared, as the totals are not what this test is about.
    EXPECT_EQ(lines.back().rfind("Download concluido. Baixados novos: ", 0), 0u) << lines.back();
}

// Three answers that hold no documents or hold them in another form, and none of them ends the
// run. The total stays at one new file and no errors.
TEST_F(DownloadTest, ListingAsABareListOrWithoutDataOrNotAnObject) {
    server.update_data([](standin::StandinData& d) {
        d.add_document({{"chave", "L1"}, {"cnpj_empresa", "99"}}, "<nfe>L1</nfe>");
    });
    // Alfa's head office gets a bare list; its first branch a number; everything else an object
    // without `data`. Only the list holds documents.
    server.inject("/api/documentos",
                  standin::Fault::respond(200, R"([{"chave": "L1", "cnpj_empresa": "11111111000111"}])")
                      .when_query_has("filial=11111111000111"));
    server.inject("/api/documentos",
                  standin::Fault::respond(200, "42").when_query_has("filial=11111111000222"));
    // This fault has no filter and is injected last; the two specific ones above still answer
    // their own queries.
    server.inject("/api/documentos", standin::Fault::respond(200, R"({"total": 9})"));
    ASSERT_TRUE(download.do_download_notas().completed);
    // L1 is stored on the server with the CNPJ "99", but the run files it by what the listing
    // says, which is Alfa's head office.
    EXPECT_EQ(tree(), (Files{{kAlfa + "/Matriz/OUTROS/L1.xml", "<nfe>L1</nfe>"}}));
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 1 | Erros: 0");
}

class NestedListing : public DownloadTest, public ::testing::WithParamInterface<std::size_t> {};

// A listing whose `tipo_documento` is nested far too deep fails that CNPJ's listing with one line,
// and the run goes on with the next one.
TEST_P(NestedListing, FailsThatListingWithOneLineAndTheRunGoesOn) {
    // Each level is one opening and one closing bracket, so the JSON is well formed and only its
    // depth is wrong.
    const std::size_t levels = GetParam();
    server.inject(
        "/api/documentos",
        standin::Fault::respond(200, R"({"data": [{"chave": "N1", "cnpj_empresa": "11111111000111", )"
                                     R"("tipo_documento": )" +
                                         std::string(levels, '[') + std::string(levels, ']') + "}]}")
            .when_query_has("filial=11111111000111"));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    // The depth is refused with the same message at 100 levels and at a million; code that
    // recursed once per level could run out of stack on the latter.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "Download: erro ao buscar documentos (11111111000111): resposta JSON invalida: mais de 64 "
                   "niveis aninhados"),
        1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back().rfind("Download concluido. Baixados novos: ", 0), 0u) << lines.back();
    // N1 itself has a good key, but it is lost with the listing that could not be read.
    EXPECT_TRUE(server.requests_to("/download/N1").empty());
}

// Test names may hold only letters, digits and underscores, so the suffix is built from the plain
// number, as in levels_10000.
INSTANTIATE_TEST_SUITE_P(Levels, NestedListing, ::testing::Values(100, 10'000, 1'000'000),
                         [](const auto& info) { return "levels_" + std::to_string(info.param); });

}  // namespace
}  // namespace orvanta
