// The command line: the input split at NUL bytes into arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One empty argument exists from the start, so back() is valid at the first byte. Bytes "a",
    // NUL, "b" give two arguments; a trailing NUL adds an empty one.
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    const orvanta::ParsedCommandLine parsed = orvanta::parse_command_line(arguments);
    if (!parsed.command) static_cast<void>(orvanta::help_text("OrvantaSync"));
    return 0;
}
