// What the agent takes for a file of its own in its working folder, on the system it runs on.
#include "platform/own_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/temp_files.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

struct OwnFileCase {
    const char* name;
    // Puts something (or nothing) at `path`; false when this system refuses to make it.
    std::function<bool(const fs::path& dir, const fs::path& path)> make;
    // The expected answer, which is true for a path with nothing at it as well.
    bool own;
};

class OwnFile : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(OwnFile, IsTakenForTheAgentsOnlyWhenPlainAndAlone) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "sync_config.json";
    // A link the system will not create skips the row, so it counts neither as a pass nor as a
    // failure.
    if (!GetParam().make(dir.path(), path)) GTEST_SKIP() << "this system refuses to make it";
    EXPECT_EQ(is_absent_or_own_file(path), GetParam().own);
}

// Turns a refusal by the file system into false for the table's rows. Other exceptions pass
// through and fail the test.
bool made(const std::function<void()>& make) {
    try {
        make();
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OwnFile,
    ::testing::Values(
        OwnFileCase{"absent", [](const fs::path&, const fs::path&) { return true; }, true},
        OwnFileCase{"plain_file",
                    [](const fs::path&, const fs::path& path) {
                        testing::write_file(path, "{}");
                        return true;
                    },
                    true},
        OwnFileCase{"folder",
                    [](const fs::path&, const fs::path& path) { return fs::create_directory(path); }, false},
        OwnFileCase{"second_name_of_another_file",
                    [](const fs::path& dir, const fs::path& path) {
                        // A hard link needs an existing file to name. The path is then a regular
                        // file by type, and what differs from the plain row is its link count of
                        // two.
                        testing::write_file(dir / "alheio.txt", "nao e da agente");
                        return made([&] { fs::create_hard_link(dir / "alheio.txt", path); });
                    },
                    false},
        OwnFileCase{"symbolic_link_to_a_file",
                    [](const fs::path& dir, const fs::path& path) {
                        testing::write_file(dir / "alheio.txt", "nao e da agente");
                        // The target is a plain file, so a check that followed the link would
                        // answer true; the link itself has to be examined.
                        return made([&] { fs::create_symlink(dir / "alheio.txt", path); });
                    },
                    false},
        OwnFileCase{"symbolic_link_to_nothing",
                    [](const fs::path& dir, const fs::path& path) {
                        // The target is not created, so a check that followed the link would find
                        // nothing and take the path for absent, although a later write through it
                        // could create sumiu.txt.
                        return made([&] { fs::create_symlink(dir / "sumiu.txt", path); });
                    },
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
