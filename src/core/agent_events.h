#pragma once

#include <cstddef>
#include <string>

#include "core/operation_result.h"

namespace orvanta {

// The agent's one-shot operations: what the buttons, the command line and the runtime name.
enum class Operation { Upload, Download, GfeDelivery, UpdateCheck, Report };

inline constexpr std::size_t kOperationCount = 5;

// What a host asks the runtime to run: the operation, with its argument where it takes one.
struct OperationRequest {
    OperationRequest(Operation asked) : operation(asked) {}  // NOLINT: an operation is a request
    OperationRequest(Operation asked, std::string month) : operation(asked), month(std::move(month)) {}

    Operation operation;
    std::string month;  // the month report's ("AAAA-MM")
};

// The way back from the agent to whoever hosts it (the window, a headless service, a command).
// Called from any thread, the runtime's workers included: a host that must act on a thread of
// its own (the window's UI thread) moves there itself. Every method has a do-nothing default,
// so a host hears only what it cares about.
class AgentEvents {
public:
    virtual ~AgentEvents() = default;

    // A counter of the record changed (a counted transfer, the daily reset).
    virtual void counters_changed() {}

    // A one-shot operation was accepted and is about to run; then, however it left, it ended,
    // with what it did (a failure that escaped it, or a stop, leaves a result saying so).
    virtual void operation_started(Operation) {}
    virtual void operation_ended(Operation, const OperationResult&) {}

    // The month-close report is reading files sent before their documents were recorded: `done`
    // of `total` so far.
    virtual void report_progress(std::size_t /*done*/, std::size_t /*total*/) {}

    // Monitoring mode was switched on or off by its host.
    virtual void monitoring_changed(bool /*on*/) {}

    // The agent must go (a replacement was launched): the host ends itself shortly after.
    virtual void shutdown_requested() {}
};

}  // namespace orvanta
