#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "core/agent_events.h"

namespace orvanta::testing {

// A host that only listens: counts counter refreshes and shutdown requests, keeps every start
// and end of an operation in order (and what the last one did), and the monitoring switches.
class FakeEvents final : public AgentEvents {
public:
    void counters_changed() override { ++counter_refreshes; }
    void operation_started(Operation operation) override { record(operation, true); }
    void operation_ended(Operation operation, const OperationResult& result) override;
    void monitoring_changed(bool on) override;
    void shutdown_requested() override { ++shutdowns; }

    // Every start (true) and end (false), in order.
    std::vector<std::pair<Operation, bool>> runs() const;
    // Whether the operation has started and not yet ended.
    bool running(Operation operation) const;
    std::vector<bool> monitoring() const;
    // What the latest run that ended did.
    OperationResult last_result() const;

    std::atomic<int> counter_refreshes{0};
    std::atomic<int> shutdowns{0};

private:
    void record(Operation operation, bool started);

    mutable std::mutex mutex_;
    std::vector<std::pair<Operation, bool>> runs_;
    OperationResult last_result_;
    std::vector<bool> monitoring_;
};

}  // namespace orvanta::testing
