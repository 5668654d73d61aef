/*
 * Runs the agent's command-line flags first and opens the window only when they yield no exit
 * code.
 */
#include <string>
#include <vector>

#include "builds/build_profile.h"
#include "hosts/host_main.h"
#include "platform/program_arguments.h"
#include "sync_agent_gui/run_agent.h"

int main(int argc, char* argv[]) {
    const orvanta::HostProgram program{"OrvantaSync", orvanta::current_build(), orvanta::built_run_mode(),
                                       orvanta::ask_window_to_quit};
    // The flags come first: only the window needs the toolkit.
    const std::vector<std::string> arguments = orvanta::program_arguments(argc, argv);
    // Tests whether a code came back, not its value, so 0 ends the process here too.
    if (const auto exit_code = orvanta::run_without_window(arguments, program)) return *exit_code;
    // Never returns, so main needs no return after it.
    orvanta::run_agent(argc, argv, program.profile, program.run_mode);
}
