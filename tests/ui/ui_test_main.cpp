// GUI test executables leave like the agent does: at once, without running exit handlers. A
// QApplication kept in a function-local static would otherwise be torn down after Qt's own
// globals and crash on the way out, failing a run whose tests all passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
