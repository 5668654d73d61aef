#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

// Each row: an argument as the child must see it, and the exact text it takes on a Windows
// command line (the C runtime's rules). The rows are what real passwords and folders hold.
struct QuoteCase {
    const char* name;
    std::string argument;
    std::string quoted;
};

class QuoteWindowsArgument : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteWindowsArgument, GivesTheTextTheRuntimeSplitsBack) {
    EXPECT_EQ(quote_windows_argument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteWindowsArgument,
    ::testing::Values(
        QuoteCase{"Plain", "s3nha", "s3nha"}, QuoteCase{"Empty", "", R"("")"},
        QuoteCase{"Space", "minha senha", R"("minha senha")"}, QuoteCase{"Tab", "a\tb", "\"a\tb\""},
        QuoteCase{"EmbeddedQuote", R"(se"nha)", R"("se\"nha")"}, QuoteCase{"OnlyAQuote", R"(")", R"("\"")"},
        // Outside quotes the runtime takes backslashes literally, so a bare one needs nothing.
        QuoteCase{"TrailingBackslashNoSpace", R"(senha\)", R"(senha\)"},
        QuoteCase{"PathNoSpace", R"(C:\dados\xml)", R"(C:\dados\xml)"},
        // Inside quotes, backslashes before the closing quote are doubled.
        QuoteCase{"TrailingBackslashWithSpace", R"(minha senha\)", R"("minha senha\\")"},
        QuoteCase{"TwoTrailingBackslashes", R"(a b\\)", R"("a b\\\\")"},
        QuoteCase{"FolderWithSpaceAndTrailingSlash", R"(C:\Meus Dados\)", R"("C:\Meus Dados\\")"},
        // Backslashes before an embedded quote: doubled, plus one for the quote.
        QuoteCase{"BackslashBeforeQuote", R"(a\"b)", R"("a\\\"b")"},
        QuoteCase{"TwoBackslashesBeforeQuote", R"(a\\"b)", R"("a\\\\\"b")"},
        QuoteCase{"BackslashesInTheMiddleStay", R"(a\\b c)", R"("a\\b c")"},
        QuoteCase{"TrickyPassword", R"(p@ss w"rd\)", R"("p@ss w\"rd\\")"},
        // The runtime has no shell characters; they pass as they are.
        QuoteCase{"ShellCharacters", "%PATH%&^|<>!", "%PATH%&^|<>!"},
        QuoteCase{"Accented", "seção", "seção"}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

TEST(WindowsCommandLine, QuotesTheProgramAlwaysAndEachArgumentByTheRules) {
    EXPECT_EQ(windows_command_line(R"(C:\Program Files\Orvanta\x.exe)", {"/c", "a b", "", R"(q"\)"}),
              R"("C:\Program Files\Orvanta\x.exe" /c "a b" "" "q\"\\")");
    EXPECT_EQ(windows_command_line("cmd", {}), R"("cmd")");
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCanCarry) {
    EXPECT_EQ(windows_command_line("", {"a"}), std::nullopt);
    EXPECT_EQ(windows_command_line(R"(C:\a"b.exe)", {}), std::nullopt);
    EXPECT_EQ(windows_command_line("cmd", {std::string("a\0b", 3)}), std::nullopt);
    EXPECT_EQ(verbatim_command_line(R"(C:\a"b.exe)", {}), std::nullopt);
    EXPECT_EQ(verbatim_command_line("cmd", {std::string("a\0b", 3)}), std::nullopt);
}

TEST(WindowsCommandLine, VerbatimArgumentsAreJoinedUntouched) {
    EXPECT_EQ(verbatim_command_line(R"(C:\Windows\system32\cmd.exe)", {"/c", R"(""C:\P&D 100%\x.bat"")", ""}),
              R"("C:\Windows\system32\cmd.exe" /c ""C:\P&D 100%\x.bat"" )");
}

}  // namespace
}  // namespace orvanta
