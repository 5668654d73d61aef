/*
 * Table-driven checks of parse_command_line and help_text. The rows in kCases are built by ok() or
 * refused() and go through one parameterised test, which branches on whether an error text is
 * expected: refused rows stop after the error check, accepted rows go on to compare mode,
 * operation and workdir. A separate test reads back the month and file of a report, which the
 * table has no fields for. The Portuguese messages and help wording are part of what is pinned, so
 * rewording them means changing this file too.
 */
#include "hosts/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

struct ParseCase {
    const char* name;
    // The flags as separate strings, without a program name in front: the window case passes an
    // empty list.
    std::vector<std::string> arguments;
    // Expected result; error_has empty means the line must parse.
    HostMode mode = HostMode::Window;
    // Compared only for HostMode::Once; in other rows the Upload here is filler.
    OnceOperation operation = OnceOperation::Upload;
    // Empty means the parser must report no folder at all, which is different from an empty folder
    // name.
    std::optional<std::string> workdir;
    std::string error_has;
};

// Accepted line. The values are filled by position, so a change to the order of fields in
// ParseCase has to be repeated here and in refused().
ParseCase ok(const char* name, std::vector<std::string> arguments, HostMode mode,
             OnceOperation operation = OnceOperation::Upload, std::optional<std::string> workdir = {}) {
    return {name, std::move(arguments), mode, operation, std::move(workdir), {}};
}

// Refused line. The mode and operation given here are placeholders that the test does not look at,
// because it returns once the error has been checked.
ParseCase refused(const char* name, std::vector<std::string> arguments, std::string error_has) {
    return {name, std::move(arguments), HostMode::Window, OnceOperation::Upload, {}, std::move(error_has)};
}

class ParseCommandLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, ReadsTheFlags) {
    const ParseCase& c = GetParam();
    const ParsedCommandLine parsed = parse_command_line(c.arguments);
    if (!c.error_has.empty()) {
        EXPECT_FALSE(parsed.command);
        // A substring is enough, so a row may give only the telling part: "mes invalido" matches
        // the longer message for 2024-13. The whole error is printed on a mismatch.
        EXPECT_NE(parsed.error.find(c.error_has), std::string::npos) << parsed.error;
        return;
    }
    // ASSERT rather than EXPECT, because the lines below dereference command.
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->mode, c.mode);
    if (c.mode == HostMode::Once) {
        EXPECT_EQ(parsed.command->operation, c.operation);
    }
    EXPECT_EQ(parsed.command->workdir, c.workdir);
}

// A plain TEST, so it does not use the fixture class of the same name. The table's tests are
// listed under the prefix Cases/, which keeps the two suites apart.
TEST(ParseCommandLine, ReportKeepsItsMonthAndFile) {
    const std::vector<std::string> arguments{"--report", "2024-03", "--csv", "C:\\Fechamento\\marco.csv"};
    const ParsedCommandLine parsed = parse_command_line(arguments);
    ASSERT_TRUE(parsed.command) << parsed.error;
    EXPECT_EQ(parsed.command->report_month, "2024-03");
    EXPECT_EQ(parsed.command->csv_file, "C:\\Fechamento\\marco.csv");
}

// Both spellings of a value are covered, "--once upload" and "--once=gfe", as are flags in either
// order. A value flag takes the next word even when that looks like a flag: "--once --headless" is
// refused as an unknown operation, not as a missing one.
const std::vector<ParseCase> kCases = {
    ok("NoFlagsIsTheWindow", {}, HostMode::Window),
    ok("WorkdirAloneIsTheWindow", {"--workdir", "/srv/agente"}, HostMode::Window, OnceOperation::Upload,
       "/srv/agente"),
    ok("WorkdirWithEquals", {"--workdir=/srv/a b"}, HostMode::Window, OnceOperation::Upload, "/srv/a b"),
    ok("HeadlessAfterWorkdir", {"--workdir", "W", "--headless"}, HostMode::Headless, OnceOperation::Upload,
       "W"),
    ok("OnceUpload", {"--once", "upload"}, HostMode::Once, OnceOperation::Upload),
    ok("OnceDownloadThenWorkdir", {"--once", "download", "--workdir", "W"}, HostMode::Once,
       OnceOperation::Download, "W"),
    ok("OnceGfeWithEquals", {"--once=gfe"}, HostMode::Once, OnceOperation::Gfe),
    ok("OnceUpdate", {"--once", "update"}, HostMode::Once, OnceOperation::Update),
    ok("Version", {"--version"}, HostMode::Version),
    ok("Help", {"--help"}, HostMode::Help),
    ok("ShortHelp", {"-h"}, HostMode::Help),
    ok("Service", {"--service", "--workdir", "C:\\Agente\\"}, HostMode::Service, OnceOperation::Upload,
       "C:\\Agente\\"),
    ok("InstallService", {"--install-service", "--workdir", "C:\\Agente"}, HostMode::InstallService,
       OnceOperation::Upload, "C:\\Agente"),
    ok("UninstallService", {"--uninstall-service"}, HostMode::UninstallService),
    ok("CloseRunning", {"--close-running", "--workdir", "C:\\Users\\Ana\\AppData\\Local\\OrvantaSync"},
       HostMode::CloseRunning, OnceOperation::Upload, "C:\\Users\\Ana\\AppData\\Local\\OrvantaSync"),
    ok("Report", {"--report", "2024-03"}, HostMode::Report),
    ok("ReportToCsvWithEquals", {"--csv=fechamento 03.csv", "--report=2024-03"}, HostMode::Report),
    // Refusals.
    refused("ReportWithoutMonth", {"--report"}, "--report exige um mes"),
    refused("ReportMonthNotAAAAMM", {"--report", "03/2024"}, "mes invalido para --report: 03/2024"),
    refused("ReportMonth13", {"--report", "2024-13"}, "mes invalido"),
    refused("CsvWithoutReport", {"--csv", "x.csv"}, "--csv so vale junto com --report"),
    refused("CsvWithoutFile", {"--report", "2024-03", "--csv"}, "--csv exige um arquivo"),
    refused("ReportWithOnce", {"--report", "2024-03", "--once", "upload"}, "nao podem ser usadas juntas"),
    refused("UnknownFlag", {"--headles"}, "opcao desconhecida: --headles"),
    refused("StrayWord", {"upload"}, "opcao desconhecida: upload"),
    refused("OnceWithoutOperation", {"--once"}, "--once exige uma operacao"),
    refused("OnceWithUnknownOperation", {"--once", "backup"}, "operacao desconhecida para --once: backup"),
    refused("OnceTakesNoFlagAsOperation", {"--once", "--headless"}, "operacao desconhecida"),
    refused("WorkdirWithoutFolder", {"--headless", "--workdir"}, "--workdir exige uma pasta"),
    refused("WorkdirEmpty", {"--workdir="}, "--workdir exige uma pasta"),
    refused("WorkdirTwice", {"--workdir", "A", "--workdir", "B"}, "mais de uma vez"),
    refused("TwoModes", {"--headless", "--once", "upload"},
            "--headless e --once nao podem ser usadas juntas"),
    refused("SameModeTwice", {"--headless", "--headless"}, "nao podem ser usadas juntas"),
    refused("ValueOnAFlagWithout", {"--headless=sim"}, "--headless nao aceita valor"),
    refused("CloseRunningIsAMode", {"--close-running", "--headless"},
            "--close-running e --headless nao podem ser usadas juntas"),
};

// The row's name becomes the test's name, so it must be unique in the table and made of letters,
// digits or underscores; GoogleTest rejects others.
INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelpText, NamesTheProgramAndEveryFlagInPortuguese) {
    // An arbitrary program name shows that the usage line takes it from the argument.
    const std::string help = help_text("OrvantaSyncEarlier");
    EXPECT_TRUE(help.starts_with("Uso: OrvantaSyncEarlier [opcoes]\n")) << help;
    // Each entry is looked up on its own, so the order and layout of the help remain free. The
    // short form -h is accepted by the parser table but not required in this text.
    for (const char* flag :
         {"--workdir PASTA", "--headless", "--once OPERACAO", "upload, download, gfe ou update", "--version",
          "--help", "--service", "--install-service", "--uninstall-service", "--close-running",
          "--report AAAA-MM", "--csv ARQUIVO"})
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace orvanta
