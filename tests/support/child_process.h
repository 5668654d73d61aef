#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/test_agent.h"

namespace orvanta::testing {

// A real process of an executable (POSIX), its standard output and error captured in files, its
// environment this process's with some variables replaced. Killed at destruction if still running.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit code once it has ended by itself within limit; nullopt while still running (or
    // when it was ended by a signal).
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    bool running();
    void signal(int number);

    std::string out() const { return read_file(output_ / "out"); }
    std::string err() const { return read_file(output_ / "err"); }

private:
    TempDir output_;
    int pid_ = -1;
    bool ended_ = false;
    std::optional<int> exit_code_;
};

// Runs the program to its end (at most limit) and returns the child for its exit code and output.
struct ChildRun {
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};
ChildRun run_child(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace orvanta::testing
