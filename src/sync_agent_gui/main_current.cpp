#include "builds/build_profile.h"
#include "sync_agent_gui/run_agent.h"

int main(int argc, char* argv[]) {
    orvanta::run_agent(argc, argv, orvanta::current_build(), orvanta::built_run_mode());
}
