/*
 * Checks that run_button_action disables the button before it returns, runs the work on another
 * thread and gives the button back when the work ends, by return or by exception. The fake window
 * records each change as a pair of button and state, so two recorded pairs mean a full round.
 */
#include "core/button_action.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::FakeWindow;
using testing::ImmediatePoster;
using Change = std::pair<ActionButton, bool>;

// Waits until the worker has given the button back (the post is the worker's last act).
bool given_back(const FakeWindow& window, std::size_t changes) {
    // Polls for about 5 s at most (500 sleeps of 10 ms); the comparison after the loop turns a
    // timeout into false instead of a hang.
    for (int i = 0; i < 500 && window.button_changes().size() < changes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return window.button_changes().size() >= changes;
}

TEST(ButtonAction, DisablesAtOnceRunsOffTheUiThreadAndGivesTheButtonBack) {
    ImmediatePoster poster;
    FakeWindow window;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id worker;
    run_button_action(poster, window, ActionButton::DownloadNow, [&, released] {
        worker = std::this_thread::get_id();
        released.wait();
    });
    // The work is still blocked on the promise here, so the enabling change cannot have been
    // recorded yet and the list is exact.
    EXPECT_EQ(window.button_changes(), (std::vector<Change>{{ActionButton::DownloadNow, false}}))
        << "disabled before the work ends";
    release.set_value();
    ASSERT_TRUE(given_back(window, 2));
    EXPECT_EQ(window.button_changes(),
              (std::vector<Change>{{ActionButton::DownloadNow, false}, {ActionButton::DownloadNow, true}}));
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(ButtonAction, AFailureEscapingTheWorkStillGivesTheButtonBack) {
    ImmediatePoster poster;
    FakeWindow window;
    run_button_action(poster, window, ActionButton::GfeNow, [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(given_back(window, 2));
    EXPECT_TRUE(window.enabled(ActionButton::GfeNow));
    EXPECT_EQ(poster.posts(), 1) << "only the button comes back; nothing is logged";
}

}  // namespace
}  // namespace orvanta
