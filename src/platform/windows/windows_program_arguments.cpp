/*
 * Takes the arguments from the process's UTF-16 command line, skipping the program name, because
 * argv is in the ANSI code page and may have lost characters; argv is only the fallback.
 */
#include <windows.h>
// shellapi.h needs the definitions of windows.h before it.
#include <shellapi.h>

#include "platform/program_arguments.h"
#include "platform/windows/windows_text.h"

namespace orvanta {

std::vector<std::string> program_arguments(int argc, char* argv[]) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide) {
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 1; i < count; ++i) arguments.push_back(windows::narrow(wide[i]));
    // The strings and the pointer array are one block, so one free suffices.
    LocalFree(wide);
    return arguments;
}

}  // namespace orvanta
