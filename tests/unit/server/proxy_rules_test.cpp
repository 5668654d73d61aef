#include "server/proxy_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanta {
namespace {

auto case_name = [](const auto& info) { return std::string(info.param.name); };

struct SettingCase {
    const char* name;
    const char* value;
    ProxySetting::Mode mode;
    const char* address;
};

class ProxySettingValue : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ProxySettingValue, Parses) {
    const ProxySetting setting = parse_proxy_setting(GetParam().value);
    EXPECT_EQ(setting.mode, GetParam().mode);
    EXPECT_EQ(setting.address, GetParam().address);
}

using Mode = ProxySetting::Mode;
INSTANTIATE_TEST_SUITE_P(
    Table, ProxySettingValue,
    ::testing::Values(
        SettingCase{"missing_is_system", "", Mode::System, ""},
        SettingCase{"sistema_any_case_and_blanks", "  Sistema ", Mode::System, ""},
        SettingCase{"nenhum", "NENHUM", Mode::None, ""},
        SettingCase{"address", "http://proxy.local:3128", Mode::Address, "http://proxy.local:3128"},
        SettingCase{"without_scheme_is_http", "10.0.0.1:8080", Mode::Address, "http://10.0.0.1:8080"},
        SettingCase{"without_port_is_80", "http://proxy.local", Mode::Address, "http://proxy.local:80"},
        SettingCase{"socks5", "socks5://s.local:1080", Mode::Address, "socks5://s.local:1080"},
        SettingCase{"credentials_kept_for_curl", "http://u:p@proxy.local:3128", Mode::Address,
                    "http://u:p@proxy.local:3128"},
        SettingCase{"unknown_scheme", "ftp://proxy.local:21", Mode::Invalid, ""},
        SettingCase{"not_an_address", "http://:3128", Mode::Invalid, ""}),
    case_name);

TEST(ShownProxy, NeverShowsAUserOrPassword) {
    EXPECT_EQ(shown_proxy("http://joao:segredo@proxy.local:3128"), "http://proxy.local:3128");
    EXPECT_EQ(shown_proxy("proxy.local"), "http://proxy.local:80");
    EXPECT_EQ(shown_proxy("http://joao:segredo@[::1"), "[::1");
}

struct ListCase {
    const char* name;
    const char* list;
    const char* scheme;
    std::optional<std::string> proxy;
};

class ProxyList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ProxyList, GivesTheProxyForTheScheme) {
    EXPECT_EQ(proxy_from_list(GetParam().list, GetParam().scheme), GetParam().proxy);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyList,
    ::testing::Values(
        ListCase{"one_for_all", "proxy:3128", "https", "http://proxy:3128"},
        ListCase{"first_of_several", "a:1;b:2", "http", "http://a:1"},
        ListCase{"blank_separated", "a:1 b:2", "http", "http://a:1"},
        ListCase{"per_scheme_https", "http=a:1;https=b:2", "https", "http://b:2"},
        ListCase{"per_scheme_http", "http=a:1;https=b:2", "http", "http://a:1"},
        ListCase{"scheme_missing_falls_to_socks", "http=a:1;socks=s:1080", "https", "socks4://s:1080"},
        ListCase{"scheme_missing_nothing", "ftp=f:21", "https", std::nullopt},
        ListCase{"script_proxy_then_direct", "PROXY a:1; DIRECT", "https", "http://a:1"},
        ListCase{"script_direct_first", "DIRECT; PROXY a:1", "https", std::nullopt},
        ListCase{"script_two_proxies", "PROXY a:1; PROXY b:2", "http", "http://a:1"},
        ListCase{"script_https_proxy", "HTTPS secure:443", "https", "https://secure:443"},
        ListCase{"script_socks5", "SOCKS5 s:1080; DIRECT", "http", "socks5://s:1080"},
        ListCase{"script_keyword_case", "proxy a:1", "http", "http://a:1"},
        ListCase{"script_keyword_without_address_skipped", "PROXY; PROXY b:2", "http", "http://b:2"},
        ListCase{"empty", "", "http", std::nullopt}),
    case_name);

struct BypassCase {
    const char* name;
    const char* bypass;
    const char* scheme;
    const char* host;
    int port;
    bool bypassed;
};

class BypassList : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassList, Matches) {
    const BypassCase& c = GetParam();
    EXPECT_EQ(bypassed_by_list(c.bypass, c.scheme, c.host, c.port), c.bypassed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BypassList,
    ::testing::Values(
        BypassCase{"local_name_without_dot", "<local>", "https", "intranet", 443, true},
        BypassCase{"local_does_not_hold_dotted_names", "<local>", "https", "vault.example.com", 443, false},
        BypassCase{"local_does_not_hold_addresses", "<LOCAL>", "http", "10.0.0.1", 80, false},
        BypassCase{"loopback_address_held_by_any_list", "", "http", "127.0.0.1", 45333, true},
        BypassCase{"loopback_name_held_by_any_list", "*.corp", "https", "LocalHost", 443, true},
        BypassCase{"loopback_ipv6_held_by_any_list", "", "http", "::1", 80, true},
        BypassCase{"loopback_kept_on_request", "<-loopback>", "http", "127.0.0.1", 80, false},
        BypassCase{"rest_of_loopback_range_not_implicit", "", "http", "127.0.0.2", 80, false},
        BypassCase{"wildcard_subdomain", "*.example.com", "https", "Vault.Example.COM", 443, true},
        BypassCase{"wildcard_needs_the_dot", "*.example.com", "https", "example.com", 443, false},
        BypassCase{"wildcard_not_a_suffix_of_another_name", "*.example.com", "https", "badexample.com", 443,
                   false},
        BypassCase{"exact_name", "vault.example.com", "https", "vault.example.com", 443, true},
        BypassCase{"exact_name_not_subdomain", "example.com", "https", "vault.example.com", 443, false},
        BypassCase{"address_range", "10.*", "http", "10.1.2.3", 80, true},
        BypassCase{"several_entries", "intranet.local; *.corp;<local>", "https", "a.corp", 443, true},
        BypassCase{"port_must_match", "vault.example.com:8443", "https", "vault.example.com", 443, false},
        BypassCase{"port_matches", "vault.example.com:8443", "https", "vault.example.com", 8443, true},
        BypassCase{"scheme_must_match", "http://vault.example.com", "https", "vault.example.com", 443, false},
        BypassCase{"scheme_matches", "https://vault.example.com", "https", "vault.example.com", 443, true},
        BypassCase{"ipv6_entry", "fd00::1", "http", "fd00::1", 80, true},
        BypassCase{"empty_list", "", "https", "intranet", 443, false}),
    case_name);

TEST(NoProxy, ReadsAsLibcurlDoes) {
    EXPECT_TRUE(bypassed_by_no_proxy("*", "anything.example"));
    EXPECT_TRUE(bypassed_by_no_proxy("localhost, 127.0.0.1", "127.0.0.1"));
    EXPECT_TRUE(bypassed_by_no_proxy("example.com", "vault.example.com"));
    EXPECT_TRUE(bypassed_by_no_proxy(".example.com", "example.com"));
    EXPECT_FALSE(bypassed_by_no_proxy("example.com", "badexample.com"));
    EXPECT_FALSE(bypassed_by_no_proxy("", "vault.example.com"));
}

TEST(UrlTarget, DefaultPortsAndBrackets) {
    const auto https = url_target("https://Vault.example.com/api/upload-xml");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->scheme, "https");
    EXPECT_EQ(https->port, 443);
    const auto v6 = url_target("http://[::1]:8765/x");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8765);
    EXPECT_FALSE(url_target("not an address"));
}

struct AuthCase {
    const char* name;
    const char* user;
    bool windows;
    bool tunnelled;
    unsigned schemes;
    std::optional<std::pair<std::string, std::string>> credentials;
};

class ProxyAuthChoice : public ::testing::TestWithParam<AuthCase> {};

TEST_P(ProxyAuthChoice, Chooses) {
    const AuthCase& c = GetParam();
    const ProxyAuth auth = choose_proxy_auth(c.user, "senha", c.windows, c.tunnelled);
    EXPECT_EQ(auth.schemes, c.schemes);
    EXPECT_EQ(auth.credentials, c.credentials);
}

const auto kAll = kProxyBasic | kProxyNtlm | kProxyNegotiate;
const auto kLoggedIn = std::make_pair(std::string(), std::string());
const auto kConfigured = std::make_pair(std::string("joao"), std::string("senha"));

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAuthChoice,
    ::testing::Values(
        AuthCase{"user_tunnelled_any_scheme", "joao", false, true, kAll, kConfigured},
        AuthCase{"user_tunnelled_windows_any_scheme", "joao", true, true, kAll, kConfigured},
        AuthCase{"user_forwarded_basic_at_once", "joao", true, false, kProxyBasic, kConfigured},
        AuthCase{"windows_logged_in_user_tunnelled", "", true, true, kProxyNtlm | kProxyNegotiate, kLoggedIn},
        AuthCase{"windows_logged_in_user_forwarded", "", true, false, kProxyNtlm | kProxyNegotiate,
                 kLoggedIn},
        AuthCase{"linux_kerberos_ticket_tunnelled", "", false, true, kAll, kLoggedIn},
        AuthCase{"linux_forwarded_left_to_libcurl", "", false, false, kProxyBasic, std::nullopt}),
    case_name);

}  // namespace
}  // namespace orvanta
