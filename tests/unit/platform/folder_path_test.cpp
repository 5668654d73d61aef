/*
 * Checks how a chosen folder path is rewritten, from a table of inputs and exact expected texts
 * run through one parameterised test. The path style is an argument, so the Windows and the POSIX
 * rows both run whatever the system. The folders named need not exist, as just the returned text
 * is compared.
 */
#include "platform/folder_path.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

struct PathCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    PathStyle style;
    const char* chosen;
    const char* expected;
};

class NormaliseFolder : public ::testing::TestWithParam<PathCase> {};

TEST_P(NormaliseFolder, AsStoredInTheField) {
    const PathCase& c = GetParam();
    EXPECT_EQ(normalise_folder_path(c.chosen, c.style), c.expected);
}

// A ".." removes the name before it: C:/a/./b/../c drops "." and then b, leaving C:\a\c. It cannot
// climb past a root, and on a network share the server and share names together are that root. A
// relative path has no root, so its leading ".." stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseFolder,
    ::testing::Values(
        PathCase{"win_forward_slashes_and_trailing", PathStyle::Windows, "C:/xml/saida/", "C:\\xml\\saida"},
        PathCase{"win_drive_root_keeps_separator", PathStyle::Windows, "D:/", "D:\\"},
        PathCase{"win_runs_collapse", PathStyle::Windows, "C:\\\\a//b\\\\\\c", "C:\\a\\b\\c"},
        PathCase{"win_dot_and_dotdot", PathStyle::Windows, "C:/a/./b/../c", "C:\\a\\c"},
        PathCase{"win_dotdot_stops_at_root", PathStyle::Windows, "C:/../a", "C:\\a"},
        PathCase{"win_network_share", PathStyle::Windows, "//servidor/protheus/xml/cte/",
                 "\\\\servidor\\protheus\\xml\\cte"},
        PathCase{"win_network_share_root", PathStyle::Windows, "//servidor/protheus/",
                 "\\\\servidor\\protheus"},
        PathCase{"win_dotdot_cannot_leave_share", PathStyle::Windows, "\\\\srv\\share\\..\\x",
                 "\\\\srv\\share\\x"},
        PathCase{"win_drive_relative", PathStyle::Windows, "C:pasta/sub/", "C:pasta\\sub"},
        PathCase{"win_relative_keeps_leading_dotdot", PathStyle::Windows, "../a/b", "..\\a\\b"},
        PathCase{"posix_plain", PathStyle::Posix, "/home/ana/xml/", "/home/ana/xml"},
        PathCase{"posix_backslash_is_a_name", PathStyle::Posix, "/tmp/a\\b", "/tmp/a\\b"},
        PathCase{"posix_runs_and_dots", PathStyle::Posix, "/tmp//a/./b/../c", "/tmp/a/c"},
        PathCase{"posix_root", PathStyle::Posix, "/", "/"},
        PathCase{"posix_two_leading_slashes_kept", PathStyle::Posix, "//srv/share/", "//srv/share"},
        PathCase{"posix_three_leading_slashes_collapse", PathStyle::Posix, "///tmp", "/tmp"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
