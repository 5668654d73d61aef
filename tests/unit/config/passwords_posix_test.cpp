// POSIX keeps the key that seals stored passwords in a file of the user's; Windows data
// protection keeps its own keys (the Windows platform tests cover it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/config_keys.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::read_file;
using testing::TestAgent;
using testing::write_file;

TEST(StoredPasswords, KeyFileIsPrivate) {
    TestAgent agent;
    agent.load();
    agent.config.with_record([](ConfigStore::Record& r) { r[keys::PASSWORD] = "x"; });
    agent.config.save_config_file();

    struct stat folder {
    }, key{};
    ASSERT_EQ(::stat((agent.dir / "secret").c_str(), &folder), 0);
    ASSERT_EQ(::stat((agent.dir / "secret" / "secret.key").c_str(), &key), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
}

// Another account is another key file here; Windows data protection keys by the logged-on user,
// which one test process cannot change.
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
}

}  // namespace
}  // namespace orvanta
