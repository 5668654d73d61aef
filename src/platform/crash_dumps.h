#pragma once

namespace orvanta {

// Keeps the process's memory out of crash dumps: the agent holds the user's passwords in clear
// while it runs, and a dump written beside it (or sent away) would keep them. On Linux the
// process is made non-dumpable and its core size limit set to 0; on Windows the executable is
// excluded from Windows Error Reporting for this user, so a crash is not reported with its
// memory. Called once at start, before any password is read; failures are ignored (nothing to
// tell the user, and the agent works the same).
void disable_crash_dumps() noexcept;

// Whether this process may still leave a dump of its memory (false once disable_crash_dumps ran
// where the system lets the agent check it).
bool crash_dumps_possible() noexcept;

}  // namespace orvanta
