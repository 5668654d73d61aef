#include "server/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/standin_fixture.h"
#include "tls_identity.h"

namespace orvanta::testing {
namespace {

using standin::Fault;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class HttpClientTest : public StandinTest {};

const std::vector<HttpHeader> kCredentials = {{"X-Orvanta-User", kUser}, {"X-Orvanta-Pass", kPassword}};

TEST_F(HttpClientTest, HeaderValuesLeaveAsLatin1BytesAndEmptyValuesAreKept) {
    HttpClient client;
    client.send({"GET",
                 url("/api/lumaro/version"),
                 {{"X-Orvanta-User", kUser}, {"X-Orvanta-Pass", kPassword}, {"X-Orvanta-CNPJ", ""}},
                 std::nullopt},
                test_waits());
    const auto received = server.requests_to("/api/lumaro/version");
    ASSERT_EQ(received.size(), 1u);
    // The accented letter goes in as two UTF-8 bytes (C3 A9) and must arrive as the single Latin-1
    // byte E9.
    EXPECT_EQ(received[0].header("X-Orvanta-User"), std::string("Jos\xE9"));
    EXPECT_EQ(received[0].header("X-Orvanta-Pass"), "se nha");
    // curl drops a header written as a name and colon with nothing after it, so an empty value
    // arrives only if the client asks for it explicitly.
    EXPECT_EQ(received[0].header("X-Orvanta-CNPJ"), "");
}

// `name` becomes part of the generated test's name, where gtest takes only letters, digits and
// underscores.
struct BadHeader {
    const char* name;
    HttpHeader header;
};

class HttpClientRefusesHeader : public StandinTest, public ::testing::WithParamInterface<BadHeader> {};

TEST_P(HttpClientRefusesHeader, BeforeAnythingIsSent) {
    HttpClient client;
    EXPECT_THROW(
        client.send({"POST", url("/api/upload-xml"), {GetParam().header}, std::string("body")}, test_waits()),
        HttpTransportError);
    // The exception alone could also come from a failure midway; an empty record shows the check
    // ran before any request went out.
    EXPECT_TRUE(server.requests().empty());
}

// Each case breaks a different rule. The euro sign is valid UTF-8 but lies above U+00FF, so
// Latin-1 has no byte for it. A line feed would end the header and let "X-Evil: 1" pass as one of
// its own. A lone E9 byte is an unfinished UTF-8 sequence. A colon inside the name would make the
// server read "X-Bad" with the value "Name: v".
INSTANTIATE_TEST_SUITE_P(Table, HttpClientRefusesHeader,
                         ::testing::Values(BadHeader{"euro_sign", {"X-Orvanta-Pass", "10\xE2\x82\xAC"}},
                                           BadHeader{"line_feed", {"X-Orvanta-User", "ana\nX-Evil: 1"}},
                                           BadHeader{"carriage_return", {"X-Orvanta-User", "ana\r"}},
                                           BadHeader{"not_utf8", {"X-Orvanta-User", "Jos\xE9"}},
                                           BadHeader{"name_with_colon", {"X-Bad:Name", "v"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is the redirect status the server answers the POST with.
class HttpClientRedirectAfterPost : public StandinTest, public ::testing::WithParamInterface<int> {};

TEST_P(HttpClientRedirectAfterPost, ContinuesAsGetWithoutTheBody) {
    server.inject("/api/gfe/confirmar", Fault::redirect_chain(1, "/api/lumaro/version", GetParam()), "POST");
    HttpClient client;
    auto headers = kCredentials;
    const auto response = client.send(
        {"POST", url("/api/gfe/confirmar"), headers, std::string("{\"chave_acesso\": \"X\"}")}, test_waits());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.final_url, url("/api/lumaro/version"));
    const auto followed = server.requests_to("/api/lumaro/version");
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].method, "GET");
    EXPECT_EQ(followed[0].body, "");
    // A Content-Length left over from the POST would announce a body that the GET does not carry.
    EXPECT_FALSE(followed[0].header("Content-Length").has_value());
}

// 307 and 308 are absent because they keep the method and the body instead of turning the request
// into a GET.
INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientRedirectAfterPost, ::testing::Values(301, 302, 303),
                         [](const auto& info) { return "status_" + std::to_string(info.param); });

TEST_F(HttpClientTest, FollowsAChainAndReportsTheFinalAddress) {
    server.inject("/start", Fault::redirect_chain(4, "/api/lumaro/version"));
    HttpClient client;
    const auto response = client.send({"GET", url("/start"), kCredentials, std::nullopt}, test_waits());
    EXPECT_EQ(response.final_url, url("/api/lumaro/version"));
    EXPECT_THAT(response.body, HasSubstr("\"version\":\"1.3.0\""));
    // Four redirects plus the answer at the end of the chain make five requests.
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(HttpClientTest, GivesUpOnAnEndlessChain) {
    server.inject("/loop", Fault::redirect_chain(1, "/loop"));
    HttpClient client;
    try {
        client.send({"GET", url("/loop"), {}, std::nullopt}, test_waits());
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "redirecionamentos demais (mais de 10)");
    }
    // The first request and ten followed redirects make 11; the bound leaves room for one more.
    EXPECT_LE(server.requests().size(), 12u);
}

// Credentials marked as the origin's follow a chain hop by hop: kept on the same server, given up
// for good once the chain leaves it, and the chain is still bounded.
TEST_F(HttpClientTest, OriginHeadersStayWithTheServerTheyWereMeantFor) {
    // A second server on the same host has its own port, which is enough to make it another
    // origin.
    standin::StandinServer other(small_service());
    other.start();
    // The first redirect stays on this server and the second leaves it, so two requests are
    // recorded here and one at the other server.
    server.inject("/start", Fault::redirect_chain(2, other.base_url() + "/api/lumaro/version"));
    HttpClient client;
    // X-Trace is an ordinary header, there to show that leaving the origin strips the credentials
    // and not everything.
    HttpRequest request{"GET", url("/start"), {{"X-Trace", "1"}}, std::nullopt};
    request.origin_headers = kCredentials;
    EXPECT_THROW(client.send(request, test_waits()), HttpError);  // the other server wants them
    const auto hops = server.requests();
    ASSERT_EQ(hops.size(), 2u);
    for (const auto& hop : hops) EXPECT_EQ(hop.header("X-Orvanta-Pass"), kPassword) << hop.path;
    const auto away = other.requests();
    ASSERT_EQ(away.size(), 1u);
    EXPECT_FALSE(away[0].header("X-Orvanta-User").has_value());
    EXPECT_FALSE(away[0].header("X-Orvanta-Pass").has_value());
    EXPECT_EQ(away[0].header("X-Trace"), "1");

    server.inject("/loop", Fault::redirect_chain(1, "/loop"));
    // The request still has its origin headers, so this covers the limit on that way of following
    // too: the first request plus ten redirects, 11 in all.
    request.url = url("/loop");
    EXPECT_THROW(client.send(request, test_waits()), HttpTransportError);
    EXPECT_EQ(server.requests_to("/loop").size(), 11u);
}

TEST_F(HttpClientTest, BodyLimitTakesAnAnswerOfExactlyThatSizeAndRefusesOneByteMore) {
    // The size is measured from a real answer, so the two limits below sit exactly on the boundary
    // and one byte under it.
    const std::string body = get("/api/lumaro/download", kCredentials).body;
    HttpClient client;
    HttpRequest request{"GET", url("/api/lumaro/download"), kCredentials, std::nullopt};
    request.max_body_bytes = body.size();
    EXPECT_EQ(client.send(request, test_waits()).body, body);
    request.max_body_bytes = body.size() - 1;
    EXPECT_THROW(client.send(request, test_waits()), HttpTransportError);
    // The client is fit for the next request after a refused one.
    request.max_body_bytes = 0;
    // A limit of zero does not mean "accept no bytes": the whole body arrives.
    EXPECT_EQ(client.send(request, test_waits()).body, body);
}

struct ErrorCase {
    int status;
    const char* reason;
};

class HttpClientErrorStatus : public StandinTest, public ::testing::WithParamInterface<ErrorCase> {};

// An error status is thrown, not returned, and the exception has to keep everything the caller may
// want to show. For 404 the message reads "HTTP Error 404: Not Found", while the body stays apart
// in body().
TEST_P(HttpClientErrorStatus, CarriesStatusReasonAndReadableBody) {
    const std::string body = "{\"error\": \"motivo " + std::to_string(GetParam().status) + "\"}";
    // The status number is part of the body, so each case has to return its own answer.
    server.inject("/api/gfe/pendentes", Fault::respond(GetParam().status, body));
    HttpClient client;
    try {
        client.send({"GET", url("/api/gfe/pendentes"), kCredentials, std::nullopt}, test_waits());
        FAIL() << "no failure";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), GetParam().status);
        EXPECT_EQ(e.reason(), GetParam().reason);
        EXPECT_EQ(e.body(), body);
        EXPECT_EQ(e.final_url(), url("/api/gfe/pendentes"));
        EXPECT_EQ(std::string(e.what()),
                  "HTTP Error " + std::to_string(GetParam().status) + ": " + GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpClientErrorStatus,
                         ::testing::Values(ErrorCase{401, "Unauthorized"}, ErrorCase{404, "Not Found"},
                                           ErrorCase{500, "Internal Server Error"},
                                           ErrorCase{502, "Bad Gateway"}),
                         [](const auto& info) { return "status_" + std::to_string(info.param.status); });

// The server would answer after 5 s but the client waits only 300 ms. The lower bound shows that
// it did wait; the upper one, 3 s, leaves slack for a slow machine yet stays below the server's
// delay.
TEST_F(HttpClientTest, ASilentServerTimesOutAfterTheWaitNotTheServerDelay) {
    server.inject("/api/lumaro/version", Fault::delay_by(std::chrono::seconds(5)));
    HttpClient client;
    const auto started = std::chrono::steady_clock::now();
    try {
        client.send({"GET", url("/api/lumaro/version"), kCredentials, std::nullopt},
                    {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "tempo esgotado (nenhum dado do servidor em 300 ms)");
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

// Counterpart of the timeout case: a 150 ms delay is well inside the 1000 ms wait, so a pause
// alone must not fail the request.
TEST_F(HttpClientTest, ASlowAnswerWithinTheWaitArrives) {
    server.inject("/api/lumaro/version", Fault::delay_by(std::chrono::milliseconds(150)));
    HttpClient client;
    EXPECT_EQ(client
                  .send({"GET", url("/api/lumaro/version"), kCredentials, std::nullopt},
                        {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)})
                  .status,
              200);
}

// No status line arrives, so there is nothing to build an HttpError from.
TEST_F(HttpClientTest, ADroppedConnectionIsATransportFailure) {
    server.inject("/api/lumaro/version", Fault::drop());
    HttpClient client;
    EXPECT_THROW(client.send({"GET", url("/api/lumaro/version"), kCredentials, std::nullopt}, test_waits()),
                 HttpTransportError);
}

TEST_F(HttpClientTest, ARefusedConnectionIsSaidInPortuguese) {
    // The address is read while the server is up; once it stops, nothing listens on that port and
    // the connection is refused at once instead of timing out.
    const std::string address = server.base_url();
    server.stop();
    HttpClient client;
    try {
        client.send({"GET", address + "/api/lumaro/version", {}, std::nullopt}, test_waits());
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "nao foi possivel conectar ao servidor");
    }
}

TEST_F(HttpClientTest, CookieStoreCarriesTheSessionAndAPlainClientHasNone) {
    // Cookies are opt-in per client: the login's session cookie lives in this object and goes out
    // with its next request.
    HttpClient session(HttpClient::Cookies::InMemory);
    session.send({"POST", url("/login"), {}, std::string("username=Jos%C3%A9&password=se+nha")},
                 test_waits());
    EXPECT_EQ(session.send({"GET", url("/api/empresas-lista"), {}, std::nullopt}, test_waits()).status, 200);

    HttpClient plain;
    // The login itself goes through here as well. In the form encoding %C3%A9 is the accented
    // letter in UTF-8 and + is a space.
    plain.send({"POST", url("/login"), {}, std::string("username=Jos%C3%A9&password=se+nha")}, test_waits());
    EXPECT_THROW(plain.send({"GET", url("/api/empresas-lista"), {}, std::nullopt}, test_waits()), HttpError);
    // The last request carried no Cookie header, which ties the refusal to the missing session and
    // not to a failed login.
    EXPECT_FALSE(server.requests().back().header("Cookie").has_value());
}

class HttpClientTls : public StandinTest {
protected:
    HttpClientTls() : StandinTest(tls_options()) {}
    // Static because it runs to build the base class's argument, before this object exists.
    static standin::StandinOptions tls_options() {
        standin::StandinOptions options;
        if (standin::tls_available()) options.tls = standin::make_self_signed_identity();
        return options;
    }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running; the constructor has already finished
        // by then, with no TLS identity set.
        if (!standin::tls_available()) {
            GTEST_SKIP() << "the stand-in serves no TLS in this build (no OpenSSL for Windows); the agent's "
                            "Schannel TLS is checked against the build machine's stand-in";
        }
    }
};

TEST_F(HttpClientTls, RefusesASelfSignedCertificate) {
    // Guards the test's meaning: over plain HTTP there would be no certificate to refuse.
    ASSERT_THAT(server.base_url(), StartsWith("https://127.0.0.1:"));
    HttpClient client;
    try {
        client.send({"GET", url("/api/lumaro/version"), kCredentials, std::nullopt}, test_waits());
        FAIL() << "an untrusted certificate was accepted";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "certificado do servidor nao confiavel");
    }
    // The handshake fails before the request is written, so the credentials in its headers never
    // reach the server.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace orvanta::testing
