#include "update/replacement_script.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf8_path.h"

namespace orvanta {
namespace {

TEST(BatchScript, FiveAsciiLinesWithCrLf) {
    EXPECT_EQ(batch_replacement_script("C:\\Program Files\\Orvanta\\OrvantaSync_novo_1.3.0.exe",
                                       "C:\\Program Files\\Orvanta\\OrvantaSync.exe"),
              "@echo off\r\n"
              "timeout /t 2 /nobreak >nul\r\n"
              "move /Y \"C:\\Program Files\\Orvanta\\OrvantaSync_novo_1.3.0.exe\" "
              "\"C:\\Program Files\\Orvanta\\OrvantaSync.exe\"\r\n"
              "start \"\" \"C:\\Program Files\\Orvanta\\OrvantaSync.exe\"\r\n"
              "del \"%~f0\"\r\n");
}

TEST(BatchScript, PercentInAPathIsDoubledSoCmdKeepsIt) {
    EXPECT_EQ(batch_replacement_script("C:\\100%\\a%b%_novo.exe", "C:\\100%\\OrvantaSync.exe"),
              "@echo off\r\n"
              "timeout /t 2 /nobreak >nul\r\n"
              "move /Y \"C:\\100%%\\a%%b%%_novo.exe\" \"C:\\100%%\\OrvantaSync.exe\"\r\n"
              "start \"\" \"C:\\100%%\\OrvantaSync.exe\"\r\n"
              "del \"%~f0\"\r\n");
}

struct RefusedPath {
    const char* name;
    std::string path;
};

class BatchScriptRefuses : public ::testing::TestWithParam<RefusedPath> {};

TEST_P(BatchScriptRefuses, APathItCannotCarry) {
    const std::string& bad = GetParam().path;
    EXPECT_THROW(batch_replacement_script(bad, "C:\\Orvanta\\OrvantaSync.exe"), ScriptPathError);
    EXPECT_THROW(batch_replacement_script("C:\\Orvanta\\novo.exe", bad), ScriptPathError);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchScriptRefuses,
                         ::testing::Values(RefusedPath{"non_ascii", "C:\\Atualiza\xC3\xA7\xC3\xA3o\\x.exe"},
                                           RefusedPath{"double_quote", "C:\\a\" & calc & \"\\x.exe"},
                                           RefusedPath{"line_feed", "C:\\a\nstart calc\\x.exe"},
                                           RefusedPath{"carriage_return", "C:\\a\r\\x.exe"},
                                           RefusedPath{"delete_char", "C:\\a\x7F\\x.exe"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BatchScript, RefusalNamesThePath) {
    try {
        // From UTF-8 text, as the agent builds its paths (a bare char string would be read in the
        // system's code page on Windows).
        batch_replacement_script(path_from_utf8("C:\\Pasta Ol\xC3\xA1\\novo.exe"), "C:\\x.exe");
        FAIL() << "no refusal";
    } catch (const ScriptPathError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "caminho com caracteres fora do ASCII: C:\\Pasta Ol\xC3\xA1\\novo.exe");
    }
}

TEST(ShellScript, SameStepsWithEveryByteOfThePathsLiteral) {
    EXPECT_EQ(shell_replacement_script("/opt/o'rv $HOME/100%/OrvantaSync_novo_1.3.0.exe",
                                       "/opt/o'rv $HOME/100%/OrvantaSync.exe"),
              "#!/bin/sh\n"
              "sleep 2\n"
              "mv -f -- '/opt/o'\\''rv $HOME/100%/OrvantaSync_novo_1.3.0.exe' "
              "'/opt/o'\\''rv $HOME/100%/OrvantaSync.exe'\n"
              "'/opt/o'\\''rv $HOME/100%/OrvantaSync.exe' &\n"
              "rm -f -- \"$0\"\n");
}

TEST(ReplacementScript, PlatformPicksTheScriptAndItsLauncher) {
    const ReplacementScript batch = replacement_script(true, "C:\\O\\n.exe", "C:\\O\\o.exe");
    EXPECT_EQ(batch.file_name, "lumaro_update.bat");
    EXPECT_EQ(batch.bytes, batch_replacement_script("C:\\O\\n.exe", "C:\\O\\o.exe"));
    const ReplacementScript shell = replacement_script(false, "/o/n.exe", "/o/o.exe");
    EXPECT_EQ(shell.file_name, "lumaro_update.sh");
    EXPECT_EQ(shell.bytes, shell_replacement_script("/o/n.exe", "/o/o.exe"));

    const LaunchRequest sh = replacement_launch(false, "/o/lumaro_update.sh", "/trabalho");
    EXPECT_EQ(sh.program, "/bin/sh");
    EXPECT_EQ(sh.arguments, (std::vector<std::string>{"/o/lumaro_update.sh"}));
    EXPECT_EQ(sh.directory, "/trabalho");
    EXPECT_FALSE(sh.verbatim_arguments);
}

// cmd strips the outer pair of quotes after "/c" and runs the rest as a command line, on which
// "&", "^" and parentheses are plain text only inside the path's own quotes.
struct CmdLaunchCase {
    const char* name;
    std::string script;
    std::string directory;
    bool accepted;
};

class CmdLaunch : public ::testing::TestWithParam<CmdLaunchCase> {};

TEST_P(CmdLaunch, ScriptPathIsDoublyQuotedOrRefused) {
    const CmdLaunchCase& c = GetParam();
    if (!c.accepted) {
        EXPECT_THROW(replacement_launch(true, c.script, c.directory), ScriptPathError);
        return;
    }
    const LaunchRequest cmd = replacement_launch(true, c.script, c.directory);
    EXPECT_EQ(cmd.program, "cmd") << "a bare name: the platform takes it from the system folder";
    EXPECT_EQ(cmd.arguments, (std::vector<std::string>{"/d", "/v:off", "/c", "\"\"" + c.script + "\"\""}));
    EXPECT_TRUE(cmd.verbatim_arguments);
    EXPECT_EQ(cmd.directory, c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CmdLaunch,
    ::testing::Values(
        CmdLaunchCase{"plain", "C:\\O\\lumaro_update.bat", "D:\\trabalho", true},
        CmdLaunchCase{"ampersand_parentheses_one_percent", "C:\\P&D (teste) 100%\\lumaro_update.bat",
                      "C:\\P&D (teste) 100%", true},
        CmdLaunchCase{"caret_bang_no_blank", "C:\\a^b!c!\\lumaro_update.bat", "C:\\w", true},
        CmdLaunchCase{"two_percents", "C:\\50% a 100%\\lumaro_update.bat", "C:\\w", false},
        CmdLaunchCase{"variable_like", "C:\\%PATH%\\lumaro_update.bat", "C:\\w", false},
        CmdLaunchCase{"double_quote", "C:\\a\"b\\lumaro_update.bat", "C:\\w", false},
        CmdLaunchCase{"non_ascii", "C:\\Atualiza\xC3\xA7\xC3\xA3o\\lumaro_update.bat", "C:\\w", false},
        CmdLaunchCase{"network_working_folder", "C:\\O\\lumaro_update.bat", "\\\\servidor\\pasta", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
