#include "server/proxy_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/system_proxy.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::TestAgent;
using Kind = ProxyRoute::Kind;
using Source = SystemProxyAnswer::Source;

class ScriptedSystem final : public SystemProxy {
public:
    explicit ScriptedSystem(SystemProxyAnswer answer, std::atomic<int>& asked)
        : answer_(std::move(answer)), asked_(asked) {}
    SystemProxyAnswer for_url(const std::string&) override {
        ++asked_;
        return answer_;
    }

private:
    SystemProxyAnswer answer_;
    std::atomic<int>& asked_;
};

class ProxyChoiceTest : public ::testing::Test {
protected:
    ProxyChoice& choice(ProxyConfig config, SystemProxyAnswer system, bool windows = false) {
        choice_ = std::make_unique<ProxyChoice>([config] { return config; },
                                                std::make_unique<ScriptedSystem>(std::move(system), asked),
                                                agent.log, windows);
        return *choice_;
    }

    TestAgent agent;
    std::atomic<int> asked{0};
    std::unique_ptr<ProxyChoice> choice_;
};

const SystemProxyAnswer kOfficeSettings{Source::List, "http=web:8080;https=secure:8443",
                                        "<local>;*.corp.example", "configuracoes de Internet do Windows"};

TEST_F(ProxyChoiceTest, WindowsSettingsPickTheSchemesProxyAndHonourTheBypassList) {
    ProxyChoice& proxy = choice({}, kOfficeSettings, /*windows=*/true);
    const ProxyRoute https = proxy.route_for("https://vault.example.com/api/upload-xml");
    EXPECT_EQ(https.kind, Kind::Proxy);
    EXPECT_EQ(https.address, "http://secure:8443");
    // No user configured: the logged-in user's own credentials, through NTLM or Negotiate.
    EXPECT_EQ(https.auth.schemes, kProxyNtlm | kProxyNegotiate);
    ASSERT_TRUE(https.auth.credentials);
    EXPECT_EQ(https.auth.credentials->first, "");

    EXPECT_EQ(proxy.route_for("http://vault.example.com/x").address, "http://web:8080");
    EXPECT_EQ(proxy.route_for("https://intranet/x").kind, Kind::Direct);
    EXPECT_EQ(proxy.route_for("https://erp.corp.example/x").kind, Kind::Direct);

    // The first decision is logged, once for the run.
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Proxy: http://secure:8443 (configuracoes de Internet do Windows)"});
}

TEST_F(ProxyChoiceTest, ScriptAnswerGoesThroughItsFirstProxy) {
    ProxyChoice& proxy =
        choice({}, {Source::List, "PROXY a.corp:3128; DIRECT", "", "script de configuracao de proxy"});
    const ProxyRoute route = proxy.route_for("https://vault.example.com/x");
    EXPECT_EQ(route.kind, Kind::Proxy);
    EXPECT_EQ(route.address, "http://a.corp:3128");
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Proxy: http://a.corp:3128 (script de configuracao de proxy)"});
}

TEST_F(ProxyChoiceTest, NenhumGoesDirectWithoutAskingTheSystem) {
    ProxyChoice& proxy = choice({"nenhum", "", ""}, kOfficeSettings);
    EXPECT_EQ(proxy.route_for("https://vault.example.com/x").kind, Kind::Direct);
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(agent.messages(), std::vector<std::string>{"sem proxy"});
}

TEST_F(ProxyChoiceTest, ConfiguredAddressWinsAndItsPasswordIsNeverShown) {
    ProxyChoice& proxy = choice({"http://joao:segredo@10.0.0.5:3128", "maria", "outra"}, kOfficeSettings);
    const ProxyRoute route = proxy.route_for("https://intranet/x");  // the system's bypass has no say
    EXPECT_EQ(route.kind, Kind::Proxy);
    EXPECT_EQ(route.address, "http://joao:segredo@10.0.0.5:3128");
    EXPECT_EQ(route.shown, "http://10.0.0.5:3128");
    EXPECT_EQ(route.auth.credentials, std::make_pair(std::string("maria"), std::string("outra")));
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Proxy: http://10.0.0.5:3128 (configuracao 'proxy')"});
}

TEST_F(ProxyChoiceTest, AProxyPasswordThatCannotBeOpenedSendsNoUserWithAnEmptyPassword) {
    // The proxy is asked as if no user were configured: never "maria" with an empty password.
    for (const bool windows : {false, true}) {
        for (const char* url : {"https://vault.example.com/x", "http://vault.example.com/x"}) {
            const ProxyAuth unreadable =
                choice({"http://10.0.0.5:3128", "maria", "", /*password_unreadable=*/true}, kOfficeSettings,
                       windows)
                    .route_for(url)
                    .auth;
            const ProxyAuth no_user =
                choice({"http://10.0.0.5:3128", "", ""}, kOfficeSettings, windows).route_for(url).auth;
            EXPECT_EQ(unreadable, no_user) << url << (windows ? " (Windows)" : "");
            EXPECT_TRUE(!unreadable.credentials || unreadable.credentials->first.empty());
        }
    }
}

TEST_F(ProxyChoiceTest, EnvironmentIsLeftToLibcurlAndNamedForTheLines) {
    ProxyChoice& proxy = choice({"sistema", "", ""}, {Source::Environment, "http://u:p@squid:3128",
                                                      "localhost,.intra.example", "variaveis de ambiente"});
    const ProxyRoute bypassed = proxy.route_for("http://db.intra.example/x");
    EXPECT_EQ(bypassed.kind, Kind::Environment);
    EXPECT_EQ(bypassed.shown, "");
    const ProxyRoute through = proxy.route_for("http://vault.example.com/x");
    EXPECT_EQ(through.kind, Kind::Environment);
    EXPECT_EQ(through.address, "");  // libcurl reads the variable itself
    EXPECT_EQ(through.shown, "http://squid:3128");
    EXPECT_EQ(agent.messages(), std::vector<std::string>{"sem proxy"});
}

TEST_F(ProxyChoiceTest, NothingConfiguredAnywhereGoesUnannounced) {
    ProxyChoice& environment = choice({}, {Source::Environment, "", "", "variaveis de ambiente"});
    EXPECT_EQ(environment.route_for("https://vault.example.com/x").kind, Kind::Environment);
    ProxyChoice& windows = choice({}, {Source::Direct, "", "", ""}, /*windows=*/true);
    EXPECT_EQ(windows.route_for("https://vault.example.com/x").kind, Kind::Direct);
    EXPECT_EQ(agent.messages(), std::vector<std::string>{});
}

TEST_F(ProxyChoiceTest, UnreadableValueWarnsAndUsesTheSystem) {
    ProxyChoice& proxy =
        choice({"ftp://x:1", "", ""}, {Source::Direct, "", "", "script de configuracao de proxy"});
    EXPECT_EQ(proxy.route_for("https://vault.example.com/x").kind, Kind::Direct);
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{
                  "Aviso: valor de 'proxy' nao reconhecido em sync_config.json ('ftp://x:1'); "
                  "usando o proxy do sistema.",
                  "sem proxy"}));
}

}  // namespace
}  // namespace orvanta
