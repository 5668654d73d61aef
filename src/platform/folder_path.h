#pragma once

#include <string>
#include <string_view>

namespace orvanta {

enum class PathStyle { Windows, Posix };

// Normalises a folder path the way the folder choosers store it: on Windows forward slashes
// become backslashes; runs of separators collapse to one, except the two that open a network
// path; "." components are dropped and ".." removes the component before it; a trailing
// separator is removed except after a root. POSIX applies the same rules with "/".
std::string normalise_folder_path(std::string_view path, PathStyle style);

}  // namespace orvanta
