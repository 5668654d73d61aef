#pragma once

#include <filesystem>

namespace orvanta {

// Forces what was written to the file at `path` onto the disk (the file's own data and size,
// not its folder entry). False when the file cannot be opened or the system reports a failure.
bool sync_file_to_disk(const std::filesystem::path& path) noexcept;

// True when the folder holding `path` lies on a network file system (a share of another
// machine). Locks and shared memory there are not what SQLite's write-ahead log needs, so the
// sync state keeps its rollback journal on such folders. False when the system cannot tell.
bool on_network_file_system(const std::filesystem::path& path) noexcept;

}  // namespace orvanta
