#pragma once

#include <string>
#include <vector>

namespace orvanta {

// The arguments after the program name, as UTF-8. On Windows main's argv is in the ANSI code
// page, which cannot hold every folder name; the wide command line is read instead.
std::vector<std::string> program_arguments(int argc, char* argv[]);

}  // namespace orvanta
