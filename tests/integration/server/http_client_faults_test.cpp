// The HTTP client against a hostile or broken service: endless and broken bodies, redirects to
// other origins, connections that die after the request went out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/http_client.h"
#include "support/standin_fixture.h"

namespace orvanta::testing {
namespace {

using standin::Fault;
using ::testing::HasSubstr;

class HttpClientFaults : public StandinTest {};

const std::vector<HttpHeader> kCredentials = {{"X-Orvanta-User", kUser}, {"X-Orvanta-Pass", kPassword}};

HttpRequest get_request(const std::string& url, std::vector<HttpHeader> headers = kCredentials) {
    return {"GET", url, std::move(headers), std::nullopt};
}

// A body that never ends is cut at the cap, the request fails on its own, and the same client
// goes on to the next request.
TEST_F(HttpClientFaults, AnEndlessBodyStopsAtTheCapAndTheClientCarriesOn) {
    server.inject("/api/lumaro/version", Fault::endless_body(200).only(1));
    HttpClient client;
    try {
        client.send(get_request(url("/api/lumaro/version")), test_waits());
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "resposta maior que o limite de 8 MB");
    }
    EXPECT_EQ(client.send(get_request(url("/api/lumaro/version")), test_waits()).status, 200);
}

TEST_F(HttpClientFaults, EachRequestCanSetItsOwnCap) {
    const std::string answer(300 * 1024, 'x');
    server.inject("/download", Fault::respond(200, answer, "application/octet-stream"));
    HttpClient client;
    HttpRequest small = get_request(url("/download"));
    small.max_body_bytes = 256 * 1024;
    EXPECT_THROW(client.send(small, test_waits()), HttpTransportError);
    HttpRequest large = get_request(url("/download"));
    large.max_body_bytes = 512u << 20;
    EXPECT_EQ(client.send(large, test_waits()).body, answer);
}

// Each wait is short, so only the bound on the whole transfer can end a body that trickles.
TEST_F(HttpClientFaults, ATricklingBodyFailsBelowTheMinimumSpeedAndTheClientCarriesOn) {
    server.inject("/api/lumaro/version", Fault::trickle(std::chrono::milliseconds(200)).only(1));
    HttpClient client;
    HttpTimeouts waits = test_waits();
    waits.wait = std::chrono::milliseconds(1000);
    waits.min_bytes_per_second = 100;
    try {
        client.send(get_request(url("/api/lumaro/version")), waits);
        FAIL() << "no failure";
    } catch (const HttpTransportError& e) {
        EXPECT_STREQ(e.what(), "transferencia lenta demais (menos de 100 bytes/s por 1 s)");
    }
    EXPECT_EQ(client.send(get_request(url("/api/lumaro/version")), waits).status, 200);
}

// A success body can go to a sink as it arrives instead of into memory, past the memory cap.
TEST_F(HttpClientFaults, ASinkTakesASuccessBodyPieceByPiece) {
    const std::string answer((9u << 20) + 5, 'x');
    server.inject("/download", Fault::respond(200, answer, "application/octet-stream"));
    server.inject("/erro", Fault::respond(500, "falhou", "text/plain"));
    HttpClient client;
    std::string received;
    int pieces = 0;
    HttpRequest request = get_request(url("/download"));
    request.max_body_bytes = 0;
    request.body_sink = [&](std::string_view piece) {
        received.append(piece);
        ++pieces;
        return true;
    };
    const HttpResponse response = client.send(request, test_waits());
    EXPECT_TRUE(response.body.empty());
    EXPECT_TRUE(received == answer);
    EXPECT_GT(pieces, 1);

    // An error answer's body is not the sink's: it travels with the error.
    received.clear();
    request.url = url("/erro");
    try {
        client.send(request, test_waits());
        FAIL() << "no failure";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.body(), "falhou");
    }
    EXPECT_TRUE(received.empty());

    // A sink that refuses ends the request.
    request.url = url("/download");
    request.body_sink = [](std::string_view) { return false; };
    EXPECT_THROW(client.send(request, test_waits()), HttpTransportError);
}

struct BrokenAnswer {
    const char* name;
    Fault fault;
    long status;  // 0: no status to report, a transport failure
    std::string body;
};

class HttpClientBrokenBody : public StandinTest, public ::testing::WithParamInterface<BrokenAnswer> {};

// A status line that arrived is the failure reported, with whatever part of the body came.
TEST_P(HttpClientBrokenBody, KeepsTheStatusThatArrived) {
    server.inject("/api/gfe/pendentes", GetParam().fault);
    HttpClient client;
    HttpRequest request = get_request(url("/api/gfe/pendentes"));
    request.max_body_bytes = 64 * 1024;
    try {
        client.send(request, test_waits());
        FAIL() << "no failure";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), GetParam().status);
        EXPECT_EQ(e.body(), GetParam().body);
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(GetParam().status, 0) << e.what();
    }
    server.clear_faults();
    EXPECT_EQ(client.send(get_request(url("/api/gfe/pendentes")), test_waits()).status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientBrokenBody,
    ::testing::Values(
        BrokenAnswer{"server_error_cut", Fault::cut_body(500, "{\"error\": \"fal"), 500, "{\"error\": \"fal"},
        BrokenAnswer{"unauthorised_cut", Fault::cut_body(401, ""), 401, ""},
        BrokenAnswer{"unavailable_endless", Fault::endless_body(503), 503, std::string(64 * 1024, ' ')},
        BrokenAnswer{"success_cut", Fault::cut_body(200, "{\"ok\""), 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Two stand-ins on two ports: two origins on one host.
class HttpClientRedirectOrigin : public StandinTest {
protected:
    HttpClientRedirectOrigin() : other(small_service()) { other.start(); }
    standin::StandinServer other;
};

TEST_F(HttpClientRedirectOrigin, CredentialsStayWithTheOriginTheRequestStartedAt) {
    server.inject("/away", Fault::redirect_chain(1, other.base_url() + "/api/gfe/pendentes"));
    server.inject("/here", Fault::redirect_chain(2, "/api/gfe/pendentes"));
    HttpClient client;
    std::vector<HttpHeader> headers = kCredentials;
    headers.emplace_back("X-Orvanta-CNPJ", "11222333000181");

    // Elsewhere the service refuses the anonymous request: that is the point.
    EXPECT_THROW(client.send(get_request(url("/away"), headers), test_waits()), HttpError);
    const auto away = other.requests_to("/api/gfe/pendentes");
    ASSERT_EQ(away.size(), 1u);
    EXPECT_FALSE(away[0].header("X-Orvanta-User").has_value());
    EXPECT_FALSE(away[0].header("X-Orvanta-Pass").has_value());
    EXPECT_EQ(away[0].header("X-Orvanta-CNPJ"), "11222333000181") << "other headers go along";

    const HttpResponse here = client.send(get_request(url("/here"), headers), test_waits());
    EXPECT_EQ(here.final_url, url("/api/gfe/pendentes"));
    const auto kept = server.requests_to("/api/gfe/pendentes");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].header("X-Orvanta-User"), std::string("Jos\xE9"));
    EXPECT_EQ(kept[0].header("X-Orvanta-Pass"), kPassword);
}

// The service took the upload but the answer was lost with the connection. The client says so
// instead of sending the upload again on a new connection behind the caller's back.
TEST_F(HttpClientFaults, AnUploadWhoseAnswerIsLostIsNotSentAgain) {
    server.inject("/api/upload-xml", Fault::respond(200, "{\"mensagem\": \"ok\"}"), "POST");
    HttpClient client;
    HttpRequest upload{"POST", url("/api/upload-xml"), kCredentials, std::string("upload")};
    EXPECT_EQ(client.send(upload, test_waits()).status, 200);
    server.lose_answers("/api/upload-xml", 1);
    EXPECT_THROW(client.send(upload, test_waits()), HttpTransportError);
    EXPECT_EQ(server.requests_to("/api/upload-xml").size(), 2u);

    // Reading is safe to repeat: a GET may still go over a kept connection.
    EXPECT_EQ(client.send(get_request(url("/api/lumaro/version")), test_waits()).status, 200);
}

}  // namespace
}  // namespace orvanta::testing
