// The proxy Windows gives each address, read from the system as a browser on the same computer
// reads it: the user's Internet settings (a fixed proxy, a configuration script) and the
// machine's WinHTTP proxy that a service has. Each case writes those settings into the system
// (under Wine, the prefix's registry), sends the agent's requests to made-up host names that only
// the test's proxies know how to reach, and puts every setting back as it found it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config_keys.h"
#include "download/document_download.h"
#include "every_operation_agent.h"
#include "forwarding_proxy.h"
#include "gfe/gfe_delivery.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "update/updater.h"
#include "upload/folder_sync.h"

namespace orvanta::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// One registry value, kept as it was when the case began and put back (or removed) at its end.
class SavedRegistryValue {
public:
    SavedRegistryValue(HKEY root, const wchar_t* name) : root_(root), name_(name) {
        DWORD size = 0;
        if (RegGetValueW(root_, kConnections, name_, RRF_RT_REG_BINARY, nullptr, nullptr, &size) ==
            ERROR_SUCCESS) {
            saved_.emplace(size, '\0');
            RegGetValueW(root_, kConnections, name_, RRF_RT_REG_BINARY, nullptr, saved_->data(), &size);
            saved_->resize(size);
        }
    }
    ~SavedRegistryValue() {
        if (saved_) {
            write(*saved_);
        } else {
            RegDeleteKeyValueW(root_, kConnections, name_);
        }
    }
    SavedRegistryValue(const SavedRegistryValue&) = delete;
    SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

    void write(const std::string& bytes) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root_, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name_, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }

private:
    HKEY root_;
    const wchar_t* name_;
    std::optional<std::string> saved_;
};

// The user's Internet settings as Windows keeps them for the default connection: a version, a
// change counter, which of the three ways is on, then the proxy list, the bypass list and the
// configuration script's address, each as a length and its characters.
// A number as the settings' blobs hold it: four bytes, least significant first.
void append_le32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

enum SettingsFlag : std::uint32_t { kDirect = 1, kFixedProxy = 2, kScript = 4 };
std::string connection_settings(std::uint32_t flags, const std::string& proxy, const std::string& bypass,
                                const std::string& script) {
    std::string out;
    auto number = [&](std::uint32_t value) { append_le32(out, value); };
    auto text = [&](const std::string& value) {
        number(static_cast<std::uint32_t>(value.size()));
        out += value;
    };
    number(0x46);
    number(1);
    number(flags);
    text(proxy);
    text(bypass);
    text(script);
    out.append(32, '\0');
    return out;
}

class WindowsProxySettings : public ::testing::Test {
protected:
    WindowsProxySettings()
        : user_settings(HKEY_CURRENT_USER, L"DefaultConnectionSettings"),
          machine_settings(HKEY_LOCAL_MACHINE, L"WinHttpSettings"),
          server(small_service()),
          proxy_a("127.0.0.1", server.start()),
          proxy_b("127.0.0.1", server.port()) {
        address_a = "127.0.0.1:" + std::to_string(proxy_a.start());
        address_b = "127.0.0.1:" + std::to_string(proxy_b.start());
        // Nothing from the user's settings unless a case writes them.
        user_settings.write(connection_settings(kDirect, "", "", ""));
        machine_settings.write(machine_proxy(""));
    }

    // The machine's WinHTTP proxy as `netsh winhttp set proxy` leaves it; empty: none.
    static std::string machine_proxy(const std::string& proxy) {
        std::string out;
        auto number = [&](std::uint32_t value) { append_le32(out, value); };
        number(0x18);
        number(0);
        number(proxy.empty() ? kDirect : kFixedProxy);
        number(static_cast<std::uint32_t>(proxy.size()));
        out += proxy;
        number(0);
        return out;
    }

    // An agent with an account at the stand-in, reached as `host`, and one NF-e to send.
    void prepare(TestAgent& agent, const std::string& host) {
        prepare_for_every_operation(
            agent, "http://" + host + ":" + std::to_string(server.port()) + "/api/upload-xml");
    }

    // How many of the proxy's requests start with `start` ("GET http://host:port/api/...").
    static long requests_starting(const standin::ForwardingProxy& proxy, const std::string& start) {
        const std::vector<std::string> seen = proxy.requests();
        return std::count_if(seen.begin(), seen.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    static std::vector<std::string> proxy_lines(TestAgent& agent) {
        std::vector<std::string> found;
        for (const std::string& line : agent.messages()) {
            if (line.rfind("Proxy: ", 0) == 0 || line == "sem proxy") found.push_back(line);
        }
        return found;
    }

    SavedRegistryValue user_settings;
    SavedRegistryValue machine_settings;
    standin::StandinServer server;
    standin::ForwardingProxy proxy_a;
    standin::ForwardingProxy proxy_b;
    std::string address_a;
    std::string address_b;
};

TEST_F(WindowsProxySettings, TheUsersFixedProxyCarriesEveryOperation) {
    user_settings.write(connection_settings(kFixedProxy, address_a, "<local>", ""));
    TestAgent agent;
    prepare(agent, "cofre.orvanta.test");

    agent.core.folder_sync().do_sync();
    agent.core.document_download().do_download_notas();
    agent.core.gfe().do_gfe_sync();
    agent.core.updater().check_for_update();

    // What reached the stand-in, whole: the upload's bytes, the three documents, both CT-e.
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].content, kProxiedNfe);
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 3);
    EXPECT_EQ(read_file(agent.dir / "gfe" / "cte1.xml"), "<cteProc>1</cteProc>");
    EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"CTE1", "CTE2"}));
    EXPECT_THAT(agent.messages(), Contains(::testing::HasSubstr("nova versao disponivel")));
    // And every kind of request went through the proxy.
    const std::string base = "http://cofre.orvanta.test:" + std::to_string(server.port());
    EXPECT_EQ(requests_starting(proxy_a, "POST " + base + "/api/upload-xml"), 1);
    EXPECT_EQ(requests_starting(proxy_a, "POST " + base + "/login"), 1);
    EXPECT_GE(requests_starting(proxy_a, "GET " + base + "/api/documentos"), 1);
    EXPECT_EQ(requests_starting(proxy_a, "GET " + base + "/download/"), 3);
    EXPECT_EQ(requests_starting(proxy_a, "GET " + base + "/api/gfe/pendentes"), 1);
    EXPECT_EQ(requests_starting(proxy_a, "POST " + base + "/api/gfe/confirmar"), 2);
    EXPECT_EQ(requests_starting(proxy_a, "GET " + base + "/api/lumaro/version"), 1);
    EXPECT_THAT(proxy_lines(agent),
                ElementsAre("Proxy: http://" + address_a + " (configuracoes de Internet do Windows)"));
}

TEST_F(WindowsProxySettings, AProxyRefusingTheConfiguredPasswordGivesItsLineAndNeverThePassword) {
    proxy_a.require_basic("joao", "s3gr3do");
    user_settings.write(connection_settings(kFixedProxy, address_a, "", ""));
    TestAgent agent;
    prepare(agent, "cofre.orvanta.test");
    agent.config.with_record([](ConfigStore::Record& record) {
        record[keys::PROXY_USUARIO] = "joao";
        record[keys::PROXY_SENHA] = "errada";
    });

    agent.core.updater().check_for_update();

    EXPECT_THAT(
        agent.messages(),
        Contains(
            "Atualizacao: nao foi possivel verificar (offline ou servidor indisponivel): o proxy http://" +
            address_a +
            " recusou o usuario e a senha configurados (HTTP 407); verifique 'proxy_usuario' e "
            "'proxy_senha'"));
    for (const std::string& line : agent.messages())
        EXPECT_EQ(line.find("errada"), std::string::npos) << line;
    EXPECT_TRUE(server.requests().empty());

    // With the right one the same request goes through.
    TestAgent right;
    prepare(right, "cofre.orvanta.test");
    right.config.with_record([](ConfigStore::Record& record) {
        record[keys::PROXY_USUARIO] = "joao";
        record[keys::PROXY_SENHA] = "s3gr3do";
    });
    right.core.updater().check_for_update();
    EXPECT_THAT(right.messages(), Contains(::testing::HasSubstr("nova versao disponivel")));
}

TEST_F(WindowsProxySettings, TheMachinesOwnAddressNeverGoesThroughTheProxy) {
    user_settings.write(connection_settings(kFixedProxy, address_a, "", ""));
    TestAgent agent;
    prepare(agent, "127.0.0.1");

    agent.core.folder_sync().do_sync();

    EXPECT_THAT(proxy_a.requests(), IsEmpty());
    EXPECT_EQ(server.uploads().size(), 1u);
    EXPECT_THAT(proxy_lines(agent), ElementsAre("sem proxy"));
}

TEST_F(WindowsProxySettings, AConfigurationScriptChoosesTheProxyByHost) {
    server.inject("/proxy.pac", standin::Fault::respond(200,
                                                        "function FindProxyForURL(url, host) {\n"
                                                        "  if (host == \"cofre-a.orvanta.test\")\n"
                                                        "    return \"PROXY " +
                                                            address_a +
                                                            "\";\n"
                                                            "  return \"PROXY " +
                                                            address_b + "; DIRECT\";\n}\n",
                                                        "application/x-ns-proxy-autoconfig"));
    user_settings.write(connection_settings(
        kScript, "", "", "http://127.0.0.1:" + std::to_string(server.port()) + "/proxy.pac"));
    TestAgent first;
    prepare(first, "cofre-a.orvanta.test");
    TestAgent second;
    prepare(second, "cofre-b.orvanta.test");

    first.core.updater().check_for_update();
    second.core.updater().check_for_update();

    const std::string port = std::to_string(server.port());
    EXPECT_THAT(proxy_a.requests(),
                ElementsAre("GET http://cofre-a.orvanta.test:" + port + "/api/lumaro/version"));
    EXPECT_THAT(proxy_b.requests(),
                ElementsAre("GET http://cofre-b.orvanta.test:" + port + "/api/lumaro/version"));
    EXPECT_THAT(proxy_lines(first),
                ElementsAre("Proxy: http://" + address_a + " (script de configuracao de proxy)"));
    EXPECT_THAT(proxy_lines(second),
                ElementsAre("Proxy: http://" + address_b + " (script de configuracao de proxy)"));
}

TEST_F(WindowsProxySettings, WithoutUserSettingsTheMachinesWinHttpProxyIsUsed) {
    machine_settings.write(machine_proxy(address_b));
    TestAgent agent;
    prepare(agent, "cofre.orvanta.test");

    agent.core.updater().check_for_update();

    EXPECT_THAT(proxy_b.requests(), ElementsAre("GET http://cofre.orvanta.test:" +
                                                std::to_string(server.port()) + "/api/lumaro/version"));
    EXPECT_THAT(proxy_lines(agent), ElementsAre("Proxy: http://" + address_b + " (proxy do WinHTTP)"));
}

}  // namespace
}  // namespace orvanta::testing
