#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A Windows program receives its arguments as one command line, which its C runtime splits back
// into argv. These build that line so that each argument arrives exactly as given, whatever
// spaces, quotes or backslashes it holds (a password, a path ending in a backslash). Pure text
// functions, built on every system so their tests run everywhere.
namespace orvanta {

// One argument, quoted and escaped only as far as the C runtime's splitting needs: an argument
// without white space or double quotes passes unchanged; an empty one becomes "".
std::string quote_windows_argument(std::string_view argument);

// The whole command line: the program first, always quoted (the runtime reads the program name
// up to the next double quote, without escapes), then each argument. nullopt when the program is
// empty or holds a double quote, or any text holds a NUL: no command line can carry those.
std::optional<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& arguments);

// The program, quoted as above, then the arguments exactly as given, each after one blank: for
// a program that reads its command line by rules of its own (cmd). nullopt as above.
std::optional<std::string> verbatim_command_line(std::string_view program,
                                                 const std::vector<std::string>& arguments);

}  // namespace orvanta
