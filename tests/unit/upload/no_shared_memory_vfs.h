#pragma once

namespace orvanta::testing {

// SQLite's file layer without shared memory, as on a file system that cannot map it: while one
// of these lives, connections opened through the default layer cannot use the write-ahead log
// (SQLite refuses the switch and cannot open a log left beside a file) unless they hold the file
// alone. Everything else goes to the system layer. Close the connections first.
class NoSharedMemory {
public:
    NoSharedMemory();
    ~NoSharedMemory();
    NoSharedMemory(const NoSharedMemory&) = delete;
    NoSharedMemory& operator=(const NoSharedMemory&) = delete;
};

}  // namespace orvanta::testing
