#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace orvanta {

// The start-up check of the sync state database, before the first scan opens it. A damaged
// file would otherwise speak not: SQLite takes an empty file for a new database (and every file
// of the watch folder is sent again without a word), reads around a page of garbage until a
// look-up happens to land on it, and opens a file whose write-ahead log was lost in a crash as
// if the rows the log held had never been.
//
// - A file that exists but is empty, is not an SQLite database, or fails `PRAGMA quick_check`
//   is damaged: it (and its journal or log, beside it) is kept aside under
//   "{nome}.danificado-AAAAMMDD-HHMMSS", stamped with `local_now`, so that the scan makes a new
//   one; the line says so and that the watch folder's files will be sent again.
// - A file left in write-ahead-log mode (the agent returns it to a rollback journal whenever it
//   closes it, so only an interrupted run leaves it so) whose log is missing has lost what the
//   log held: the line says that the files sent just before will be sent again.
//
// Returns the lines to log (none when all is well). A database the check cannot open for
// another reason (locked, unreadable) is left to the scan's own error. Never throws.
std::vector<std::string> check_sync_state_file(const std::string& file_utf8, const std::tm& local_now);

}  // namespace orvanta
