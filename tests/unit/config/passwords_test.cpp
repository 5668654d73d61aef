#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/password_field.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::TestAgent;
using testing::write_file;

std::string stored(const TestAgent& agent, const char* key) {
    return nlohmann::json::parse(read_file(agent.config.file())).at(key).get<std::string>();
}

TEST(StoredPasswords, NeverPlainOnDiskAndRoundTrip) {
    TestAgent agent;
    agent.load();
    agent.config.with_record([](ConfigStore::Record& r) {
        r[keys::PASSWORD] = "s3nh@ Forte";
        r[keys::GFE_SENHA_REDE] = " rede ";
    });
    agent.config.save_config_file();

    const std::string file = read_file(agent.config.file());
    EXPECT_EQ(file.find("s3nh@"), std::string::npos);
    EXPECT_EQ(file.find(" rede "), std::string::npos);
    EXPECT_EQ(stored(agent, "password").rfind(kProtectedPasswordMarker, 0), 0u);

    // A second agent of the same user reads them back exactly.
    ConfigStore again(agent.config.file(), agent.clock, agent.platform, current_build());
    again.load_config();
    EXPECT_EQ(again.text(keys::PASSWORD), "s3nh@ Forte");
    EXPECT_EQ(again.text(keys::GFE_SENHA_REDE), " rede ");
}

// A password typed into the file by hand is used, and sealed as the agent starts: it does not
// wait in clear for a counter to change. A file without one is not rewritten by the start.
TEST(StoredPasswords, PlainValueIsUsedAndSealedAtStart) {
    TestAgent agent;
    const std::string today = "2026-12-15";
    write_file(
        agent.config.file(),
        "{\"password\": \"antiga\", \"gfe_senha_rede\": \"rede 2\", \"contador_data\": \"" + today + "\"}");
    agent.load();
    EXPECT_EQ(agent.settings.password_var.get(), "antiga");
    EXPECT_EQ(agent.config.text(keys::PASSWORD), "antiga");
    EXPECT_EQ(agent.config.text(keys::GFE_SENHA_REDE), "rede 2");
    const std::string file = read_file(agent.config.file());
    EXPECT_EQ(file.find("antiga"), std::string::npos) << file;
    EXPECT_EQ(file.find("rede 2"), std::string::npos) << file;
    EXPECT_EQ(stored(agent, "password").rfind(kProtectedPasswordMarker, 0), 0u);

    TestAgent sealed;
    const std::string untouched = "{\"password\": \"\", \"contador_data\": \"" + today + "\"}";
    write_file(sealed.config.file(), untouched);
    sealed.load();
    EXPECT_EQ(read_file(sealed.config.file()), untouched);
}

// A sealed text that no longer opens anywhere: one character of its payload changed, so both the
// per-user key on POSIX and the system's data protection on Windows refuse it, as they refuse a
// text sealed on another computer or for another account.
std::string sealed_elsewhere(std::string sealed) {
    char& c = sealed[sealed.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    return sealed;
}

TEST(StoredPasswords, OneThisComputerCannotOpenIsKeptUntilANewOneIsTyped) {
    TestAgent owner;
    owner.load();
    owner.config.with_record([](ConfigStore::Record& r) {
        r[keys::PASSWORD] = "s3nha";
        r[keys::GFE_SENHA_REDE] = "rede";
    });
    owner.config.save_config_file();
    const std::string portal = sealed_elsewhere(stored(owner, "password"));
    const std::string rede = sealed_elsewhere(stored(owner, "gfe_senha_rede"));

    TestAgent other;
    write_file(other.config.file(),
               nlohmann::json{{"password", portal}, {"gfe_senha_rede", rede}, {"contador_data", "2026-12-15"}}
                   .dump());
    other.load();
    EXPECT_EQ(other.settings.password_var.get(), "");
    EXPECT_EQ(other.settings.gfe_senha_rede_var.get(), "");
    EXPECT_TRUE(other.config.password_unreadable(keys::PASSWORD));
    EXPECT_EQ(other.config.unreadable_password_lines(),
              (std::vector<std::string>{
                  "Senha salva nao pode ser aberta por este usuario neste computador (Senha de rede do GFE): "
                  "informe a senha novamente",
                  "Senha salva nao pode ser aberta por este usuario neste computador (Senha do Portal): "
                  "informe a senha novamente",
              }));

    // Saves in between write the stored texts back exactly as they were read.
    other.config.increment(ConfigStore::Direction::Upload);
    EXPECT_EQ(stored(other, "password"), portal);
    EXPECT_EQ(stored(other, "gfe_senha_rede"), rede);

    // A new portal password replaces the old one for good; the network one is still kept.
    other.config.with_record([](ConfigStore::Record& r) { r[keys::PASSWORD] = "nova"; });
    other.config.save_config_file();
    other.config.with_record([](ConfigStore::Record& r) { r[keys::PASSWORD] = ""; });
    other.config.save_config_file();
    EXPECT_EQ(stored(other, "password"), "");
    EXPECT_EQ(stored(other, "gfe_senha_rede"), rede);
    EXPECT_FALSE(other.config.password_unreadable(keys::PASSWORD));
    EXPECT_TRUE(other.config.password_unreadable(keys::GFE_SENHA_REDE));
    EXPECT_EQ(other.config.unreadable_password_lines(),
              std::vector<std::string>{
                  "Senha salva nao pode ser aberta por este usuario neste computador (Senha de rede do GFE): "
                  "informe a senha novamente"});
}

TEST(StoredPasswords, GarbledValueReadsEmptyAndTheRestLoads) {
    TestAgent garbled;
    write_file(garbled.config.file(), std::string("{\"password\": \"") +
                                          std::string(kProtectedPasswordMarker) +
                                          "not base64!\", \"username\": \"bia\"}");
    garbled.load();
    EXPECT_EQ(garbled.config.text(keys::PASSWORD), "");
    EXPECT_EQ(garbled.config.text(keys::USERNAME), "bia");
}

}  // namespace
}  // namespace orvanta
