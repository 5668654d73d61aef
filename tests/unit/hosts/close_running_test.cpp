// What --close-running does with the holder of a working folder, with the holder played by a
// lock taken in this process and the two ways of asking recorded.
#include "hosts/close_running.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CloseRunning : public ::testing::Test {
protected:
    // A request whose answers are recorded; a holder that is asked lets the folder go when
    // `obeys` says so.
    CloseRequest request() {
        CloseRequest r;
        r.folder = dir.path();
        r.ask_window = [this](const fs::path& folder) { return answer("window", folder); };
        r.ask_headless = [this](const fs::path& folder) { return answer("headless", folder); };
        r.patience = 1s;
        r.step = 20ms;
        return r;
    }

    bool answer(const std::string& channel, const fs::path& folder) {
        asked.push_back(channel);
        EXPECT_EQ(folder, dir.path());
        if (asked.size() < answers_after) return false;  // still starting: no channel yet
        if (obeys) holder.reset();
        return true;
    }

    void hold(std::string_view mode) {
        holder = std::make_unique<FolderLock>();
        ASSERT_EQ(holder->try_take(dir.path(), mode), FolderLock::Outcome::Taken);
    }

    testing::TempDir dir;
    std::unique_ptr<FolderLock> holder;
    std::vector<std::string> asked;
    std::size_t answers_after = 1;
    bool obeys = true;
};

TEST_F(CloseRunning, AWindowIsAskedThroughItsChannelUntilItAnswersAndAHeadlessAgentThroughItsStop) {
    answers_after = 3;
    hold("window");
    EXPECT_EQ(close_running(request()).outcome, CloseOutcome::Closed);
    EXPECT_EQ(asked, (std::vector<std::string>{"window", "window", "window"}));

    asked.clear();
    answers_after = 1;
    hold("headless");
    EXPECT_EQ(close_running(request()).outcome, CloseOutcome::Closed);
    EXPECT_EQ(asked, std::vector<std::string>{"headless"});
}

TEST_F(CloseRunning, AnAgentThatKeepsTheFolderIsStillRunningAfterTheWait) {
    obeys = false;
    hold("headless");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(close_running(request()).outcome, CloseOutcome::StillRunning);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(asked, std::vector<std::string>{"headless"}) << "asked once it took the request";

    // A one-shot run is not asked at all, only waited for.
    asked.clear();
    hold("once");
    EXPECT_EQ(close_running(request()).outcome, CloseOutcome::StillRunning);
    EXPECT_TRUE(asked.empty());
}

TEST_F(CloseRunning, NothingRunsWhereNoAgentHoldsTheFolderAndNothingIsCreatedThere) {
    EXPECT_EQ(close_running(request()).outcome, CloseOutcome::NothingRunning);
    EXPECT_FALSE(fs::exists(dir / FolderLock::LOCK_FILE)) << "no agent ever ran here";

    CloseRequest elsewhere = request();
    elsewhere.folder = dir / "sumiu";
    EXPECT_EQ(close_running(elsewhere).outcome, CloseOutcome::NothingRunning);
    EXPECT_FALSE(fs::exists(elsewhere.folder));

    // What an agent that has ended leaves behind.
    hold("window");
    holder.reset();
    EXPECT_EQ(close_running(request()).outcome, CloseOutcome::NothingRunning);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace orvanta
