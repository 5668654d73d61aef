#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// How this run of the executable is hosted.
enum class HostMode {
    Window,            // no mode flag: the window, as always
    Headless,          // --headless
    Once,              // --once OPERATION
    Version,           // --version
    Help,              // --help
    Service,           // --service (Windows)
    InstallService,    // --install-service (Windows)
    UninstallService,  // --uninstall-service (Windows)
    CloseRunning,      // --close-running: asks the agent in the working folder to close
    Report,            // --report AAAA-MM [--csv FILE]
};

// The operations --once can run.
enum class OnceOperation { Upload, Download, Gfe, Update };

// What the flags asked for.
struct CommandLine {
    HostMode mode = HostMode::Window;
    OnceOperation operation = OnceOperation::Upload;  // meaningful for HostMode::Once only
    std::optional<std::string> workdir;               // --workdir DIR
    std::string report_month;                         // --report: "AAAA-MM"
    std::optional<std::string> csv_file;              // --csv FILE, with --report only
};

// Either the command line or, when the flags cannot be understood, the reason in Portuguese.
struct ParsedCommandLine {
    std::optional<CommandLine> command;
    std::string error;
};

// Reads the arguments that follow the program name. Flags may come in any order; "--flag=value"
// and "--flag value" are both accepted for the flags that take a value. At most one mode flag.
ParsedCommandLine parse_command_line(std::span<const std::string> arguments);

// The name --once takes for an operation ("upload", "download", "gfe", "update").
std::string_view once_operation_name(OnceOperation operation);

// The --help text for the executable called program.
std::string help_text(std::string_view program);

}  // namespace orvanta
