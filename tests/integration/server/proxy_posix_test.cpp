// The agent's requests through a real proxy (tinyproxy) to the in-process stand-in: every
// operation, with and without the proxy's authentication, chosen by the configuration or by the
// environment, and the lines for a proxy that refuses or is not there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "agent/agent_timeouts.h"
#include "config/config_keys.h"
#include "config/password_field.h"
#include "download/document_download.h"
#include "every_operation_agent.h"
#include "gfe/gfe_delivery.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "tinyproxy_fixture.h"
#include "update/updater.h"
#include "upload/folder_sync.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kProxyUser = "joao";
const std::string kProxyPassword = "s3gr3do";

const std::string kUpdateFailed =
    "Atualizacao: nao foi possivel verificar (offline ou servidor indisponivel): ";

// An agent with a valid account at the stand-in, a watch folder with one NF-e, a download folder
// and CT-e delivery on; the proxy variables cleared.
class ProxyTest : public ::testing::Test {
protected:
    explicit ProxyTest(std::optional<std::pair<std::string, std::string>> proxy_auth = std::nullopt)
        : proxy(std::move(proxy_auth)), server(small_service()) {
        server.start();
        prepare_for_every_operation(agent, server.upload_url());
    }

    void SetUp() override {
        ASSERT_TRUE(proxy.ready()) << "tinyproxy did not start:\n" << proxy.startup_output();
    }

    // Keys of the configuration record, as a hand edit of the file would leave them.
    void configure(const std::string& key, const std::string& value) {
        agent.config.with_record([&](ConfigStore::Record& record) { record[key] = value; });
    }

    void run_every_operation() {
        agent.core.folder_sync().do_sync();
        agent.core.document_download().do_download_notas();
        agent.core.gfe().do_gfe_sync();
        agent.core.updater().check_for_update();
    }

    // What reached the stand-in, whole: the upload's bytes, the three documents, both CT-e.
    void expect_every_operation_arrived() {
        const auto uploads = server.uploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].content, kProxiedNfe);
        EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 3);
        EXPECT_EQ(read_file(agent.dir / "gfe" / "cte1.xml"), "<cteProc>1</cteProc>");
        EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"CTE1", "CTE2"}));
        EXPECT_THAT(agent.messages(), Contains(HasSubstr("nova versao disponivel (v1.3.0")));
    }

    // The same, in the proxy's log: every kind of request went through it.
    void expect_proxy_carried_every_operation() {
        const std::string base = server.base_url();
        EXPECT_EQ(proxy.requests("POST " + base + "/api/upload-xml "), 1);
        EXPECT_EQ(proxy.requests("POST " + base + "/login "), 1);
        EXPECT_GE(proxy.requests("GET " + base + "/api/documentos"), 1);
        EXPECT_EQ(proxy.requests("GET " + base + "/api/gfe/pendentes"), 1);
        EXPECT_EQ(proxy.requests("POST " + base + "/api/gfe/confirmar "), 2);
        EXPECT_EQ(proxy.requests("GET " + base + "/api/lumaro/version "), 1);
    }

    std::vector<std::string> lines_starting(const std::string& start) {
        std::vector<std::string> found;
        for (const std::string& line : agent.messages()) {
            if (line.rfind(start, 0) == 0) found.push_back(line);
        }
        return found;
    }

    ProxyEnvironment environment;
    TestAgent agent;
    TinyProxy proxy;
    standin::StandinServer server;
};

struct RouteCase {
    const char* name;
    bool proxy_asks;        // the proxy wants a Basic user and password
    bool from_environment;  // http_proxy instead of the configuration key
};

class ThroughProxy : public ProxyTest, public ::testing::WithParamInterface<RouteCase> {
protected:
    ThroughProxy()
        : ProxyTest(GetParam().proxy_asks ? std::optional(std::make_pair(kProxyUser, kProxyPassword))
                                          : std::nullopt) {}
};

TEST_P(ThroughProxy, EveryOperationReachesTheServiceWhole) {
    if (GetParam().from_environment) {
        environment.set("http_proxy", proxy.address());
    } else {
        configure(keys::PROXY, proxy.address());
    }
    if (GetParam().proxy_asks) {
        configure(keys::PROXY_USUARIO, kProxyUser);
        configure(keys::PROXY_SENHA, kProxyPassword);
    }
    run_every_operation();

    expect_every_operation_arrived();
    expect_proxy_carried_every_operation();
    const std::string origin = GetParam().from_environment ? "variaveis de ambiente" : "configuracao 'proxy'";
    EXPECT_EQ(lines_starting("Proxy: "),
              std::vector<std::string>{"Proxy: " + proxy.address() + " (" + origin + ")"});
}

INSTANTIATE_TEST_SUITE_P(Table, ThroughProxy,
                         ::testing::Values(RouteCase{"configured_open_proxy", false, false},
                                           RouteCase{"configured_proxy_with_basic_auth", true, false},
                                           RouteCase{"environment_proxy", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DirectCase {
    const char* name;
    const char* proxy_key;  // nullptr: not in the file
    const char* no_proxy;   // nullptr: not set
};

class GoesDirect : public ProxyTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(GoesDirect, ThoughTheEnvironmentNamesAProxy) {
    environment.set("http_proxy", proxy.address());
    if (GetParam().proxy_key) configure(keys::PROXY, GetParam().proxy_key);
    if (GetParam().no_proxy) environment.set("no_proxy", GetParam().no_proxy);
    run_every_operation();

    expect_every_operation_arrived();
    EXPECT_EQ(proxy.requests("POST "), 0);
    EXPECT_EQ(proxy.requests("GET "), 0);
    EXPECT_EQ(lines_starting("Proxy: "), std::vector<std::string>{});
    const std::vector<std::string> messages = agent.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "sem proxy"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, GoesDirect,
                         ::testing::Values(DirectCase{"nenhum", "nenhum", nullptr},
                                           DirectCase{"no_proxy_names_the_host", nullptr,
                                                      "localhost,127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProxyWithAuth : public ProxyTest {
protected:
    ProxyWithAuth() : ProxyTest(std::make_pair(kProxyUser, kProxyPassword)) {}
};

TEST_F(ProxyWithAuth, ProxyAskingForCredentialsNobodyGaveGivesItsLine) {
    configure(keys::PROXY, proxy.address());
    agent.core.updater().check_for_update();
    EXPECT_THAT(agent.messages(),
                Contains(kUpdateFailed + "o proxy " + proxy.address() +
                         " pede autenticacao (HTTP 407) e nao aceitou as credenciais deste computador"));
    EXPECT_TRUE(server.requests().empty());
}

// Through CONNECT, as every request to the real service goes (https): the proxy refuses before
// anything reaches the server, so the stand-in's plain port does for the address.
TEST_F(ProxyWithAuth, WrongPasswordGivesTheProxysLineAndNeverThePassword) {
    agent.settings.api_url_var.set("https://127.0.0.1:" + std::to_string(server.port()) + "/api/upload-xml");
    configure(keys::PROXY, proxy.address());
    configure(keys::PROXY_USUARIO, kProxyUser);
    configure(keys::PROXY_SENHA, "errada");
    agent.core.updater().check_for_update();
    agent.core.gfe().do_gfe_sync();

    const std::string refused = "o proxy " + proxy.address() + " recusou o usuario e a senha configurados";
    EXPECT_THAT(agent.messages(), Contains(AllOf(HasSubstr(kUpdateFailed), HasSubstr(refused))));
    EXPECT_THAT(agent.messages(), Contains(HasSubstr(refused)).Times(2));
    EXPECT_THAT(agent.messages(), Each(Not(HasSubstr("errada"))));
    // Each request asks first without credentials, as libcurl does when it may choose a scheme.
    EXPECT_GE(proxy.requests("CONNECT 127.0.0.1:" + std::to_string(server.port())), 2);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProxyTest, ProxyThatIsNotThereGivesItsLine) {
    const std::string gone = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    configure(keys::PROXY, gone);
    agent.core.updater().check_for_update();
    EXPECT_THAT(agent.messages(), Contains(kUpdateFailed + "nao foi possivel conectar ao proxy " + gone));
    EXPECT_TRUE(server.requests().empty());
}

// A proxy password written by hand in the file is used, and the next write seals it like the
// other passwords.
TEST_F(ProxyWithAuth, HandWrittenPasswordIsUsedAndThenSealed) {
    write_file(agent.config.file(), "{\"proxy\": \"" + proxy.address() + "\", \"proxy_usuario\": \"" +
                                        kProxyUser + "\", \"proxy_senha\": \"" + kProxyPassword + "\"}");
    agent.load();
    agent.settings.api_url_var.set(server.upload_url());
    agent.settings.username_var.set(kUser);
    agent.settings.password_var.set(kPassword);
    agent.core.updater().check_for_update();
    EXPECT_EQ(proxy.requests("GET " + server.base_url() + "/api/lumaro/version "), 1);
    EXPECT_THAT(agent.messages(), Contains(HasSubstr("nova versao disponivel (v1.3.0")));

    agent.config.save_config_file();
    const std::string file = read_file(agent.config.file());
    EXPECT_THAT(file, Not(HasSubstr(kProxyPassword)));
    EXPECT_THAT(file, HasSubstr("\"proxy_senha\": \"" + std::string(kProtectedPasswordMarker)));
    agent.load();
    EXPECT_EQ(agent.config.text(keys::PROXY_SENHA), kProxyPassword);
}

}  // namespace
}  // namespace orvanta::testing
