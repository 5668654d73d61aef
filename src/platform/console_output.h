#pragma once

namespace orvanta {

// Makes standard output and error reach the console the program was started from. The window
// executable on Windows has none of its own, so its command-line modes would print into nothing;
// output already redirected (to a file or pipe) is left as it is. Nothing to do on POSIX.
void attach_parent_console();

}  // namespace orvanta
