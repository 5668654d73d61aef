#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/crash_dumps.h"

namespace orvanta {
namespace {

// Whatever limit the process started with (a shell's "ulimit -c unlimited"), no core file and
// no dump through a core pipe remain possible.
TEST(CrashDumps, AreImpossibleOnceDisabled) {
    const struct rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
        const struct rlimit some { 4096, 4096 };
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &some), 0);
    }
    ASSERT_TRUE(crash_dumps_possible());
    disable_crash_dumps();
    EXPECT_FALSE(crash_dumps_possible());
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    struct rlimit now {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &now), 0);
    EXPECT_EQ(now.rlim_cur, 0u);
    EXPECT_EQ(now.rlim_max, 0u);
}

}  // namespace
}  // namespace orvanta
