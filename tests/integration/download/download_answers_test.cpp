// What the download keeps: only documents, under names the system takes and no two keys share,
// and nothing a killed run left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// Relative to the download root: company name and CNPJ, then the branch, then the document type.
// It serves both as a path and as the start of the keys in tree().
const std::string kAlfaNFe = "Alfa Comercio Ltda - 11111111000111/Matriz/NFe";

bool has_line(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One answer that must not be saved, with the reason the log has to give for it.
struct WrongAnswer {
    const char* name;
    Fault fault;
    std::string why;  // after "Download: falha ao baixar A1: "; "{base}" stands for the address
};

class WrongAnswers : public DownloadTest, public ::testing::WithParamInterface<WrongAnswer> {};

TEST_P(WrongAnswers, AreCountedAndNeverSavedSoTheNextRunFetchesTheDocument) {
    // Takes a copy of the fault, since the parameter is const, and limits it to one request, so
    // the second run gets the real document.
    server.inject("/download/A1", Fault(GetParam().fault).only(1));
    ASSERT_TRUE(download.do_download_notas().completed);
    std::string why = GetParam().why;
    // The table is built before any server has an address, so the address is put in here; 6 is the
    // length of "{base}".
    if (const auto at = why.find("{base}"); at != std::string::npos) why.replace(at, 6, base());
    const Lines lines = agent.messages();
    EXPECT_TRUE(has_line(lines, "Download: falha ao baixar A1: " + why)) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 4 | Erros: 1");
    // is_empty() throws for a missing path, so the folder must exist and hold nothing. That works
    // because A1 is the only document filed there.
    EXPECT_TRUE(fs::is_empty(root() / kAlfaNFe)) << "neither the answer nor a temporary stays";
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 4);

    // The four documents saved by the first run are skipped, so the one new download is A1.
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 1 | Erros: 0");
    EXPECT_EQ(tree().at(kAlfaNFe + "/A1.xml"), "<nfe>A1</nfe>");
}

// Three of these answers carry status 200, and the empty one even declares an XML type, so neither
// status nor content type is enough to accept a body.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongAnswers,
    ::testing::Values(
        WrongAnswer{"redirect_to_the_login_page", Fault::redirect_chain(1, "/login"),
                    "redirecionado para '{base}/login' em vez do documento"},
        WrongAnswer{"json_error_with_success_status", Fault::respond(200, R"({"error": "sessao expirada"})"),
                    R"(a resposta nao e um documento XML (recebido: '{"error": "sessao expirada"}'))"},
        WrongAnswer{"html_page_with_success_status", Fault::not_json(200),
                    "recebida uma pagina HTML em vez do documento"},
        WrongAnswer{"empty_body", Fault::respond(200, "", "application/xml"),
                    "resposta vazia em vez do documento"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, APresentFileThatIsNotXmlIsFetchedAgainAndADocumentIsNot) {
    const std::string cte = "Alfa Comercio Ltda - 11111111000111/Matriz/CTe/A2.xml";
    testing::write_file(root() / kAlfaNFe / "A1.xml", R"({"error": "sessao expirada"})");
    // The byte order mark stands before the first tag, and the file must still pass as XML. Of
    // five documents this one is kept, which leaves 4 downloads, A1 among them.
    testing::write_file(root() / cte, "\xEF\xBB\xBF<cte>guardado</cte>");
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 4 | Erros: 0");
    EXPECT_EQ(tree().at(kAlfaNFe + "/A1.xml"), "<nfe>A1</nfe>");
    EXPECT_EQ(tree().at(cte), "\xEF\xBB\xBF<cte>guardado</cte>");
    EXPECT_TRUE(server.requests_to("/download/A2").empty());
}

TEST_F(DownloadTest, ADocumentLargerThanAnyAnswerHeldInMemoryIsWrittenWhole) {
    // 9 << 20 is 9,437,184 bytes, plus 11 for the two tags.
    const std::string big = "<nfe>" + std::string(9u << 20, 'n') + "</nfe>";
    server.update_data([&](standin::StandinData& d) {
        d.documentos.clear();
        d.add_document({{"chave", "G1"}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}}, big);
    });
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 1 | Erros: 0");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(tree().at(kAlfaNFe + "/G1.xml") == big);
}

TEST_F(DownloadTest, LongKeysAndKeysThatShareANameAreNeverSkippedSilently) {
    const std::string longest(251, 'k');   // "k...k.xml" is 255 bytes, as long as a name can be
    const std::string too_long(252, 'm');  // one byte more
    server.update_data([&](standin::StandinData& d) {
        d.documentos.clear();
        for (const std::string& key :
             {longest, too_long, std::string("."), std::string(".."), std::string(" . ")}) {
            d.add_document({{"chave", key}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}},
                           "<nfe>" + key + "</nfe>");
        }
    });
    // The keys ".", ".." and " . " all lead to the name Desconhecido.xml. The first one listed
    // takes it and the other two are refused with its owner named, so no document disappears
    // without a line.
    const Lines expected_errors = {
        "Download: falha ao baixar " + too_long + ": nome de arquivo longo demais ('" + too_long + ".xml')",
        "Download: falha ao baixar ..: o nome de arquivo 'Desconhecido.xml' ja pertence ao documento .",
        "Download: falha ao baixar  . : o nome de arquivo 'Desconhecido.xml' ja pertence ao documento .",
    };
    // The second run shows that refusals are repeated and saved files recognised: the first saves
    // the longest key and ".", the second saves nothing, and both report 3 errors.
    for (int run = 0; run < 2; ++run) {
        // Marks where this run's messages begin, so the earlier run's errors are not counted
        // again.
        const std::size_t first = agent.messages().size();
        ASSERT_TRUE(download.do_download_notas().completed);
        Lines errors;
        for (const std::string& line : messages_since(first)) {
            if (line.rfind("Download: falha", 0) == 0) errors.push_back(line);
        }
#ifdef _WIN32
        // Windows takes the over-long name when the temporary is made and refuses it only when
        // the document is put in place, beside the next documents, so its line comes once that
        // is done, before or after the others; its reason is the file system's own (Windows
        // calls the name invalid, Wine passes the Linux file system's refusal on as a disk
        // error). The line must be there; its place and reason are pinned on Linux.
        const std::string refused = "Download: falha ao baixar " + too_long + ": ";
        // Finds the line by its prefix and puts the expected one at the front. If it is missing
        // nothing is inserted, and the comparison below fails with one error too few.
        const auto found = std::find_if(errors.begin(), errors.end(),
                                        [&](const std::string& line) { return line.rfind(refused, 0) == 0; });
        if (found != errors.end()) {
            errors.erase(found);
            errors.insert(errors.begin(), expected_errors[0]);
        }
#endif
        EXPECT_EQ(errors, expected_errors) << "run " << run;
        EXPECT_EQ(agent.messages().back(), run == 0 ? "Download concluido. Baixados novos: 2 | Erros: 3"
                                                    : "Download concluido. Baixados novos: 0 | Erros: 3");
    }
    // Compares the whole tree, so a leftover temporary or a file under another name would fail
    // here too.
    EXPECT_EQ(tree(), (Files{{kAlfaNFe + "/" + longest + ".xml", "<nfe>" + longest + "</nfe>"},
                             {kAlfaNFe + "/Desconhecido.xml", "<nfe>.</nfe>"}}));
}

TEST_F(DownloadTest, TemporariesOfAKilledRunAreRemovedAndNothingElse) {
    const fs::path folder = root() / kAlfaNFe;
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const std::vector<std::string> leftovers = {".dlk1ll3d00.part", ".A1.xml.k1ll3d.part"};
    // Each name fails one condition for removal: the first has a temporary's name but a recent
    // time, the second has no leading dot, the third lacks the extra part before ".part", and the
    // last is a finished document.
    const std::vector<std::string> kept = {".dlb0rnl8tr.part", "filme.mkv.part", ".A9.xml.part", "A9.xml"};
    for (const auto& name : leftovers) {
        testing::write_file(folder / name, "<nfe>meio");
        fs::last_write_time(folder / name, an_hour_ago);
    }
    for (const auto& name : kept) {
        testing::write_file(folder / name, "<outro/>");
        // Only the first kept file gets a time one hour ahead of now; the others are as old as the
        // leftovers, so their names alone must save them.
        fs::last_write_time(folder / name,
                            name == kept[0] ? an_hour_ago + std::chrono::hours(2) : an_hour_ago);
    }
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_TRUE(has_line(agent.messages(),
                         "Download: 2 arquivo(s) temporario(s) de execucoes interrompidas removido(s)."));
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// Starts from the usual test timeouts and changes only the minimum rate. At 50 bytes/s over 3 s, a
// transfer has to bring about 150 bytes in that time.
AgentTimeouts slow_transfer_bound() {
    AgentTimeouts timeouts = testing::test_agent_timeouts();
    // Every byte comes well within a wait; the transfer as a whole is far too slow.
    timeouts.download.min_bytes_per_second = 50;
    return timeouts;
}

// Hands the bound to the base fixture's constructor, because the download gets its timeouts when
// the fixture is built.
class TricklingDownload : public DownloadTest {
protected:
    TricklingDownload() : DownloadTest(testing::two_companies(), current_build(), slow_transfer_bound()) {}
};

TEST_F(TricklingDownload, CannotHoldTheRun) {
    // With 300 ms between bytes only about three arrive each second, far below 50, although no
    // single wait runs out.
    server.inject("/download/A1", Fault::trickle(std::chrono::milliseconds(300)));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines lines = agent.messages();
    EXPECT_TRUE(has_line(
        lines, "Download: falha ao baixar A1: transferencia lenta demais (menos de 50 bytes/s por 3 s)"))
        << ::testing::PrintToString(lines);
    // The slow document costs one error, and the other four are still saved in the same run.
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 4 | Erros: 1");
}

}  // namespace
}  // namespace orvanta
