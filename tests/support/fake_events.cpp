/*
 * Records what an agent reports to its host, so a test can look at it from another thread. Starts
 * and ends go through record() into one ordered list, from which running() works out the current
 * state. One mutex guards the lists and the last result, and the getters return copies.
 */
#include "support/fake_events.h"

namespace orvanta::testing {

void FakeEvents::record(Operation operation, bool started) {
    std::lock_guard lock(mutex_);
    runs_.emplace_back(operation, started);
}

void FakeEvents::monitoring_changed(bool on) {
    std::lock_guard lock(mutex_);
    monitoring_.push_back(on);
}

std::vector<std::pair<Operation, bool>> FakeEvents::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

bool FakeEvents::running(Operation operation) const {
    std::lock_guard lock(mutex_);
    // The newest entry for the operation decides: a start followed by an end gives false, and a
    // further start gives true again.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
        if (it->first == operation) return it->second;
    }
    return false;
}

std::vector<bool> FakeEvents::monitoring() const {
    std::lock_guard lock(mutex_);
    return monitoring_;
}

}  // namespace orvanta::testing

namespace orvanta::testing {

void FakeEvents::operation_ended(Operation operation, const OperationResult& result) {
    {
        // The lock is released before record() takes the same non-recursive mutex. Storing the
        // result first means a test that sees the end in runs() also finds its result.
        std::lock_guard lock(mutex_);
        last_result_ = result;
    }
    record(operation, false);
}

OperationResult FakeEvents::last_result() const {
    std::lock_guard lock(mutex_);
    return last_result_;
}

}  // namespace orvanta::testing
