#include "server/server_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings.h"
#include "server/json_reply.h"
#include "support/standin_fixture.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;
using standin::Fault;
using ::testing::HasSubstr;

// Only the second duration of each pair varies, the wait for an answer; the first stays at 3000
// ms. JSON calls and the login get the same limits.
ServerTimeouts test_timeouts(std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    ServerTimeouts t;
    t.json = {std::chrono::milliseconds(3000), wait};
    t.login = {std::chrono::milliseconds(3000), wait};
    return t;
}

class ServerAccessTest : public StandinTest {
protected:
    ServerAccessTest() : access(settings, test_timeouts()) {
        // The blanks around the address are deliberate: every test that keeps this value also
        // depends on them being trimmed before a URL is built.
        settings.api_url_var.set("  " + server.upload_url() + "  ");
        settings.username_var.set(kUser);
        settings.password_var.set(kPassword);
    }

    // Must stay declared before access, which is constructed from it; members are initialised in
    // declaration order.
    Settings settings;
    ServerAccess access;
};

// Both forms of the field reduce to a base without a trailing slash: the upload address loses its
// path, and "/vault/" becomes "/vault". The second check uses the same access object, so a base
// cached at construction would fail it. No request is sent.
TEST_F(ServerAccessTest, BaseAddressFollowsTheLiveField) {
    EXPECT_EQ(access._gfe_base_url(), server.base_url());
    settings.api_url_var.set("https://outro.example/vault/");
    EXPECT_EQ(access._gfe_base_url(), "https://outro.example/vault");
}

TEST_F(ServerAccessTest, AJsonAnswerFarAboveEightMegabytesIsRead) {
    // A listing of thousands of entries, or 50 pending CT-e of a few megabytes each.
    const std::string filler(12u << 20, 'x');
    // The filler is 12 << 20 = 12,582,912 characters, well over 8 MiB (8,388,608). The raw string
    // stops inside the value of "n", and the last piece closes the quote and the object. The fault
    // is registered by path alone, so it also answers the request that carries a query.
    server.inject("/api/gfe/pendentes", Fault::respond(200, R"({"success": true, "n": ")" + filler + "\"}"));
    const json answer = access._gfe_request("/api/gfe/pendentes?limit=50");
    // get_ref reads the string in place, without copying the 12 MB, and comparing sizes keeps a
    // failure message short.
    EXPECT_EQ(answer.at("n").get_ref<const std::string&>().size(), filler.size());
}

// The two wire fields matter only when sent is true; otherwise the test requires both headers to
// be absent.
struct CredentialCase {
    const char* name;
    std::string user;
    std::string password;
    bool sent;
    std::string user_on_wire;
    std::string password_on_wire;  // a server strips the blanks around a header value
};

class ServerAccessCredentials : public ServerAccessTest,
                                public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(ServerAccessCredentials, SentOnlyWhenBothAreFilled) {
    settings.username_var.set(GetParam().user);
    settings.password_var.set(GetParam().password);
    // The version endpoint refuses anonymous requests, which is not what is under test here.
    server.inject("/api/lumaro/version", Fault::respond(200, "{\"success\": true}"));
    access._gfe_request("/api/lumaro/version");
    const auto received = server.requests_to("/api/lumaro/version");
    ASSERT_EQ(received.size(), 1u);
    if (GetParam().sent) {
        // header() gives an optional, so a missing header fails this comparison even when the
        // expected text is empty. That is what separates a password of spaces, sent and received
        // as "", from one that was not sent.
        EXPECT_EQ(received[0].header("X-Orvanta-User"), GetParam().user_on_wire);
        EXPECT_EQ(received[0].header("X-Orvanta-Pass"), GetParam().password_on_wire);
    } else {
        EXPECT_FALSE(received[0].header("X-Orvanta-User").has_value());
        EXPECT_FALSE(received[0].header("X-Orvanta-Pass").has_value());
    }
}

// The user is trimmed before it is tested for emptiness, the password is not: "   " as user sends
// nothing, while "   " as password still counts as filled. The escapes are the UTF-8 forms of
// U+00A0 and U+3000, so trimming bytes of ASCII white space would not be enough. "p w%41" must
// arrive with its percent sign untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerAccessCredentials,
    ::testing::Values(
        CredentialCase{"both_filled_user_trimmed", "  ana ", "p w%41", true, "ana", "p w%41"},
        CredentialCase{"password_of_spaces_counts", "ana", "   ", true, "ana", ""},
        CredentialCase{"password_empty", "ana", "", false, "", ""},
        CredentialCase{"user_of_spaces_is_empty", "   ", "pw", false, "", ""},
        // Pasted from a web page: a no-break space is white space like any other.
        CredentialCase{"user_pasted_with_no_break_space", "ana\xC2\xA0", "pw", true, "ana", "pw"},
        CredentialCase{"user_of_ideographic_space_is_empty", "\xE3\x80\x80", "pw", false, "", ""},
        CredentialCase{"both_empty", "", "", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerAccessTest, PostSendsAsciiEscapedJsonWithItsContentType) {
    server.update_data([](standin::StandinData& d) { d.add_pending("Chave\xC3\xA7\xC3\xA3o", "", "<x/>"); });
    const json answer =
        access._gfe_request("/api/gfe/confirmar", "POST", json{{"chave_acesso", "Chave\xC3\xA7\xC3\xA3o"}});
    EXPECT_EQ(answer, json({{"success", true}}));
    const auto received = server.requests_to("/api/gfe/confirmar");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_EQ(received[0].body, "{\"chave_acesso\":\"Chave\\u00e7\\u00e3o\"}");
}

TEST_F(ServerAccessTest, GetSendsTheContentTypeAndNoBody) {
    const json answer = access._gfe_request("/api/gfe/pendentes?limit=50");
    EXPECT_EQ(answer.at("pendentes").size(), 2u);
    const auto received = server.requests_to("/api/gfe/pendentes");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].query, "limit=50");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    // The header has to be absent altogether; a length of zero would fail as well.
    EXPECT_FALSE(received[0].header("Content-Length").has_value());
    EXPECT_EQ(received[0].body, "");
}

class ServerAccessErrorStatus : public ServerAccessTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerAccessErrorStatus, ReachesTheCallerWithAReadableBody) {
    server.inject("/api/gfe/pendentes",
                  Fault::respond(GetParam(), "{\"success\": false, \"error\": \"sem acesso\"}"));
    // FAIL returns from the test, so a call that does not throw cannot pass unnoticed. An
    // exception of another type is not caught here and fails the test too.
    try {
        access._gfe_request("/api/gfe/pendentes?limit=50");
        FAIL() << "no failure";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), GetParam());
        EXPECT_EQ(parse_json_reply(e.body()).at("error"), "sem acesso");
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, ServerAccessErrorStatus, ::testing::Values(404, 500),
                         [](const auto& info) { return "status_" + std::to_string(info.param); });

TEST_F(ServerAccessTest, UnknownPathIsA404FromTheService) {
    EXPECT_THROW(access._gfe_request("/api/nao-existe"), HttpError);
}

TEST_F(ServerAccessTest, ASilentServerTimesOut) {
    server.inject("/api/lumaro/version", Fault::delay_by(std::chrono::seconds(5)));
    // Shares the fixture's settings but waits 300 ms against a delay of 5 s, so the test need not
    // sit through the 3 s default. No status ever arrives, hence HttpTransportError and not
    // HttpError.
    const ServerAccess impatient(settings, test_timeouts(std::chrono::milliseconds(300)));
    EXPECT_THROW(impatient._gfe_request("/api/lumaro/version"), HttpTransportError);
}

struct BadBody {
    const char* name;
    Fault fault;
    const char* mentions;
};

class ServerAccessBadBody : public ServerAccessTest, public ::testing::WithParamInterface<BadBody> {};

// A body that cannot be decoded or parsed is reported as ReplyFormatError, and its text has to
// name which of the two steps failed.
TEST_P(ServerAccessBadBody, IsAFailureWithItsReason) {
    server.inject("/api/lumaro/version", GetParam().fault);
    try {
        access._gfe_request("/api/lumaro/version");
        FAIL() << "no failure";
    } catch (const ReplyFormatError& e) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().mentions));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ServerAccessBadBody,
                         ::testing::Values(BadBody{"not_utf8", Fault::not_utf8(), "UTF-8"},
                                           BadBody{"not_json", Fault::not_json(), "JSON"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingLogin {
    const char* name;
    std::string user;
    std::string password;
};

class ServerAccessMissingLogin : public ServerAccessTest,
                                 public ::testing::WithParamInterface<MissingLogin> {};

TEST_P(ServerAccessMissingLogin, FailsWithTheFormTextAndSendsNothing) {
    settings.username_var.set(GetParam().user);
    settings.password_var.set(GetParam().password);
    try {
        access._get_authenticated_opener();
        FAIL() << "no failure";
    } catch (const PortalLoginError& e) {
        EXPECT_STREQ(e.what(), "Configure 'Usuario do Portal' e 'Senha do Portal' acima para baixar notas.");
    }
    // The check on the fields comes before any traffic: not even the login page is requested. A
    // user of blanks counts as missing, as it does for the credential headers.
    EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ServerAccessMissingLogin,
                         ::testing::Values(MissingLogin{"no_user", "", "pw"},
                                           MissingLogin{"user_of_spaces", "  ", "pw"},
                                           MissingLogin{"no_password", "ana", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerAccessTest, RefusedLoginStaysAtTheLoginPage) {
    settings.password_var.set("errada");
    try {
        access._get_authenticated_opener();
        FAIL() << "no failure";
    } catch (const PortalLoginError& e) {
        EXPECT_STREQ(e.what(), "Login falhou - verifique 'Usuario do Portal'/'Senha do Portal'.");
    }
    // One request in total: a refused login is not retried, and nothing else is asked of the
    // server afterwards.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ServerAccessTest, LoginEndingAtTheLoginPageWithTrailingSlashesIsRefused) {
    // The final address decides: "/login//" is taken as "/login" once its trailing slashes are
    // dropped, so the 200 that follows does not count as success.
    server.inject("/login", Fault::redirect_chain(1, "/login//"), "POST");
    server.inject("/login//", Fault::respond(200, "<html>login</html>", "text/html"), "GET");
    EXPECT_THROW(access._get_authenticated_opener(), PortalLoginError);
}

TEST_F(ServerAccessTest, LoginRedirectedAnywhereElseSucceedsWhateverThePageHolds) {
    // The counterpart of the test above: "/login-ok" begins with "/login" but is a different path,
    // so comparing by prefix would wrongly refuse it. The page's error text is ignored.
    server.inject("/login", Fault::redirect_chain(1, "/login-ok"), "POST");
    server.inject("/login-ok", Fault::respond(200, "<html>Usuario ou senha invalidos</html>", "text/html"),
                  "GET");
    EXPECT_NO_THROW(access._get_authenticated_opener());
}

TEST_F(ServerAccessTest, AcceptedLoginCarriesItsCookieToLaterRequests) {
    PortalSession session = access._get_authenticated_opener();
    EXPECT_EQ(session.api_base, server.base_url());

    const auto login = server.requests_to("/login");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].method, "POST");
    // Form encoding of the UTF-8 text: the accented letter becomes %C3%A9 and the space a plus
    // sign.
    EXPECT_EQ(login[0].body, "username=Jos%C3%A9&password=se+nha");
    EXPECT_EQ(login[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(login[0].header("X-Orvanta-User").has_value());

    // The redirect after the form post is a plain GET that already carries the new cookie.
    const auto landing = server.requests_to("/painel");
    ASSERT_EQ(landing.size(), 1u);
    EXPECT_EQ(landing[0].method, "GET");
    EXPECT_EQ(landing[0].body, "");
    EXPECT_FALSE(landing[0].header("Content-Type").has_value());
    EXPECT_THAT(landing[0].header("Cookie").value_or(""), HasSubstr("orvanta_session="));

    const HttpResponse companies = session.opener->send(
        {"GET", session.api_base + "/api/empresas-lista", {}, std::nullopt}, test_timeouts().json);
    EXPECT_EQ(parse_json_reply(companies.body).at("data").size(), 2u);
    // Equality alone would also hold if both requests lacked a cookie; the earlier check on the
    // landing request rules that out.
    EXPECT_EQ(server.requests_to("/api/empresas-lista").at(0).header("Cookie"), landing[0].header("Cookie"));
}

// A second server on another loopback address, as a compromised portal would name.
class LoginRedirectedAway : public ServerAccessTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        try {
            other.start();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no second loopback address here: " << e.what();
        }
    }
    static standin::StandinOptions second_host() {
        standin::StandinOptions options;
        options.host = "127.0.0.2";
        return options;
    }
    standin::StandinServer other{small_service(), second_host()};
};

// Whatever the status, the form with the password never reaches the other server and the login
// fails with one line naming it. A 307/308 would repeat the POST as it was.
TEST_P(LoginRedirectedAway, FailsAndThePasswordNeverLeaves) {
    server.inject("/login", Fault::redirect_chain(1, other.base_url() + "/login-ok", GetParam()), "POST");
    try {
        access._get_authenticated_opener();
        FAIL() << "no failure";
    } catch (const PortalLoginError& e) {
        EXPECT_EQ(std::string(e.what()), "login redirecionado para outro servidor (127.0.0.2:" +
                                             std::to_string(other.port()) + "); a senha nao foi enviada.");
    }
    // Empty for every status, so a redirect that would turn the POST into a GET without the form
    // is not followed either.
    EXPECT_TRUE(other.requests().empty());
    ASSERT_EQ(server.requests_to("/login").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, LoginRedirectedAway, ::testing::Values(301, 302, 303, 307, 308),
                         [](const auto& info) { return "status_" + std::to_string(info.param); });

// On its own server a 307 repeats the form as it was: the password stays where it was meant to go.
TEST_F(ServerAccessTest, LoginRedirectedWithinItsServerKeepsTheForm) {
    // The relative target stays on the same host and port, which is what allows the password to be
    // sent again. It ends at "/login-novo", not at the login page, so the login succeeds.
    server.inject("/login", Fault::redirect_chain(1, "/login-novo", 307), "POST");
    server.inject("/login-novo", Fault::respond(200, "<html>ok</html>", "text/html"), "POST");
    EXPECT_NO_THROW(access._get_authenticated_opener());
    const auto repeated = server.requests_to("/login-novo");
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].body, "username=Jos%C3%A9&password=se+nha");
}

TEST_F(ServerAccessTest, LoginFailureOfTheRequestPassesThrough) {
    server.inject("/login", Fault::respond(503, "{\"error\": \"manutencao\"}"), "POST");
    // A failed request keeps its own type and is not reworded as a refused login, so callers can
    // tell an outage from a wrong password.
    EXPECT_THROW(access._get_authenticated_opener(), HttpError);
}

}  // namespace
}  // namespace orvanta::testing
