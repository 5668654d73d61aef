// Bodies that end early without an error, files an earlier version kept from them, and bodies
// that trickle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "download_fixture.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using standin::Fault;
using testing::DownloadTest;

// Folder that holds the first company's documents: its name, " - " and its CNPJ. The paths below
// are built from it, so it has to match the fixture's data.
const std::string kAlfa = "Alfa Comercio Ltda - 11111111000111";

// A1 as a fiscal document of 342 bytes.
std::string a1_document() {
    // The closing tags and newline take 34 bytes, so zeros are added until the text reaches 308
    // and the total comes to 342. The cut and trickle cases depend on that size.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFeA1\">"
        "<emit><CNPJ>11111111000111</CNPJ><xNome>Alfa Comercio Ltda</xNome></emit><total>";
    while (xml.size() < 342 - std::string("</total></infNFe></NFe></nfeProc>\n").size()) xml += "0";
    return xml + "</total></infNFe></NFe></nfeProc>\n";
}

class CompletenessTest : public DownloadTest {
protected:
    CompletenessTest() {
        // The base constructor has already started the server with the short `<nfe>A1</nfe>`, so
        // A1 is swapped on the running server; the other documents stay as they were.
        server.update_data([](standin::StandinData& data) {
            for (auto& document : data.documentos) {
                if (document.key == "A1") document.xml = a1_document();
            }
        });
    }

    fs::path a1_file() const { return root() / kAlfa / "Matriz" / "NFe" / "A1.xml"; }

    // Covers both runs of a test, as nothing in this class clears the server's record in between.
    long long a1_requests() const {
        return static_cast<long long>(server.requests_to("/download/A1").size());
    }

    // rfind with position 0 can match only at the start of a line, which makes it a prefix test.
    std::vector<std::string> lines_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : agent.messages()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
        return out;
    }
};

struct CutCase {
    const char* name;
    int percent;
    bool announced_length;  // a Content-Length shorter than the document, or none and a close
};

class CutBodies : public CompletenessTest, public ::testing::WithParamInterface<CutCase> {};

// The fault is limited to one request, so the first run meets the cut body and the second gets the
// whole document.
TEST_P(CutBodies, LeaveNoFileOneLineAndAreFetchedWholeNextRun) {
    const std::string whole = a1_document();
    ASSERT_EQ(whole.size(), 342u);
    // Integer division rounds down: 1 percent gives 3 bytes, 50 gives 171 and 99 gives 338, which
    // stops inside the root's own end tag, at `</nfePr`.
    const std::string cut =
        whole.substr(0, whole.size() * static_cast<std::size_t>(GetParam().percent) / 100);
    server.inject("/download/A1", (GetParam().announced_length ? Fault::respond(200, cut, "application/xml")
                                                               : Fault::close_early(cut))
                                      .only(1));

    ASSERT_TRUE(download.do_download_notas().completed);
    // Comparing the whole list, not searching it, also proves that the line appears just once.
    EXPECT_EQ(lines_starting("Download: falha ao baixar A1"),
              Lines{"Download: falha ao baixar A1: documento incompleto (" + std::to_string(cut.size()) +
                    " bytes recebidos, o XML nao se fecha); sera baixado de novo na proxima execucao"});
    // The fixture offers five documents that have a key, so one failure leaves four.
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 4 | Erros: 1");
    EXPECT_FALSE(fs::exists(a1_file()));
    // The folder itself has been made; a partial or temporary file left in it would fail here.
    EXPECT_TRUE(fs::is_empty(a1_file().parent_path()));

    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 1 | Erros: 0");
    EXPECT_EQ(testing::read_file(a1_file()), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutBodies,
    ::testing::Values(CutCase{"OnePercentClosed", 1, false}, CutCase{"HalfClosed", 50, false},
                      CutCase{"NinetyNinePercentClosed", 99, false},
                      CutCase{"OnePercentShortLength", 1, true}, CutCase{"HalfShortLength", 50, true},
                      CutCase{"NinetyNinePercentShortLength", 99, true}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Without a length, the close of the connection is the end of the body, so a body is judged by
// whether its root is closed. The same fault with a cut text fails in the cases above.
TEST_F(CompletenessTest, AWholeBodyWithoutALengthIsKept) {
    server.inject("/download/A1", Fault::close_early(a1_document()).only(1));
    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 5 | Erros: 0");
    EXPECT_EQ(testing::read_file(a1_file()), a1_document());
}

struct KeptCase {
    const char* name;
    std::string content;
    bool fetched_again;
};

// The opening tags take 35 bytes and the filler ends at 20035, so `</NFe>` ends at 20041 and
// `</nfeProc>` at 20051. The cut cases below pick their lengths from these positions.
std::string large_document(const std::string& after_root) {
    return "<?xml version=\"1.0\"?><nfeProc><NFe>" + std::string(20000, 'x') + "</NFe></nfeProc>" +
           after_root;
}

// Starts with the little-endian byte order mark and gives each character a zero high byte, which
// is right for ASCII input only.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

class KeptEarlier : public CompletenessTest, public ::testing::WithParamInterface<KeptCase> {};

// The file is in place before the first run. The second run shows that a replaced file is then
// accepted: a count of 1 means it was fetched once and not again.
TEST_P(KeptEarlier, IsFetchedAgainOnlyWhenItEndsBeforeItsRoot) {
    testing::write_file(a1_file(), GetParam().content);

    ASSERT_TRUE(download.do_download_notas().completed);
    ASSERT_TRUE(download.do_download_notas().completed);

    if (GetParam().fetched_again) {
        EXPECT_EQ(a1_requests(), 1);
        EXPECT_EQ(testing::read_file(a1_file()), a1_document());
    } else {
        EXPECT_EQ(a1_requests(), 0);
        // The kept content differs from what the server would send, so unchanged bytes prove that
        // it was not replaced.
        EXPECT_EQ(testing::read_file(a1_file()), GetParam().content);
    }
}

// Length 20041 stops right after the inner `</NFe>`, so finding some end tag last is not enough:
// the root's has to be there. Length 20040 drops that tag's `>` as well, before the text is
// widened to UTF-16. Text after the root, a line break or a comment, does not make a file
// incomplete.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptEarlier,
    ::testing::Values(KeptCase{"SmallCut", a1_document().substr(0, 200), true},
                      KeptCase{"SmallWhole", "<nfe>A1</nfe>", false},
                      KeptCase{"LargeCut", large_document("").substr(0, 15000), true},
                      KeptCase{"LargeCutAfterAnInnerEndTag", large_document("").substr(0, 20041), true},
                      KeptCase{"LargeWhole", large_document("\r\n"), false},
                      KeptCase{"LargeWholeWithACommentAfter", large_document("\n<!-- assinado -->\n"), false},
                      KeptCase{"LargeUtf16Whole", utf16le(large_document("")), false},
                      KeptCase{"LargeUtf16Cut", utf16le(large_document("").substr(0, 20040)), true}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// The low-speed bound's window is the download's wait, three seconds in these tests instead of
// thirty.
struct TrickleCase {
    const char* name;
    // For 342 bytes, 1 a second would take 342 seconds and 50 almost 7, both longer than the
    // three-second window. At 150 the body is through in about 2.3 seconds.
    int bytes_per_second;
    bool kept;
};

class Trickles : public CompletenessTest, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(Trickles, BelowAHundredBytesASecondFailTheDocument) {
    server.inject("/download/A1", Fault::trickle_body(a1_document(), GetParam().bytes_per_second).only(1));
    ASSERT_TRUE(download.do_download_notas().completed);
    const Lines failures = lines_starting("Download: falha ao baixar A1: ");
    if (GetParam().kept) {
        EXPECT_TRUE(failures.empty());
        EXPECT_EQ(testing::read_file(a1_file()), a1_document());
        EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 5 | Erros: 0");
    } else {
        // Stops the test here if there is no line, since the next check reads the first element.
        ASSERT_EQ(failures.size(), 1u);
        // Ties the failure to the slow transfer, as an incomplete body would also be reported
        // under this prefix.
        EXPECT_NE(failures[0].find("lenta"), std::string::npos) << failures[0];
        EXPECT_FALSE(fs::exists(a1_file()));
        EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 4 | Erros: 1");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Trickles,
                         ::testing::Values(TrickleCase{"OneByteASecond", 1, false},
                                           TrickleCase{"FiftyBytesASecond", 50, false},
                                           TrickleCase{"HundredFiftyBytesASecond", 150, true}),
                         [](const ::testing::TestParamInfo<TrickleCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvanta
