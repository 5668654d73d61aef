#include "platform/windows_command_line.h"

namespace orvanta {

namespace {

bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
    if (!needs_quotes(argument)) return std::string(argument);
    // Inside quotes, backslashes are plain text unless a double quote follows them: then each
    // one must be doubled, and the quote itself escaped. The closing quote counts as such a
    // quote, so backslashes at the end are doubled too.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

namespace {

std::optional<std::string> command_line(std::string_view program, const std::vector<std::string>& arguments,
                                        bool verbatim) {
    if (program.empty() || program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos)
        return std::nullopt;
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return std::nullopt;
        line += ' ';
        line += verbatim ? argument : quote_windows_argument(argument);
    }
    return line;
}

}  // namespace

std::optional<std::string> windows_command_line(std::string_view program,
                                                const std::vector<std::string>& arguments) {
    return command_line(program, arguments, false);
}

std::optional<std::string> verbatim_command_line(std::string_view program,
                                                 const std::vector<std::string>& arguments) {
    return command_line(program, arguments, true);
}

}  // namespace orvanta
