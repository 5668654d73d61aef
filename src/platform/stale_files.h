#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace orvanta {

// Removes the regular files of `folder` (and of its subfolders when `recursive`) whose name
// `matches` and whose last change is older than `older_than`: what a killed run of the agent
// left behind, never what a run in progress is writing. Links are neither followed nor
// removed; a folder that cannot be read is passed over. Returns how many files went.
std::size_t remove_stale_files(const std::filesystem::path& folder, bool recursive,
                               const std::function<bool(std::string_view file_name)>& matches,
                               std::filesystem::file_time_type older_than);

}  // namespace orvanta
