#include <sys/resource.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/crash_dumps.h"

namespace orvanta {

void disable_crash_dumps() noexcept {
    // No core file at all, whatever the shell's limit or the system's core pattern says...
    const struct rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    // ...and not dumpable: no core through a piped core_pattern (which ignores RLIMIT_CORE),
    // and no other process of the same user may read this one's memory through /proc or ptrace.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

bool crash_dumps_possible() noexcept {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) return true;
#ifdef __linux__
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return true;
#endif
    return false;
}

}  // namespace orvanta
