/*
 * Checks how a network folder is opened before delivery: first the extraction of server and share
 * from a path, then the step that runs "net use" with them. The second part writes the form values
 * into a test agent, gives its fake platform a fixed process outcome, calls the step once and
 * inspects the program call, the log lines and the result. No real program is started.
 */
#include "gfe/network_share.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gfe/gfe_delivery.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::FakePlatform;

struct ShareCase {
    const char* name;
    std::string folder;
    std::optional<std::string> share;
};

class NetworkShareOf : public ::testing::TestWithParam<ShareCase> {};

TEST_P(NetworkShareOf, TakesServerAndShareOnly) {
    EXPECT_EQ(network_share_of(GetParam().folder), GetParam().share);
}

// A third backslash after the server name is what makes a share. With "\\srv\" the share part is
// empty but still returned, whereas "\\srv" gives nothing. Forward slashes are not accepted as a
// network path.
INSTANTIATE_TEST_SUITE_P(
    Table, NetworkShareOf,
    ::testing::Values(ShareCase{"ShareOnly", "\\\\srv\\protheus", "\\\\srv\\protheus"},
                      ShareCase{"DeeperFoldersLeftOut", "\\\\srv\\protheus\\xml\\cte", "\\\\srv\\protheus"},
                      ShareCase{"TrailingBackslashGivesEmptyShare", "\\\\srv\\", "\\\\srv\\"},
                      ShareCase{"ServerOnly", "\\\\srv", std::nullopt},
                      ShareCase{"JustTheLeadingPair", "\\\\", std::nullopt},
                      ShareCase{"DriveLetter", "D:\\protheus\\xml-cte-gfe", std::nullopt},
                      ShareCase{"ForwardSlashes", "//srv/protheus", std::nullopt},
                      ShareCase{"OneBackslash", "\\srv\\protheus", std::nullopt}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// What the form holds and how the system answers, against what the share step does.
struct MapCase {
    // A row covers the whole step, from form values and system answer to the expected call, log
    // and result.
    const char* name;
    bool windows;
    std::string user;
    std::string password;
    std::string folder;
    ProcessOutcome answer;
    // Expected: the arguments `net` gets (empty: it is not run), the lines, the result.
    std::vector<std::string> net_arguments;
    std::vector<std::string> lines;
    // False means that the delivery round must be skipped; a warning alone still leaves it true.
    bool goes_on;
};

// Deeper than the share on purpose, so the expected arguments show that the folder below it is cut
// off.
const std::string kShare = "\\\\srv\\protheus\\xml";
const char* kPosixWarning =
    "Aviso: usuario/senha de rede configurados, mas isso so e aplicado automaticamente no Windows.";

class MapNetworkDrive : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapNetworkDrive, RunsNetUseOnlyWhenNeeded) {
    const MapCase& c = GetParam();
    testing::TestAgent agent;
    agent.platform.windows = c.windows;
    // Copied so that the lambda below owns its outcome and does not depend on the test parameter.
    const ProcessOutcome answer = c.answer;
    agent.platform.program_answer = [answer](const FakePlatform::ProgramCall&) { return answer; };
    agent.settings.gfe_usuario_rede_var.set(c.user);
    agent.settings.gfe_senha_rede_var.set(c.password);
    agent.settings.gfe_pasta_var.set(c.folder);

    // The settings and the program answer must be in place before this call, which reads them.
    EXPECT_EQ(agent.core.gfe()._map_network_drive_if_needed(), c.goes_on);

    const auto calls = agent.platform.program_calls();
    // An empty list stands for no call at all, so the rows that need no mapping also prove that
    // nothing was started.
    if (c.net_arguments.empty()) {
        EXPECT_TRUE(calls.empty());
    } else {
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].program, "net");
        EXPECT_EQ(calls[0].arguments, c.net_arguments);
        // The same 15 seconds appear in the timeout message of the table, so the two have to
        // change together.
        EXPECT_EQ(calls[0].time_limit, std::chrono::seconds(15));
    }
    EXPECT_EQ(agent.messages(), c.lines);
}

// The share and the password are separate arguments, and the user follows in /user: without the
// spaces typed around it.
const std::vector<std::string> kNetUse = {"use", "\\\\srv\\protheus", "s3nha", "/user:DOM\\joao"};

// The user and folder are trimmed, so a user of only spaces counts as missing and nothing is run.
// The password is passed untouched. A nonzero exit code gives a warning and the round goes on,
// because writing may still work; a timeout or a failed start logs an error and returns false.
// Outside Windows the only effect is the warning, and a folder without server and share is passed
// over in silence.
INSTANTIATE_TEST_SUITE_P(
    Table, MapNetworkDrive,
    ::testing::Values(
        MapCase{"UserWithoutPassword", true, "joao", "", kShare, testing::exited_with(0), {}, {}, true},
        MapCase{"PasswordWithoutUser", true, "   ", "s3nha", kShare, testing::exited_with(0), {}, {}, true},
        MapCase{
            "NotWindows", false, "joao", "s3nha", kShare, testing::exited_with(0), {}, {kPosixWarning}, true},
        MapCase{"DriveLetterFolder",
                true,
                "joao",
                "s3nha",
                "D:\\protheus",
                testing::exited_with(0),
                {},
                {},
                true},
        MapCase{
            "ServerWithoutShare", true, "joao", "s3nha", "\\\\srv", testing::exited_with(0), {}, {}, true},
        MapCase{"Opened",
                true,
                " DOM\\joao ",
                "s3nha",
                "  " + kShare + "  ",
                testing::exited_with(0),
                kNetUse,
                {},
                true},
        // The password goes as typed, spaces, quotes and trailing backslashes included, as one argument.
        MapCase{"PasswordAsTyped",
                true,
                "joao",
                " a \"b\" c\\\\",
                "\\\\srv\\",
                testing::exited_with(0),
                {"use", "\\\\srv\\", " a \"b\" c\\\\", "/user:joao"},
                {},
                true},
        MapCase{"ExitCodeTwoGoesOn",
                true,
                "DOM\\joao",
                "s3nha",
                kShare,
                testing::exited_with(2),
                kNetUse,
                {"Aviso: 'net use' retornou erro (2), tentando gravar mesmo assim."},
                true},
        MapCase{"TimedOutSkipsTheRound",
                true,
                "DOM\\joao",
                "s3nha",
                kShare,
                testing::timed_out(),
                kNetUse,
                {"Erro ao mapear unidade de rede: 'net use' nao terminou em 15 segundos e foi encerrado"},
                false},
        MapCase{
            "CannotStartSkipsTheRound",
            true,
            "DOM\\joao",
            "s3nha",
            kShare,
            testing::failed_to_start("No such file or directory"),
            kNetUse,
            {"Erro ao mapear unidade de rede: nao foi possivel executar 'net': No such file or directory"},
            false}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
