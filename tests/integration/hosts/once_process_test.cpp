// The one-shot commands and the informational flags, run as real processes of the product
// executable against the in-process stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host_process_fixture.h"
#include "standin_server.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

class OnceProcess;

struct OnceCase {
    const char* name;
    std::vector<std::string> arguments;
    // Runs after the fixture has written its default configuration and before the agent starts; an
    // empty one leaves those defaults as they are.
    std::function<void(OnceProcess&)> prepare;
    int exit_code;
    std::string out_has;  // empty: standard output must be empty
    std::string err_has;  // empty: standard error must be empty
    std::size_t uploads;
};

// The using lines make protected fixture members public, since the prepare steps are free
// functions and lambdas, not members of the class.
class OnceProcess : public testing::HostProcessTest, public ::testing::WithParamInterface<OnceCase> {
public:
    using HostProcessTest::server;
    using HostProcessTest::watch;
    using HostProcessTest::work;
    using HostProcessTest::write_config;
};

TEST_P(OnceProcess, ExitCodeAndOutputTellWhatHappened) {
    const OnceCase& c = GetParam();
    if (c.prepare) c.prepare(*this);

    const testing::ChildRun run = run_agent(c.arguments);

    // The exit code is empty when the process did not end in time, so this must stop the test
    // before the value is dereferenced below.
    ASSERT_TRUE(run.exit_code) << "did not end within the limit";
    EXPECT_EQ(*run.exit_code, c.exit_code) << "out:\n" << run.out << "err:\n" << run.err;
    // Empty needs a branch of its own: searching for an empty string succeeds in any output, so
    // unexpected text would pass unnoticed.
    if (c.out_has.empty())
        EXPECT_EQ(run.out, "");
    else
        EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
    if (c.err_has.empty())
        EXPECT_EQ(run.err, "");
    else
        EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    EXPECT_EQ(server.uploads().size(), c.uploads);
    // What was printed is what the day's log file holds.
    if (!run.out.empty()) {
        EXPECT_EQ(testing::read_file(log_file()), run.out);
    }
}

void one_document(OnceProcess& t) {
    testing::write_file(t.watch() / "nota.xml", testing::nfe_xml());
}

// Across the rows, 0 means the job was done, even with nothing to send, 1 that it ran and met a
// failure, and 2 that the configuration did not let it start.
const OnceCase kOnceCases[] = {
    {"NothingToDo",
     {"--once", "upload"},
     {},
     0,
     "] Varredura finalizada. Escaneados: 0 | Enviados: 0\n",
     "",
     0},
    {"OneUpload",
     {"--once", "upload"},
     one_document,
     0,
     "] Varredura finalizada. Escaneados: 1 | Enviados: 1\n",
     "",
     1},
    {"FailedUpload",
     {"--once", "upload"},
     [](OnceProcess& t) {
         one_document(t);
         t.server.inject("/api/upload-xml", standin::Fault::respond(500, R"({"error": "indisponivel"})"));
     },
     1,
     "Varredura finalizada. Escaneados: 1 | Enviados: 0\n",
     "",
     0},
    {"MissingWatchFolder",
     {"--once", "upload"},
     [](OnceProcess& t) {
         one_document(t);
         // The document stays in the default watch folder, so zero uploads also shows that the
         // agent did not fall back to it.
         t.write_config({{"watch_folder", (t.work / "nao-existe").string()}});
     },
     2,
     "",
     "OrvantaSync: configuracao inutilizavel para --once upload: a pasta monitorada '",
     0},
    {"NoConfigurationFile",
     {"--once", "update"},
     [](OnceProcess& t) { fs::remove(t.work / CONFIG_FILE); },
     2,
     "",
     "OrvantaSync: configuracao nao encontrada: ",
     0},
    {"RefusedLoginForDownload",
     {"--once", "download"},
     [](OnceProcess& t) {
         t.write_config({{"password", "errada"}});
     },
     1,
     "] Download: erro de autenticacao: ",
     "",
     0},
    {"DownloadWithoutFolder",
     {"--once", "download"},
     [](OnceProcess& t) {
         t.write_config({{"download_folder", ""}});
     },
     2,
     "",
     "a pasta de download nao esta configurada",
     0},
    {"GfeTurnedOff", {"--once", "gfe"}, {}, 2, "", "a entrega GFE esta desativada na configuracao", 0},
    {"ConfigurationCutInTheMiddle",
     {"--once", "upload"},
     [](OnceProcess& t) {
         one_document(t);
         const std::string whole = testing::read_file(t.work / CONFIG_FILE);
         testing::write_file(t.work / CONFIG_FILE, whole.substr(0, whole.size() / 2));
     },
     2,
     "] Erro: a configuracao 'sync_config.json' nao pode ser lida como JSON (erro de sintaxe na linha 1",
     "OrvantaSync: Erro: a configuracao 'sync_config.json' nao pode ser lida como JSON",
     0},
};

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OnceProcess, ::testing::ValuesIn(kOnceCases),
                         [](const auto& info) { return std::string(info.param.name); });

class HostFlags : public testing::HostProcessTest {};

// A download folder on a small file system of its own, which fills after a few dozen of the
// 500 documents: one line for the folder, then the count, and every document either whole on
// disk or counted as not written.
TEST_F(HostFlags, ADiskThatFillsDuringADownloadGivesOneLineAndACount) {
    // A trial run of a harmless command in new user and mount namespaces tells whether the real
    // run can mount anything; without that right the test is skipped, not failed.
    const std::string unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare) || testing::run_child(unshare, {"-rm", "true"}).exit_code != 0)
        GTEST_SKIP() << "this machine does not let a test mount a file system of its own";
    server.update_data([](standin::StandinData& data) {
        data.documentos.clear();
        for (int i = 0; i < 500; ++i) {
            const std::string key = "3511111111000111550010000" + std::to_string(100000 + i);
            // Each body exceeds 2000 bytes, so 500 of them need about 1,000,000 bytes, far more
            // than the 262,144 of the mounted file system. Adding 100000 keeps the key suffix at
            // six digits and distinct.
            data.add_document({{"chave", key}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}},
                              "<nfeProc chave=\"" + key + "\">" + std::string(2000, 'x') + "</nfeProc>");
        }
    });
    const fs::path download = work / "download";
    fs::create_directories(download);

    // The shell takes the download folder as $0 and the agent's command line as "$@"; exec puts
    // the agent in the shell's place, so the exit code is the agent's own. The mount exists only
    // in the child's namespace, which is why the checks below read the output and not the folder.
    // Only the downloads are confined: logs and configuration stay on the ordinary disk.
    const testing::ChildRun run = testing::run_child(
        unshare,
        {"-rm", "sh", "-c", "mount -t tmpfs -o size=256k tmpfs \"$0\" && exec \"$@\"", download.string(),
         ORVANTA_AGENT_EXE, "--once", "download", "--workdir", work.path().string()},
        environment(), std::chrono::seconds(120));

    ASSERT_TRUE(run.exit_code) << "did not end within the limit";
    EXPECT_EQ(*run.exit_code, 1) << run.err;
    std::vector<std::string> full_lines;
    std::string count_line;
    std::string closing;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("disco cheio") == std::string::npos &&
            line.find("Download concluido") == std::string::npos)
            continue;
        // Drops the time stamp. The failure line also contains "disco cheio", so it is tested for
        // first; what matches neither prefix is the count.
        const std::string message = line.substr(line.find("] ") + 2);
        if (message.starts_with("Download: falha ao baixar"))
            full_lines.push_back(message);
        else if (message.starts_with("Download concluido"))
            closing = message;
        else
            count_line = message;
    }
    ASSERT_EQ(full_lines.size(), 1u) << run.out;
    EXPECT_NE(full_lines[0].find(": disco cheio (os demais documentos desta pasta"), std::string::npos)
        << full_lines[0];
    // Skips the 10 characters of "Download: "; the conversion stops at the space after the number.
    // The whole line is then rebuilt from that number and compared.
    const std::size_t not_written = static_cast<std::size_t>(std::stoul(count_line.substr(10)));
    EXPECT_EQ(count_line,
              "Download: " + std::to_string(not_written) +
                  " documento(s) nao gravado(s) por disco cheio; serao baixados na proxima execucao.");
    // A loose bound, as the exact count depends on the file system: with 4 KiB pages, 256 KiB
    // holds at most 64 files, leaving 436 or more unwritten.
    EXPECT_GT(not_written, 300u);
    // Both counts must add up to 500: with 440 not written, the line reads 60 new and 440 errors.
    EXPECT_EQ(closing, "Download concluido. Baixados novos: " + std::to_string(500 - not_written) +
                           " | Erros: " + std::to_string(not_written));
}

// Without a window, a configuration that cannot be read stops the agent before it does
// anything, however it was started, and the file stays exactly as it was.
TEST_F(HostFlags, AConfigurationThatDoesNotParseRefusesEveryModeAndStaysAsItWas) {
    const std::string whole = testing::read_file(work / CONFIG_FILE);
    const std::string cut = whole.substr(0, whole.size() / 2);
    testing::write_file(work / CONFIG_FILE, cut);
    // The month given to --report is well formed, so its refusal can only come from the
    // configuration.
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--headless"}, std::vector<std::string>{"--once", "download"},
          std::vector<std::string>{"--report", "2026-11"}}) {
        const testing::ChildRun run = run_agent(mode);
        ASSERT_TRUE(run.exit_code) << mode[0] << " did not end within the limit";
        EXPECT_EQ(*run.exit_code, 2) << mode[0] << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find("nao pode ser lida como JSON"), std::string::npos) << mode[0] << run.err;
    }
    EXPECT_EQ(testing::read_file(work / CONFIG_FILE), cut);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HostFlags, VersionHelpAndUnknownFlags) {
    testing::ChildRun run = testing::run_child(ORVANTA_AGENT_EXE, {"--version"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "OrvantaSync 1.2.0\n");

    run = testing::run_child(ORVANTA_AGENT_EXE, {"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.starts_with("Uso: OrvantaSync [opcoes]\n")) << run.out;

    run = testing::run_child(ORVANTA_AGENT_EXE, {"--once", "upload", "--verbose"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("OrvantaSync: opcao desconhecida: --verbose\n\nUso: OrvantaSync"))
        << run.err;

    // The same missing folder is used twice: --version answers before the folder matters, while a
    // real job is refused with 2.
    run = testing::run_child(ORVANTA_AGENT_EXE, {"--workdir", (work / "nao-existe").string(), "--version"});
    EXPECT_EQ(run.exit_code, 0) << "--version needs no folder";
    run = testing::run_child(ORVANTA_AGENT_EXE,
                             {"--workdir", (work / "nao-existe").string(), "--once", "upload"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.starts_with("OrvantaSync: nao foi possivel usar a pasta de trabalho '")) << run.err;
}

TEST_F(HostFlags, ALogFileThatCannotBeWrittenDoesNotStopTheUpload) {
    testing::write_file(watch() / "nota.xml", testing::nfe_xml());
    // A plain file named logs occupies the place of the folder, so no log file can be opened
    // beneath it.
    testing::write_file(work / "logs", "um arquivo onde deveria estar a pasta");

    const testing::ChildRun run = run_agent({"--once", "upload"});

    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(server.uploads().size(), 1u);
    EXPECT_NE(run.out.find("Varredura finalizada. Escaneados: 1 | Enviados: 1\n"), std::string::npos)
        << run.out;
    // One notice, whatever the number of lines that could not be written.
    EXPECT_TRUE(run.err.starts_with("OrvantaSync: nao foi possivel abrir o arquivo de log ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace orvanta
