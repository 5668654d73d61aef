#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orvanta {

// The agent never writes a configuration file this large; a larger one is not ours to read.
inline constexpr std::uintmax_t kMaxConfigFileBytes = 10u << 20;

// The bytes of the configuration file, or nullopt when there is none to read: missing, not a
// regular file (a folder, a FIFO, a device), a link, another user's file or one with a second
// name (is_absent_or_own_file), larger than kMaxConfigFileBytes, or unreadable. Never blocks on
// a special file and never throws.
std::optional<std::string> read_config_bytes(const std::filesystem::path& file);

// Deeper than the agent ever writes. Values nested far deeper would be copied, compared and
// written by recursion, and enough levels end the process on a stack overflow.
inline constexpr int kMaxConfigDepth = 64;

// The record a file's bytes hold, or why they give none (not UTF-8 JSON, with the line and column
// of the fault; not an object; nested deeper than kMaxConfigDepth), in Portuguese. The parser
// would skip a byte-order mark on its own; a file that starts with one is not the plain UTF-8 the
// agent writes, so it counts as unreadable too.
struct ParsedConfig {
    std::optional<nlohmann::ordered_json> record;
    std::string fault;  // empty when there is a record
};
ParsedConfig parse_config_record(const std::string& bytes);

// Where a write of the configuration lands: the file itself; nullopt when it must not be
// written at all (a link, another user's file: is_absent_or_own_file).
std::optional<std::filesystem::path> config_write_target(const std::filesystem::path& file);

// Removes the temporaries an interrupted atomic replace left beside the file (".<name>.*", the
// names the platforms give them): regular files only, beside the file. Never throws.
void remove_leftover_temporaries(const std::filesystem::path& file);

}  // namespace orvanta
