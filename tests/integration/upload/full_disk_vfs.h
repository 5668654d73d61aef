#pragma once

#include <filesystem>

namespace orvanta::testing {

// A full disk for SQLite files, without filling a disk: while one of these lives, every write
// SQLite makes to a file under `folder` (the database, its journal) fails with SQLITE_FULL, as
// the system's own file layer reports a full disk. Reads go through. It works as SQLite's
// default file layer, so it reaches connections opened while it lives; close those first.
class FullDisk {
public:
    explicit FullDisk(const std::filesystem::path& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

}  // namespace orvanta::testing
