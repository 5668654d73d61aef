// Asking the headless agent of a folder to stop, on POSIX: only the process that holds the
// folder's lock is signalled, never one a stale lock file happens to name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/folder_lock.h"
#include "platform/stop_requests.h"
#include "support/child_process.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(AskFolderAgentToStop, SignalsNoProcessThatDoesNotHoldTheFolder) {
    TempDir dir;
    // Any process of this user, its id written where an agent's would be.
    ChildProcess bystander("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", (dir / "pid").string()});
    ASSERT_TRUE(bystander.started());
    std::string pid;
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!pid.ends_with('\n') && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
        std::error_code ec;
        if (std::filesystem::exists(dir / "pid", ec)) pid = read_file(dir / "pid");
    }
    ASSERT_TRUE(pid.ends_with('\n'));
    pid.pop_back();

    // What a killed agent leaves: the file naming a process id that has since gone to another.
    write_file(dir / FolderLock::LOCK_FILE, "headless\n" + pid + "\n");
    EXPECT_FALSE(ask_folder_agent_to_stop(dir.path()));
    // Nor is anything asked of this process, the holder here.
    FolderLock lock;
    ASSERT_EQ(lock.try_take(dir.path(), "headless"), FolderLock::Outcome::Taken);
    EXPECT_FALSE(ask_folder_agent_to_stop(dir.path()));
    // Or of a folder no agent ever had.
    EXPECT_FALSE(ask_folder_agent_to_stop(dir / "vazia"));

    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(bystander.running());
}

}  // namespace
}  // namespace orvanta
