/*
 * Copies the arguments after the program name unchanged; an argc of 1 gives an empty list.
 */
#include "platform/program_arguments.h"

namespace orvanta {

std::vector<std::string> program_arguments(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace orvanta
