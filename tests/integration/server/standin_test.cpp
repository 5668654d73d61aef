#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "multipart.h"
#include "server/form_encoding.h"
#include "server/json_reply.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;
using standin::Fault;
using ::testing::ElementsAre;

const std::vector<HttpHeader> kCredentials = {{"X-Orvanta-User", kUser}, {"X-Orvanta-Pass", kPassword}};

// The body the agent's upload builds: file part, then cnpj, tipo, ano and mes.
std::string upload_body(const std::string& boundary, const std::string& filename, const std::string& bytes,
                        const std::string& cnpj, const std::string& tipo = "NFe",
                        const std::string& ano = "2024", const std::string& mes = "03") {
    // The CRLF after the bytes belongs to the next delimiter, not to the file, so a parser has to
    // give back the bytes without it.
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                       filename + "\"\r\nContent-Type: application/xml\r\n\r\n" + bytes + "\r\n";
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"cnpj", cnpj}, {"tipo", tipo}, {"ano", ano}, {"mes", mes}}) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// A base of its own so the folder exists before the server that writes into it.
struct UploadFolder {
    TempDir uploads;
};

// Bases are built in the order listed and destroyed in reverse, so the folder also outlives the
// server. Swapping the two would hand options_for() a TempDir that is not constructed yet.
class StandinUpload : protected UploadFolder, public StandinTest {
protected:
    StandinUpload() : StandinTest(options_for(uploads)) {}
    static standin::StandinOptions options_for(const TempDir& dir) {
        standin::StandinOptions options;
        options.upload_dir = dir.path();
        return options;
    }

    // Takes the headers by value because it appends to them. Content-Type and CNPJ go out with
    // every upload, so a caller with other credentials differs from a good request in the
    // credentials alone.
    HttpResponse upload(const std::string& body, std::vector<HttpHeader> headers = kCredentials) {
        headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + kBoundary);
        headers.emplace_back("X-Orvanta-CNPJ", "11111111000111");
        HttpClient client;
        return client.send({"POST", server.upload_url(), headers, body}, test_waits());
    }

    // Has to stay equal to kB below: the table rows build their bodies with kB, while upload()
    // announces this one in Content-Type.
    const std::string kBoundary = "----OrvantaSync1700000000000";
};

// The stored path is cnpj/tipo/ano/mes/filename, with the blank in "nota 1.xml" turned into an
// underscore. The request is recorded apart from the stored file, as the bytes that arrived.
TEST_F(StandinUpload, StoresByCnpjTypeYearMonthAndKeepsTheRawRequest) {
    // The lone byte E7 is not valid UTF-8, so the comparisons below fail if the content is
    // converted anywhere on the way.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><nfe>\xE7</nfe>";
    const std::string body = upload_body(kBoundary, "nota 1.xml", xml, "11111111000111");
    const auto answer = parse_json_reply(upload(body).body);
    EXPECT_TRUE(answer.contains("mensagem"));

    const auto stored = server.uploads();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].user, kUser);
    EXPECT_EQ(stored[0].content, xml);
    EXPECT_EQ(read_file(uploads / "11111111000111/NFe/2024/03/nota_1.xml"), xml);

    const auto received = server.requests_to("/api/upload-xml");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(received[0].header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
    EXPECT_EQ(received[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(received[0].header("X-Orvanta-CNPJ"), "11111111000111");
}

// Each slash in the sent filename becomes an underscore while the dots stay, so
// ../../../escape.xml ends up as one plain name. The cnpj climbs as well, because it also becomes
// part of the path.
TEST_F(StandinUpload, NamesFromTheRequestCannotLeaveTheUploadFolder) {
    upload(upload_body(kBoundary, "../../../escape.xml", "<a/>", "../../etc"));
    const auto stored = server.uploads();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].stored_at);
    const auto canonical = std::filesystem::weakly_canonical(*stored[0].stored_at);
    const auto root = std::filesystem::weakly_canonical(uploads.path());
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    // rfind() from position 0 is a starts-with test. The separator is part of the prefix so that a
    // sibling such as /tmp/up2 does not count as inside /tmp/up.
    EXPECT_EQ(canonical.string().rfind(root.string() + separator, 0), 0u) << canonical;
    EXPECT_EQ(canonical.filename(), ".._.._.._escape.xml");
}

// One refused upload: what is sent, then the status and the key the JSON answer must hold. Refused
// credentials answer with "error", refused form data with "erro".
struct UploadRefusal {
    const char* name;
    std::string body;
    std::vector<HttpHeader> headers;
    int status;
    const char* key;
};

class StandinUploadRefuses : public StandinUpload, public ::testing::WithParamInterface<UploadRefusal> {};

TEST_P(StandinUploadRefuses, WithAnErrorObject) {
    try {
        upload(GetParam().body, GetParam().headers);
        FAIL() << "accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), GetParam().status);
        EXPECT_TRUE(parse_json_reply(e.body()).contains(GetParam().key)) << e.body();
    }
    EXPECT_TRUE(server.uploads().empty());
}

const std::string kB = "----OrvantaSync1700000000000";
// A row is wrong either in its credentials or in its form, never in both, so the status tells
// which check refused it. The empty header list of no_credentials is passed on explicitly and does
// not fall back to the kCredentials default.
INSTANTIATE_TEST_SUITE_P(
    Table, StandinUploadRefuses,
    ::testing::Values(
        UploadRefusal{"wrong_password",
                      upload_body(kB, "a.xml", "<a/>", "1"),
                      {{"X-Orvanta-User", kUser}, {"X-Orvanta-Pass", "x"}},
                      401,
                      "error"},
        UploadRefusal{"empty_credentials",
                      upload_body(kB, "a.xml", "<a/>", "1"),
                      {{"X-Orvanta-User", ""}, {"X-Orvanta-Pass", ""}},
                      401,
                      "error"},
        UploadRefusal{"no_credentials", upload_body(kB, "a.xml", "<a/>", "1"), {}, 401, "error"},
        UploadRefusal{"unknown_type", upload_body(kB, "a.xml", "<a/>", "1", "MDFe"), kCredentials, 400,
                      "erro"},
        UploadRefusal{"month_13", upload_body(kB, "a.xml", "<a/>", "1", "NFe", "2024", "13"), kCredentials,
                      400, "erro"},
        UploadRefusal{"empty_cnpj", upload_body(kB, "a.xml", "<a/>", ""), kCredentials, 400, "erro"},
        UploadRefusal{"no_closing_delimiter",
                      "--" + kB + "\r\nContent-Disposition: form-data; name=\"cnpj\"\r\n\r\n1", kCredentials,
                      400, "erro"}),
    [](const auto& info) { return std::string(info.param.name); });

// The content holds CRLF and two dashes, the start of a delimiter, but no boundary after them, so
// it must not end the part. The length 7 is given because a string built from the literal alone
// would stop at the zero byte.
TEST(MultipartParser, KeepsQuotedSemicolonsAndBinaryContent) {
    const std::string body = upload_body("b", "a;b.xml", std::string("x\r\n--\0y", 7), "123");
    const auto parts = standin::parse_multipart(body, "b");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 5u);
    EXPECT_EQ(parts->at(0).filename, "a;b.xml");
    EXPECT_EQ(parts->at(0).content, std::string("x\r\n--\0y", 7));
    EXPECT_EQ(parts->at(0).content_type, "application/xml");
    EXPECT_EQ(parts->at(1).name, "cnpj");
    EXPECT_EQ(parts->at(1).content, "123");
    EXPECT_EQ(standin::multipart_boundary("multipart/form-data; boundary=\"q b\""), "q b");
}

// Logs in once per test, in the constructor. The session cookie then lives in the client, so later
// portal requests have to go through session.
class StandinPortal : public StandinTest {
protected:
    StandinPortal() : session(HttpClient::Cookies::InMemory) {
        session.send({"POST", url("/login"), {}, form_encode({{"username", kUser}, {"password", kPassword}})},
                     test_waits());
    }
    json get_json(const std::string& path) {
        return parse_json_reply(session.send({"GET", url(path), {}, std::nullopt}, test_waits()).body);
    }
    HttpClient session;
};

TEST_F(StandinPortal, ListsCompaniesAndBranches) {
    EXPECT_EQ(get_json("/api/empresas-lista"),
              json::parse(R"({"data": [{"cnpj": "11111111000111", "razao_social": "Alfa Ltda"},
                                        {"cnpj": "22222222000122", "razao_social": "Beta S/A"}]})"));
    EXPECT_EQ(get_json("/api/empresas/11111111000111/filiais").at("data").size(), 2u);
    EXPECT_EQ(get_json("/api/empresas/22222222000122/filiais").at("data"), json::array());
}

// With the four added, seven documents exist in this order: K1, K2, 77, P0, P1, P2, P3. Three per
// page puts P0 to P2 on page 2 and leaves P3 alone on page 3; page 4 is past the end and comes
// back empty.
TEST_F(StandinPortal, PagesDocumentsAndFiltersByBranch) {
    server.update_data([](standin::StandinData& d) {
        for (int i = 0; i < 4; ++i) {
            d.add_document({{"chave", "P" + std::to_string(i)}, {"cnpj_empresa", "22222222000122"}}, "<p/>");
        }
    });
    auto keys = [](const json& page) {
        std::vector<std::string> out;
        for (const auto& d : page.at("data"))
            out.push_back(d.contains("chave") ? d["chave"].get<std::string>() : d["id"].dump());
        return out;
    };
    EXPECT_THAT(keys(get_json("/api/documentos?limit=3&page=1")), ElementsAre("K1", "K2", "77"));
    EXPECT_THAT(keys(get_json("/api/documentos?limit=3&page=3")), ElementsAre("P3"));
    EXPECT_THAT(keys(get_json("/api/documentos?limit=3&page=4")), ElementsAre());
    EXPECT_THAT(keys(get_json("/api/documentos?limit=500&page=1&filial=11111111000111")),
                ElementsAre("K1", "77"));
    // The filter runs before the paging: P0 to P3 match this branch, so page 2 of two holds P2 and
    // P3. K2 matches neither branch.
    EXPECT_THAT(keys(get_json("/api/documentos?limit=2&page=2&filial=22222222000122")),
                ElementsAre("P2", "P3"));
}

TEST_F(StandinPortal, DownloadsKnownDocumentsAnd404sTheRest) {
    EXPECT_EQ(session.send({"GET", url("/download/77"), {}, std::nullopt}, test_waits()).body,
              "<nfse>77</nfse>");
    try {
        session.send({"GET", url("/download/NAO-EXISTE"), {}, std::nullopt}, test_waits());
        FAIL() << "no 404";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 404);
    }
}

// The cookie has the right name but a made-up value: its presence alone must not count as a
// session.
TEST_F(StandinTest, PortalEndpointsRefuseWithoutAValidSession) {
    for (const char* path : {"/api/empresas-lista", "/api/documentos?limit=500&page=1", "/download/K1",
                             "/api/empresas/11111111000111/filiais"}) {
        HttpClient client;
        try {
            client.send({"GET", url(path), {{"Cookie", "orvanta_session=forjado"}}, std::nullopt},
                        test_waits());
            // Records the failure and goes on, so that one open path does not hide the others.
            ADD_FAILURE() << path << " answered without a session";
        } catch (const HttpError& e) {
            EXPECT_EQ(e.status(), 401) << path;
        }
    }
}

TEST_F(StandinTest, ConfirmedCteLeavesThePendingList) {
    HttpClient client;
    auto pending = [&] {
        return parse_json_reply(
            client.send({"GET", url("/api/gfe/pendentes?limit=50"), kCredentials, std::nullopt}, test_waits())
                .body);
    };
    const json before = pending();
    ASSERT_EQ(before.at("pendentes").size(), 2u);
    EXPECT_EQ(before["pendentes"][0], json({{"chave_acesso", "CTE1"},
                                            {"nome_arquivo", "cte1.xml"},
                                            {"xml_base64", "PGN0ZVByb2M+MTwvY3RlUHJvYz4="}}));
    client.send({"POST", url("/api/gfe/confirmar"), kCredentials, std::string("{\"chave_acesso\":\"CTE1\"}")},
                test_waits());
    EXPECT_EQ(pending().at("pendentes").size(), 1u);
    EXPECT_THAT(server.confirmed_ctes(), ElementsAre("CTE1"));
    // Confirming it again finds nothing pending.
    EXPECT_THROW(client.send({"POST", url("/api/gfe/confirmar"), kCredentials,
                              std::string("{\"chave_acesso\":\"CTE1\"}")},
                             test_waits()),
                 HttpError);
}

// The client port stands for the connection: a client that reconnected would show up under further
// ports, so one distinct port for 20 requests means the connection was kept.
TEST_F(StandinTest, OneKeptConnectionCarriesManyRequests) {
    HttpClient client;
    for (int i = 0; i < 20; ++i)
        client.send({"GET", url("/api/lumaro/version"), kCredentials, std::nullopt}, test_waits());
    std::set<int> ports;
    for (const auto& request : server.requests()) ports.insert(request.peer_port);
    EXPECT_EQ(server.requests().size(), 20u);
    EXPECT_EQ(ports.size(), 1u);
}

TEST_F(StandinTest, VersionAnnouncesTheDigestOfTheServedExecutable) {
    const json version = parse_json_reply(get("/api/lumaro/version", kCredentials).body);
    EXPECT_EQ(version.at("version"), "1.3.0");
    // Hashes the bytes really downloaded, so the announced digest is checked against what an agent
    // would receive.
    EXPECT_EQ(version.at("sha256"), standin::sha256_hex(get("/api/lumaro/download", kCredentials).body));
    EXPECT_THROW(get("/api/lumaro/version"), HttpError);
}

TEST(StandinDemo, DataSetHasWhatTheDemoPromises) {
    const auto demo = standin::StandinData::load(ORVANTA_STANDIN_DEMO_DIR "/demo.json");
    ASSERT_EQ(demo.accounts.size(), 1u);
    EXPECT_EQ(demo.accounts[0].username, "demo");
    ASSERT_EQ(demo.empresas.size(), 2u);
    for (const auto& empresa : demo.empresas) EXPECT_FALSE(empresa.at("filiais").empty());
    EXPECT_GE(demo.documentos.size(), 24u);
    // A set drops duplicates, so equal sizes further down mean that no two documents share a key.
    std::set<std::string> keys;
    for (const auto& doc : demo.documentos) {
        EXPECT_EQ(doc.key.size(), 44u);
        EXPECT_EQ(doc.xml.rfind("<?xml", 0), 0u);
        keys.insert(doc.key);
    }
    EXPECT_EQ(keys.size(), demo.documentos.size());
    EXPECT_EQ(demo.gfe_pendentes.size(), 2u);
    ASSERT_TRUE(demo.release);
    // Ties the demo release to the agent's own version: raising ORVANTA_AGENT_VERSION means
    // changing demo.json as well.
    EXPECT_EQ(demo.release->version, ORVANTA_AGENT_VERSION);
}

}  // namespace
}  // namespace orvanta::testing

namespace orvanta::testing {
namespace {

// The fault uses up its two requests and then steps aside, so the third gets the normal answer.
// Requests answered by a fault are recorded as well, which is why three are counted.
TEST_F(StandinTest, AFaultCanBeLimitedToSomeRequestsAndAMethod) {
    server.inject("/api/lumaro/version", Fault::respond(503, "{}").only(2), "GET");
    const std::vector<HttpHeader> credentials = {{"X-Orvanta-User", kUser}, {"X-Orvanta-Pass", kPassword}};
    EXPECT_THROW(get("/api/lumaro/version", credentials), HttpError);
    EXPECT_THROW(get("/api/lumaro/version", credentials), HttpError);
    EXPECT_EQ(get("/api/lumaro/version", credentials).status, 200);
    EXPECT_EQ(server.requests_to("/api/lumaro/version").size(), 3u);
}

}  // namespace
}  // namespace orvanta::testing
