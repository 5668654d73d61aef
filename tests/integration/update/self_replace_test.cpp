// The whole replacement for real on a POSIX system: the stand-in publishes a small program, a
// packaged agent downloads it, writes the shell script, starts it detached, and the script swaps
// the executables and starts the new one in the agent's working folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "agent/agent_runtime.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "update/updater.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class SelfReplacement : public StandinTest {};

TEST_F(SelfReplacement, NewProgramTakesThePlaceOfTheOldAndStartsInTheWorkingFolder) {
    TestAgent agent;
    agent.load();
    const fs::path folder = agent.dir / "app";
    const fs::path exe = folder / "OrvantaSync.exe";
    const fs::path marker = agent.dir / "marker";
    write_file(exe, "#!/bin/sh\necho old > '" + marker.string() + "'\n");
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    // The new program tells where it was started from.
    const std::string new_program = "#!/bin/sh\npwd -P > '" + marker.string() + ".tmp' && mv '" +
                                    marker.string() + ".tmp' '" + marker.string() + "'\n";
    server.update_data([&](standin::StandinData& d) { d.publish("1.3.0", new_program); });

    agent.settings.api_url_var.set(server.upload_url());
    agent.settings.username_var.set(kUser);
    agent.settings.password_var.set(kPassword);
    agent.platform.windows = false;
    agent.platform.mode = RunMode::Packaged;
    agent.platform.exe_path = exe;
    agent.platform.launch_for_real = true;

    AgentRuntime runtime(agent.core, agent.events);
    ASSERT_TRUE(runtime.run_now(Operation::UpdateCheck).result.replacement_launched);
    EXPECT_EQ(agent.events.shutdowns, 1);

    // The script waits two seconds before it moves anything.
    ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }, std::chrono::seconds(20)))
        << "the new program never started";
    EXPECT_EQ(read_file(marker), fs::canonical(fs::current_path()).string() + "\n");
    EXPECT_EQ(read_file(exe), new_program);
    EXPECT_FALSE(fs::exists(folder / "OrvantaSync_novo_1.3.0.exe"));
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "the replacement keeps the executable's permission to run";
    EXPECT_TRUE(wait_for([&] { return !fs::exists(folder / "lumaro_update.sh"); }, std::chrono::seconds(10)))
        << "the script deletes itself";
}

}  // namespace
}  // namespace orvanta::testing
