#pragma once

namespace orvanta {

// Makes standard output and error reach the console the program was started from. The window
// executable on Windows has none of its own, so its command-line modes would print into nothing;
// output already redirected (to a file or pipe) is left as it is. Nothing to do on POSIX.
void attach_parent_console();

// A closed output (the reader of a pipe gone: `--once upload | head -n 1`) makes writes to it fail
// instead of ending the process, so a run never stops half-way because nobody reads its lines.
// Nothing to do on Windows, where such a write only fails.
void keep_running_when_output_closes();

}  // namespace orvanta
