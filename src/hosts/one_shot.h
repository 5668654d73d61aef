#pragma once

#include <string>

#include "hosts/command_line.h"

namespace orvanta {

class HostAgent;

// The exit codes of a one-shot run.
inline constexpr int kOnceSucceeded = 0;
inline constexpr int kOnceFailed = 1;          // the operation's result counts a failure
inline constexpr int kOnceUnusableConfig = 2;  // nothing was run: the configuration cannot serve
inline constexpr int kOnceInterrupted = 130;   // a stop (Ctrl+C, SIGTERM) ended it between two files

// Why the loaded configuration cannot serve operation, in Portuguese; empty when it can.
std::string unusable_configuration(HostAgent& agent, OnceOperation operation);

// Loads the saved configuration and runs operation once: 0 when its result counts no failure,
// 1 when it does (or a failure escaped it), 2 (with one line on standard error) when the configuration
// file is missing or cannot serve the operation, 130 (with the line "Interrompido pelo usuario")
// when the runtime was stopped before the operation ended.
int run_once(HostAgent& agent, OnceOperation operation);

}  // namespace orvanta
