// What a round does with each document: its file name, its content, the file and the confirmation.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "gfe_fixture.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;
using standin::Fault;

// Builds one element of the pending list. An empty nome leaves nome_arquivo out altogether rather
// than sending an empty text, which is how a test gets the file name derived from the key.
json cte(const std::string& chave, const std::string& nome, const std::string& xml) {
    json item = {{"chave_acesso", chave}, {"xml_base64", standin::base64_encode(xml)}};
    if (!nome.empty()) item["nome_arquivo"] = nome;
    return item;
}

// One row of the table: name becomes the suffix of the generated test's name, nome_arquivo is what
// the service sends, and written_as is the file expected in the folder.
struct NameCase {
    const char* name;
    std::string nome_arquivo;
    std::string written_as;
};

class FolderParts : public GfeRoundTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FolderParts, WriteUnderTheLastComponentDirectlyInTheFolder) {
    set_pending(json::array({cte("K1", GetParam().nome_arquivo, "<cte>1</cte>")}));
    // Taken before the round, so that whatever the round adds to the test folder shows up in the
    // comparison further down.
    const auto around_before = names_in(agent.dir.path());

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(names_in(folder()), std::vector<std::string>{GetParam().written_as});
    EXPECT_EQ(read_file(folder() / GetParam().written_as), "<cte>1</cte>");
    EXPECT_EQ(agent.messages(), (std::vector<std::string>{delivered(GetParam().written_as), closing(1, 1)}));
    // Nothing landed beside or above the folder.
    auto around_after = names_in(agent.dir.path());
    // The round itself creates "protheus" as the parent of the delivery folder, so it is taken out
    // before comparing. Any other new name is a document that escaped.
    std::erase(around_after, "protheus");
    EXPECT_EQ(around_after, around_before);
    EXPECT_EQ(names_in(agent.dir / "protheus"), std::vector<std::string>{"xml-cte"});
    // From the delivery folder, "../../fora.xml" resolves to the test folder, which the comparison
    // above covers. This looks one level higher still.
    EXPECT_FALSE(fs::exists(agent.dir.path().parent_path() / "fora.xml"));
}

// The last component counts after a slash, a backslash or a drive colon: "C:fora.xml" has no slash
// at all and still becomes fora.xml. "../sub/" ends in a separator, so its last component is empty
// and the key gives the name, K1.xml.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderParts,
    ::testing::Values(NameCase{"ClimbsWithSlashes", "../../fora.xml", "fora.xml"},
                      NameCase{"ClimbsWithBackslashes", "..\\..\\fora.xml", "fora.xml"},
                      NameCase{"DrivePath", "C:\\Windows\\System32\\fora.xml", "fora.xml"},
                      NameCase{"DrivePrefixOnly", "C:fora.xml", "fora.xml"},
                      NameCase{"AbsolutePath", "/tmp/fora.xml", "fora.xml"},
                      NameCase{"OnlyAFolderUsesTheKey", "../sub/", "K1.xml"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Here line is the whole log line expected, including the name as it stands after the folder part
// was cut off.
struct UnusableCase {
    const char* name;
    std::string nome_arquivo;
    std::string line;
};

class UnusableNames : public GfeRoundTest, public ::testing::WithParamInterface<UnusableCase> {};

// An unusable name does not fall back to the key the way an empty one does. The document is
// reported and left unconfirmed, yet the round still counts as completed and the closing line says
// 0 of 1.
TEST_P(UnusableNames, AreAWriteFailureAndNotConfirmed) {
    set_pending(json::array({cte("K1", GetParam().nome_arquivo, "<cte>1</cte>")}));
    const auto around_before = names_in(agent.dir.path());

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(agent.messages(), (std::vector<std::string>{GetParam().line, closing(0, 1)}));
    // names_in is also empty for a folder that does not exist, so this holds whether or not the
    // round created it.
    EXPECT_TRUE(names_in(folder()).empty());
    auto around_after = names_in(agent.dir.path());
    std::erase(around_after, "protheus");
    EXPECT_EQ(around_after, around_before);
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
}

const std::string kNotAName = ": nome de arquivo invalido";
const std::string kDevice = ": nome de arquivo reservado para dispositivo do sistema";

// The check runs on the last component, not on the text sent: "sub\.." is reported as ".." and
// "C:\dados\Com1.XML" as Com1.XML. Device names match in either case and with an extension, so
// nul.xml is refused just like CON.
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableNames,
    ::testing::Values(UnusableCase{"Dot", ".", "GFE: erro ao gravar ." + kNotAName},
                      UnusableCase{"DotDot", "..", "GFE: erro ao gravar .." + kNotAName},
                      UnusableCase{"DotDotAfterAFolder", "sub\\..", "GFE: erro ao gravar .." + kNotAName},
                      UnusableCase{"DotsAndSpaces", ". .", "GFE: erro ao gravar . ." + kNotAName},
                      UnusableCase{"Con", "CON", "GFE: erro ao gravar CON" + kDevice},
                      UnusableCase{"NulWithExtension", "nul.xml", "GFE: erro ao gravar nul.xml" + kDevice},
                      UnusableCase{"Com1AfterAPath", "C:\\dados\\Com1.XML",
                                   "GFE: erro ao gravar Com1.XML" + kDevice},
                      UnusableCase{"Lpt9", "lpt9", "GFE: erro ao gravar lpt9" + kDevice}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// Skipped elements leave no log line of their own; the total in the closing line is the one place
// where they show.
TEST_F(GfeRoundTest, ElementsWithoutContentOrKeyAreSkippedButCounted) {
    json wrapped = cte("C", "", "<cte>3</cte>");
    // Content as mail-style Base64: wrapped lines and spaces are skipped.
    std::string text = wrapped["xml_base64"];
    // The 12 bytes of content encode to 16 characters, so there is text after both cuts: a line
    // break follows character 4, and a space and a newline follow character 8.
    wrapped["xml_base64"] = text.substr(0, 4) + "\r\n" + text.substr(4, 4) + " \n" + text.substr(8);
    // B has a key and a name but no xml_base64, so it is the one passed over: two lines for three
    // elements, and a closing line of 2 of 3. The third element has no name and is written under
    // its key, as C.xml.
    set_pending(json::array(
        {cte("A", "a.xml", "<cte>1</cte>"), {{"chave_acesso", "B"}, {"nome_arquivo", "b.xml"}}, wrapped}));

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{delivered("a.xml"), delivered("C.xml"), closing(2, 3)}));
    // The names are sorted by byte value, which puts capitals before small letters: "C.xml" comes
    // before "a.xml".
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"C.xml", "a.xml"}));
    EXPECT_EQ(read_file(folder() / "C.xml"), "<cte>3</cte>");
    EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"A", "C"}));

    // Without a key, or with null content, an element is passed over the same way.
    server.clear_requests();
    // A second round on the same agent. The first two elements carry content that decodes, so the
    // missing or empty key alone is what rules them out; the third has a key but null content.
    set_pending(json::array({{{"nome_arquivo", "x.xml"}, {"xml_base64", "QQ=="}},
                             {{"chave_acesso", ""}, {"xml_base64", "QQ=="}},
                             {{"chave_acesso", "D"}, {"xml_base64", nullptr}}}));
    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    // The messages of the first round are still in the list, so only the last line is compared.
    EXPECT_EQ(agent.messages().back(), closing(0, 3));
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"C.xml", "a.xml"}));
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
}

// The line for a document that had to take another name: nome is the name it was written under,
// arquivo the one it should have had. All three parameters are strings, so swapped arguments still
// compile.
std::string renamed(const std::string& nome, const std::string& arquivo, const std::string& pasta) {
    return "GFE: " + nome + " entregue em '" + pasta + "' (o nome " + arquivo +
           " ja estava em uso por outro CT-e).";
}

// A takes mesmo.xml. B, once its folder part is cut, wants the same name and gets its key in
// front: B_mesmo.xml. C differs from A's name only in case, which counts as taken too, and keeps
// its own spelling in C_MESMO.xml.
TEST_F(GfeRoundTest, DocumentsNamedAlikeEachGetAFileOfTheirOwn) {
    // Three documents the service names alike (one with a folder part, one in another case, as a
    // Windows folder sees the same name), and the first listed twice.
    set_pending(json::array(
        {cte("A", "mesmo.xml", "<cte>primeiro</cte>"), cte("B", "x/mesmo.xml", "<cte>2</cte>"),
         cte("C", "MESMO.xml", "<cte>terceiro</cte>"), cte("A", "mesmo.xml", "<cte>primeiro</cte>")}));

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"B_mesmo.xml", "C_MESMO.xml", "mesmo.xml"}));
    EXPECT_EQ(read_file(folder() / "mesmo.xml"), "<cte>primeiro</cte>");
    EXPECT_EQ(read_file(folder() / "B_mesmo.xml"), "<cte>2</cte>");
    EXPECT_EQ(read_file(folder() / "C_MESMO.xml"), "<cte>terceiro</cte>");
    // The second listing of A finds its own content in mesmo.xml, so it reuses that file under the
    // plain name. It is still confirmed again and counted, which makes 4 of 4.
    EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"A", "B", "C", "A"}));
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{delivered("mesmo.xml"), renamed("B_mesmo.xml", "mesmo.xml", pasta()),
                                        renamed("C_MESMO.xml", "MESMO.xml", pasta()), delivered("mesmo.xml"),
                                        closing(4, 4)}));
}

// CTE1 tries cte1.xml, then CTE1_cte1.xml, and finds other content in both, so a number goes
// between key and name: CTE1_2_cte1.xml. CTE2 finds exactly its own bytes and is confirmed without
// a second copy.
TEST_F(GfeRoundTest, AFileAlreadyThereIsKeptUnlessItHoldsTheSameDocument) {
    // cte1.xml holds another document the ERP has not taken yet, and so does the first
    // alternative name; CTE2.xml is this very document, left by a round whose confirmation failed.
    write_file(folder() / "cte1.xml", "<antigo/>");
    write_file(folder() / "CTE1_cte1.xml", "<outro/>");
    write_file(folder() / "CTE2.xml", "<cteProc>2</cteProc>");

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(agent.messages(), (std::vector<std::string>{renamed("CTE1_2_cte1.xml", "cte1.xml", pasta()),
                                                          delivered("CTE2.xml"), closing(2, 2)}));
    EXPECT_EQ(read_file(folder() / "cte1.xml"), "<antigo/>");
    EXPECT_EQ(read_file(folder() / "CTE1_cte1.xml"), "<outro/>");
    EXPECT_EQ(read_file(folder() / "CTE1_2_cte1.xml"), "<cteProc>1</cteProc>");
    EXPECT_EQ(read_file(folder() / "CTE2.xml"), "<cteProc>2</cteProc>");
    EXPECT_EQ(names_in(folder()),
              (std::vector<std::string>{"CTE1_2_cte1.xml", "CTE1_cte1.xml", "CTE2.xml", "cte1.xml"}));
    EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"CTE1", "CTE2"}));
}

// With reason_is_prefix the text after the reason is left open. An empty reason, as in
// ConnectionDropped, then checks just the fixed start of the line.
struct ConfirmCase {
    const char* name;
    Fault fault;
    std::string reason;
    bool reason_is_prefix = false;
};

class ConfirmationFails : public GfeRoundTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmationFails, KeepsTheFileAndDoesNotCountIt) {
    Fault fault = GetParam().fault;
    // The fault is limited to one request, so CTE1's confirmation fails and CTE2's goes through.
    // That shows one failure does not end the round.
    server.inject("/api/gfe/confirmar", fault.only(1));

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    const auto messages = agent.messages();
    // An ASSERT, because the checks below index into the list and must not run on a shorter one.
    ASSERT_EQ(messages.size(), 3u);
    const std::string head = "GFE: gravado localmente mas falha ao confirmar no servidor (cte1.xml): ";
    if (GetParam().reason_is_prefix) {
        EXPECT_EQ(messages[0].substr(0, head.size() + GetParam().reason.size()), head + GetParam().reason)
            << messages[0];
    } else {
        EXPECT_EQ(messages[0], head + GetParam().reason);
    }
    EXPECT_EQ(messages[1], delivered("CTE2.xml"));
    EXPECT_EQ(messages[2], closing(1, 2));
    // The file stays although its document is not counted. A later round that lists CTE1 again can
    // match it by content instead of writing a second copy.
    EXPECT_EQ(read_file(folder() / "cte1.xml"), "<cteProc>1</cteProc>");
    EXPECT_EQ(server.confirmed_ctes(), std::vector<std::string>{"CTE2"});
}

// An error status is reported by its code and phrase even when the body holds a reason: the 404
// gives "HTTP Error 404: Not Found", not "CT-e nao esta pendente". The body's own error text is
// used when a 200 answer says success is false.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfirmationFails,
    ::testing::Values(
        ConfirmCase{"Refused", Fault::respond(200, R"({"success": false, "error": "CT-e bloqueado"})"),
                    "CT-e bloqueado"},
        ConfirmCase{"RefusedWithoutReason", Fault::respond(200, R"({"success": false})"),
                    "motivo nao informado pelo servidor"},
        ConfirmCase{"ErrorStatus",
                    Fault::respond(404, R"({"success": false, "error": "CT-e nao esta pendente"})"),
                    "HTTP Error 404: Not Found"},
        ConfirmCase{"NotJson", Fault::not_json(200), "resposta JSON invalida", true},
        ConfirmCase{"ConnectionDropped", Fault::drop(), "", true}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

TEST_F(GfeRoundTest, ContentThatDoesNotDecodeLeavesNoFileAndIsNotConfirmed) {
    // A's text has 10 characters: two groups of four and two left over without "==", which is
    // refused rather than completed. In B the four characters of "PGE+" fill positions 0 to 3, so
    // the first foreign byte, 0xC3, is at position 4. Its two bytes form one valid UTF-8
    // character, as JSON text requires.
    set_pending(json::array(
        {{{"chave_acesso", "A"}, {"nome_arquivo", "a.xml"}, {"xml_base64", "PGE+PC9hPg"}},
         {{"chave_acesso", "B"}, {"nome_arquivo", "b.xml"}, {"xml_base64", "PGE+\xC3\xA9PC9hPg=="}},
         cte("C", "c.xml", "<c/>")}));

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(
        agent.messages(),
        (std::vector<std::string>{
            "GFE: erro ao gravar a.xml: conteudo Base64 com grupo final incompleto",
            "GFE: erro ao gravar b.xml: conteudo Base64 com caractere nao ASCII (byte 0xC3 na posicao 4)",
            delivered("c.xml"), closing(1, 3)}));
    // Neither refused document left an empty or partial file, and the good one after them was
    // still delivered.
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"c.xml"});
    EXPECT_EQ(server.confirmed_ctes(), std::vector<std::string>{"C"});
}

struct RefusalCase {
    const char* name;
    std::errc error;
    std::string reason;
};

class RefusingFolder : public GfeRoundTest, public ::testing::WithParamInterface<RefusalCase> {};

// cte1.xml holds other content, so CTE1 moves on to CTE1_cte1.xml before the write is refused.
// That is why the error line names the alternative and not cte1.xml.
TEST_P(RefusingFolder, GivesOneLinePerDocumentWithTheReasonAndConfirmsNothing) {
    // A document delivered in an earlier round stays as it was.
    write_file(folder() / "cte1.xml", "<anterior/>");
    // The refusal comes from the test platform, not from the real folder, so the earlier file can
    // be put there first and read back afterwards.
    agent.platform.refusing_folders.push_back({folder(), std::make_error_code(GetParam().error)});

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    const std::string why =
        ": nao foi possivel criar ou substituir o arquivo na pasta de destino (" + GetParam().reason + ")";
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{"GFE: erro ao gravar CTE1_cte1.xml" + why,
                                        "GFE: erro ao gravar CTE2.xml" + why, closing(0, 2)}));
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"cte1.xml"});
    EXPECT_EQ(read_file(folder() / "cte1.xml"), "<anterior/>");
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusingFolder,
    ::testing::Values(RefusalCase{"DiskFull", std::errc::no_space_on_device, "disco cheio"},
                      RefusalCase{"ReadOnlyFolder", std::errc::permission_denied, "permissao negada"},
                      RefusalCase{"ReadOnlyDisk", std::errc::read_only_file_system, "disco somente leitura"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Matching content is not enough when the existing file is read-only: CTE2 is reported as a write
// failure and stays unconfirmed, while the same match in a writable file is accepted. CTE1 is not
// affected.
TEST_F(GfeRoundTest, TheSameDocumentInAReadOnlyFileIsAWriteFailure) {
    write_file(folder() / "CTE2.xml", "<cteProc>2</cteProc>");
    fs::permissions(folder() / "CTE2.xml",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{delivered("cte1.xml"),
                                        "GFE: erro ao gravar CTE2.xml: o arquivo existente e somente leitura",
                                        closing(1, 2)}));
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"CTE2.xml", "cte1.xml"}));
    EXPECT_EQ(server.confirmed_ctes(), std::vector<std::string>{"CTE1"});
}

}  // namespace
}  // namespace orvanta::testing
