// The configuration file where POSIX differs: a FIFO in its place (the one case that could hang
// the start), and a key folder for the passwords that cannot be made (Windows data protection
// keeps its own keys).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>

#include "config/config_keys.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TestAgent;
using testing::write_file;

TEST(ConfigLoad, AFifoGivesTheDefaultsWithoutWaitingForAWriter) {
    TestAgent agent;
    const fs::path path = agent.config.file();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    // Opening a FIFO for reading waits for a writer. If loading hangs there, a writer is sent
    // along after a while, so that the test fails instead of hanging.
    auto loading = std::async(std::launch::async, [&agent] { agent.load(); });
    if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        loading.wait();
        FAIL() << "loading waited for a writer";
    }
    EXPECT_NO_THROW(loading.get());
    EXPECT_EQ(agent.config.snapshot(), ConfigStore::default_record(agent.clock, current_build()));
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST(ConfigWrite, PasswordsThatCannotBeProtectedStopTheWrite) {
    TestAgent agent;
    const std::string original = "{\"username\": \"ana\", \"contador_data\": \"2026-12-15\"}";
    write_file(agent.config.file(), original);
    // The key folder cannot be created: a file stands where it would go.
    write_file(agent.dir / "secret", "not a folder");
    agent.load();

    agent.config.with_record([](ConfigStore::Record& r) { r[keys::PASSWORD] = "segredo"; });
    agent.config.increment(ConfigStore::Direction::Upload);
    EXPECT_EQ(read_file(agent.config.file()), original);
    EXPECT_EQ(agent.config.counter(Counter::Geral), 1) << "memory keeps the new values";

    // Without passwords there is nothing to protect, and the write goes ahead.
    agent.config.with_record([](ConfigStore::Record& r) { r[keys::PASSWORD] = ""; });
    agent.config.save_config_file();
    EXPECT_EQ(nlohmann::json::parse(read_file(agent.config.file()))["contador_geral"], 1);
}

}  // namespace
}  // namespace orvanta
