#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace orvanta {

// A path the script cannot carry safely (outside ASCII in the batch file, a quote, a control
// character). what() is fit for a log line.
class ScriptPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kBatchScriptName = "lumaro_update.bat";
inline constexpr const char* kShellScriptName = "lumaro_update.sh";

// The five lines that put the new executable in place of the running one and start it, after a
// two-second wait that lets the agent close; then the script deletes itself. It does not look at
// whether the move worked: if it failed, the old executable simply starts again.
//
// The batch file is ASCII with CR LF line ends, run by `cmd /c`. A "%" in a path is written "%%",
// since cmd would otherwise read it as the start of a variable. Throws ScriptPathError for a path
// holding a character outside printable ASCII or a double quote, which a batch file cannot carry.
std::string batch_replacement_script(const std::filesystem::path& new_executable,
                                     const std::filesystem::path& running_executable);

// The same five steps for /bin/sh, LF line ends, paths in single quotes (any byte but NUL).
std::string shell_replacement_script(const std::filesystem::path& new_executable,
                                     const std::filesystem::path& running_executable);

// The script for the platform and its file name.
struct ReplacementScript {
    std::string file_name;
    std::string bytes;
};
ReplacementScript replacement_script(bool windows, const std::filesystem::path& new_executable,
                                     const std::filesystem::path& running_executable);

// How the script is started: the system's `cmd /d /v:off /c ""<script>""` on Windows,
// `/bin/sh <script>` elsewhere, in `directory` (the agent's current one, so the restarted agent
// finds the same configuration). Throws ScriptPathError on Windows for a script path cmd could
// misread (what the batch file refuses, or more than one "%") and for a working folder on a
// network path, which cmd does not keep.
LaunchRequest replacement_launch(bool windows, const std::filesystem::path& script,
                                 const std::filesystem::path& directory);

}  // namespace orvanta
