#pragma once

#include <filesystem>

namespace orvanta {

// Whether `path` names nothing yet, or a plain file of the agent's own: not a link (nor a
// junction or any other reparse point on Windows), a regular file, owned by the user the agent
// runs as (POSIX), with no second name. The agent's files in its working folder (configuration,
// state database, logs) are read and written only when this holds, so a link or a file put there
// by someone else never leads a write of the agent to a file elsewhere.
bool is_absent_or_own_file(const std::filesystem::path& path) noexcept;

}  // namespace orvanta
