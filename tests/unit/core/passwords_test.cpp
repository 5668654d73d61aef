/*
 * Exercises how the configuration store keeps passwords: protected when the file is written,
 * turned back into plain text when it is loaded. Each test sets or plants values, saves or loads,
 * then compares the raw file with what the store returns. The key lies in a secret folder beside
 * the agent's other files, so a configuration copied to another agent arrives without it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "config/password_field.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::TestAgent;
using testing::write_file;

// Reads the raw JSON value, bypassing the store, so the caller sees the protected form. A missing
// key throws from at() and fails the test.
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
    // rfind with position 0 can match at the start and nowhere else, so a result of 0 means the
    // stored value begins with the marker.
    EXPECT_EQ(stored(agent, "password").rfind(kProtectedPasswordMarker, 0), 0u);

    // A second agent of the same user reads them back exactly.
    ConfigStore again(agent.config.file(), agent.clock, agent.platform, current_build());
    // The second store shares the file and the platform with the first but none of its memory, so
    // the values must come from disk. The blanks around " rede " must survive too.
    again.load_config();
    EXPECT_EQ(again.text(keys::PASSWORD), "s3nh@ Forte");
    EXPECT_EQ(again.text(keys::GFE_SENHA_REDE), " rede ");
}

TEST(StoredPasswords, KeyFileIsPrivate) {
    TestAgent agent;
    agent.load();
    agent.config.with_record([](ConfigStore::Record& r) { r[keys::PASSWORD] = "x"; });
    agent.config.save_config_file();

    struct stat folder {
    }, key{};
    ASSERT_EQ(::stat((agent.dir / "secret").c_str(), &folder), 0);
    ASSERT_EQ(::stat((agent.dir / "secret" / "secret.key").c_str(), &key), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: owner
    // access alone, with no rights for group or others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
}

TEST(StoredPasswords, PlainValueIsUsedThenProtectedAtNextWrite) {
    TestAgent agent;
    write_file(agent.config.file(),
               "{\"password\": \"antiga\", \"gfe_senha_rede\": \"\", \"contador_data\": \"2026-12-15\"}");
    agent.load();
    EXPECT_EQ(agent.settings.password_var.get(), "antiga");
    EXPECT_EQ(agent.config.text(keys::PASSWORD), "antiga");
    EXPECT_NE(read_file(agent.config.file()).find("antiga"), std::string::npos) << "loading writes nothing";

    // Counting an upload writes the whole record, which is what replaces the plain password on
    // disk; no explicit save is needed.
    agent.config.increment(ConfigStore::Direction::Upload);
    EXPECT_EQ(read_file(agent.config.file()).find("antiga"), std::string::npos);
    // An empty password stays an empty string and gets no marker.
    EXPECT_EQ(stored(agent, "gfe_senha_rede"), "");
}

TEST(StoredPasswords, ValueFromAnotherAccountReadsEmptyAndTheRestLoads) {
    TestAgent elsewhere;
    elsewhere.load();
    elsewhere.config.with_record([](ConfigStore::Record& r) {
        r[keys::PASSWORD] = "segredo";
        r[keys::USERNAME] = "ana";
    });
    elsewhere.config.save_config_file();

    TestAgent here;  // its own secret key
    write_file(here.config.file(), read_file(elsewhere.config.file()));
    here.load();
    EXPECT_EQ(here.config.text(keys::PASSWORD), "");
    EXPECT_EQ(here.config.text(keys::USERNAME), "ana");

    TestAgent garbled;
    // The marker announces a protected value but what follows cannot be decoded. The password must
    // read as empty while the user name beside it still loads.
    write_file(garbled.config.file(), std::string("{\"password\": \"") +
                                          std::string(kProtectedPasswordMarker) +
                                          "not base64!\", \"username\": \"bia\"}");
    garbled.load();
    EXPECT_EQ(garbled.config.text(keys::PASSWORD), "");
    EXPECT_EQ(garbled.config.text(keys::USERNAME), "bia");
}

}  // namespace
}  // namespace orvanta
