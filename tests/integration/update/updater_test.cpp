#include "update/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <thread>

#include "agent/agent_runtime.h"
#include "agent/agent_timeouts.h"
#include "platform/utf8_path.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "text/digest.h"
#include "update/replacement_script.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::Fault;
using ::testing::StartsWith;

// small_service() publishes these bytes as version 1.3.0.
const std::string kNewBytes = "new executable bytes";
const std::string kOldBytes = "old executable";
// Compared as exact text, so these tests hold only while the test agent's clock reads this moment.
const std::string kStamp = "2026-12-15 10:20:30";
const std::string kFound = "Atualizacao: nova versao disponivel (v1.3.0, atual v1.2.0). Baixando...";
const std::string kVerified = "Atualizacao: v1.3.0 baixada e verificada. Reiniciando para aplicar...";
const std::string kHashLine = "Atualizacao: hash do arquivo baixado nao confere - abortando por seguranca.";
const std::string kUnreachable =
    "Atualizacao: nao foi possivel verificar (offline ou servidor indisponivel): ";

// The error_code overload makes a missing folder read as an empty set instead of throwing.
std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(path_to_utf8(entry.path().filename()));
    return names;
}

std::string upper(std::string text) {
    // Taking the character as unsigned char matters, because toupper() is undefined for negative
    // values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A packaged agent on "Windows" whose executable sits in <temp>/app, pointed at the stand-in
// with a valid account, monitoring on.
class UpdaterTest : public StandinTest {
public:
    using StandinTest::server;

    // The timeouts are a parameter because the agent takes them when it is built; a derived
    // fixture passes its own.
    explicit UpdaterTest(AgentTimeouts timeouts = test_agent_timeouts()) : agent(current_build(), timeouts) {
        agent.load();
        agent.settings.api_url_var.set(server.upload_url());
        agent.settings.username_var.set(kUser);
        agent.settings.password_var.set(kPassword);
        agent.platform.mode = RunMode::Packaged;
        agent.platform.windows = true;
        use_folder("app");
    }

    // Puts the running executable into a folder (UTF-8 name) of the test's temp folder.
    void use_folder(const std::string& name) {
        folder = agent.dir / path_from_utf8(name);
        exe = folder / "OrvantaSync.exe";
        // The platform's path has to move along with folder and exe, since the updater works
        // beside the path the platform reports. An earlier folder and its file stay behind in the
        // temp folder but are no longer looked at.
        agent.platform.exe_path = exe;
        write_file(exe, kOldBytes);
    }

    void announce(const json& answer) {
        // Replaces the whole version answer for as long as the fault stands, while the download
        // still serves the published release. That allows answers that do not fit the release.
        server.inject("/api/lumaro/version", Fault::respond(200, answer.dump()));
    }

    // A check as the agent runs one: through its runtime, which sends the host away once the
    // replacement was launched.
    bool check() { return runtime.run_now(Operation::UpdateCheck).result.replacement_launched; }

    fs::path new_exe() const { return folder / "OrvantaSync_novo_1.3.0.exe"; }

    // The time of the last check as the file holds it; empty while the file was never written.
    std::string stamp_on_disk() const {
        const fs::path file = agent.dir / CONFIG_FILE;
        if (!fs::exists(file)) return {};
        // A file without the entry gives "(missing)", so it cannot pass for a file that was never
        // written, which gives an empty text.
        return json::parse(read_file(file)).value("ultima_verificacao_update", std::string("(missing)"));
    }

    // Nothing of a replacement happened: the executable alone in its folder, no launch, the agent
    // still running and its window kept.
    void expect_no_replacement() {
        // The exact set also rules out a leftover script or a new executable under another name.
        EXPECT_EQ(files_in(folder), (std::set<std::string>{"OrvantaSync.exe"}));
        EXPECT_EQ(read_file(exe), kOldBytes);
        EXPECT_TRUE(agent.platform.launches().empty());
        EXPECT_EQ(agent.events.shutdowns, 0);
    }

    TestAgent agent;
    // Members are built in declaration order: the runtime is made from agent, so agent has to stay
    // above it.
    AgentRuntime runtime{agent.core, agent.events};
    fs::path folder;
    fs::path exe;
};

// --- checks that end before any download --------------------------------------------------------

struct CheckCase {
    const char* name;
    std::function<void(UpdaterTest&)> setup;
    std::string line;
    bool line_is_prefix;  // the failure text after it is the HTTP layer's
    // True when the server gave a successful answer, even one that names no version or an invalid
    // one.
    bool time_recorded;
};

class UpdateCheckEnds : public UpdaterTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckEnds, WithOneLineAndNoDownload) {
    const CheckCase& c = GetParam();
    c.setup(*this);
    EXPECT_FALSE(check());

    const auto messages = agent.messages();
    ASSERT_EQ(messages.size(), 1u);
    if (c.line_is_prefix)
        EXPECT_THAT(messages[0], StartsWith(c.line));
    else
        EXPECT_EQ(messages[0], c.line);
    EXPECT_EQ(stamp_on_disk(), c.time_recorded ? kStamp : "");
    EXPECT_EQ(agent.config.text("ultima_verificacao_update"), c.time_recorded ? kStamp : "");
    EXPECT_TRUE(server.requests_to("/api/lumaro/download").empty());
    expect_no_replacement();
}

void publish(UpdaterTest& t, const std::string& version) {
    t.server.update_data([&](standin::StandinData& d) { d.publish(version, "bytes of " + version); });
}

// The running version is 1.2.0. 1.1.99 is older because its second part decides, whatever follows,
// and 1.2 counts as equal to 1.2.0. 1.3.0-beta is not taken as newer despite its higher numbers.
// 9.0.0 with a line break is rejected as invalid and logged with the break escaped, so that the
// entry stays on one line.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckEnds,
    ::testing::Values(
        CheckCase{"same_version", [](UpdaterTest& t) { publish(t, "1.2.0"); },
                  "Atualizacao: ja estou na versao mais recente (v1.2.0).", false, true},
        CheckCase{"older_version", [](UpdaterTest& t) { publish(t, "1.1.99"); },
                  "Atualizacao: ja estou na versao mais recente (v1.2.0).", false, true},
        CheckCase{"shorter_equal_version", [](UpdaterTest& t) { publish(t, "1.2"); },
                  "Atualizacao: ja estou na versao mais recente (v1.2.0).", false, true},
        CheckCase{"suffix_version", [](UpdaterTest& t) { publish(t, "1.3.0-beta"); },
                  "Atualizacao: ja estou na versao mais recente (v1.2.0).", false, true},
        CheckCase{"version_with_a_line_break", [](UpdaterTest& t) { publish(t, "9.0.0\n"); },
                  "Atualizacao: o servidor publicou uma versao invalida ('9.0.0\\n'); ignorada.", false,
                  true},
        CheckCase{"nothing_published", [](UpdaterTest& t) { publish(t, ""); },
                  "Atualizacao: nenhuma versao publicada no servidor ainda.", false, true},
        CheckCase{"null_version",
                  [](UpdaterTest& t) {
                      // Null, an empty text and no release all mean that nothing was published;
                      // the check still counts as done.
                      t.announce({{"success", true}, {"version", nullptr}, {"sha256", nullptr}});
                  },
                  "Atualizacao: nenhuma versao publicada no servidor ainda.", false, true},
        CheckCase{"empty_version",
                  [](UpdaterTest& t) {
                      t.announce({{"success", true}, {"version", ""}});
                  },
                  "Atualizacao: nenhuma versao publicada no servidor ainda.", false, true},
        CheckCase{"success_false",
                  [](UpdaterTest& t) {
                      t.announce({{"success", false}, {"error", "Conta bloqueada"}});
                  },
                  "Atualizacao: servidor retornou erro: Conta bloqueada", false, false},
        CheckCase{"success_missing",
                  [](UpdaterTest& t) {
                      // A missing success is a failure, even though the version alone would call
                      // for an update.
                      t.announce({{"version", "1.3.0"}});
                  },
                  "Atualizacao: servidor retornou erro: sem motivo informado", false, false},
        CheckCase{"success_as_text",
                  [](UpdaterTest& t) {
                      // The text "true" is not the boolean true, and a null error falls back to
                      // the line for no reason given.
                      t.announce({{"success", "true"}, {"error", nullptr}, {"version", "1.3.0"}});
                  },
                  "Atualizacao: servidor retornou erro: sem motivo informado", false, false},
        CheckCase{"error_status",
                  [](UpdaterTest& t) { t.server.inject("/api/lumaro/version", Fault::respond(500, "{}")); },
                  kUnreachable + "HTTP Error 500: Internal Server Error", false, false},
        CheckCase{"refused_without_password", [](UpdaterTest& t) { t.agent.settings.password_var.set(""); },
                  kUnreachable + "HTTP Error 401: Unauthorized", false, false},
        CheckCase{"not_json",
                  [](UpdaterTest& t) { t.server.inject("/api/lumaro/version", Fault::not_json()); },
                  kUnreachable + "resposta JSON invalida: ", true, false},
        CheckCase{
            "unreachable",
            [](UpdaterTest& t) { t.agent.settings.api_url_var.set("http://127.0.0.1:1/api/upload-xml"); },
            kUnreachable, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the updater itself, without the runtime, to see the exception. The array has no fields to
// read, so it throws before the time is stored. That answer has no request limit and is cleared
// before the next one is set.
TEST_F(UpdaterTest, AnswerOfTheWrongShapeEscapesWithoutALine) {
    announce(json::array({1, 2}));
    EXPECT_ANY_THROW(agent.core.updater().check_for_update());
    EXPECT_TRUE(agent.messages().empty());
    EXPECT_EQ(stamp_on_disk(), "");

    // A digest that is not text: the check counted, nothing is downloaded or written.
    server.clear_faults();
    announce({{"success", true}, {"version", "1.3.0"}, {"sha256", 12345}});
    EXPECT_ANY_THROW(agent.core.updater().check_for_update());
    EXPECT_TRUE(agent.messages().empty());
    // The time is stored before the digest is looked at, which is why the stamp is there although
    // the check throws.
    EXPECT_EQ(stamp_on_disk(), kStamp);
    EXPECT_TRUE(server.requests_to("/api/lumaro/download").empty());
    expect_no_replacement();
}

// --- a higher version that is replaced ---------------------------------------------------------

struct ReplaceCase {
    const char* name;
    std::string folder;
    bool upper_case_digest;
    bool windows;
};

class UpdateReplaces : public UpdaterTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(UpdateReplaces, WritesTheExecutableStartsTheScriptAndClosesTheWindow) {
    const ReplaceCase& c = GetParam();
    use_folder(c.folder);
    agent.platform.windows = c.windows;
    // Digests are hex text, so an upper-case one has to match the same bytes.
    if (c.upper_case_digest)
        server.update_data([](standin::StandinData& d) { d.release->sha256 = upper(d.release->sha256); });

    EXPECT_TRUE(check());

    EXPECT_EQ(agent.messages(), (std::vector<std::string>{kFound, kVerified}));
    const std::string script_name = c.windows ? "lumaro_update.bat" : "lumaro_update.sh";
    // The script is not run here, so all three files still lie side by side: the old executable
    // untouched, the new one under its own name, and the script that would swap them.
    EXPECT_EQ(files_in(folder),
              (std::set<std::string>{"OrvantaSync.exe", "OrvantaSync_novo_1.3.0.exe", script_name}));
    EXPECT_EQ(read_file(exe), kOldBytes) << "the running executable is the script's to replace";
    EXPECT_EQ(read_file(new_exe()), kNewBytes);
    const std::string script = read_file(folder / script_name);
    // Built again from the same two paths, so this shows which paths and which kind of script went
    // into the file.
    EXPECT_EQ(script, replacement_script(c.windows, new_exe(), exe).bytes);
    if (c.folder == "100%") {
        // A percent sign has to be doubled in a batch file to stay literal: the folder 100%
        // appears as 100%% there.
        const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
        EXPECT_NE(script.find(separator + "100%%" + separator + "OrvantaSync.exe\""), std::string::npos)
            << script;
    }
    EXPECT_EQ(stamp_on_disk(), kStamp);

    const auto launches = agent.platform.launches();
    ASSERT_EQ(launches.size(), 1u);
    const fs::path script_path = folder / script_name;
    if (c.windows) {
        EXPECT_EQ(launches[0].program, "cmd");
        // /d skips AutoRun commands, /v:off keeps an exclamation mark in the path literal, and /c
        // ends cmd after the script. With /c, cmd strips the outer pair of quotes, so a second
        // pair is needed to keep the path in quotes.
        EXPECT_EQ(launches[0].arguments,
                  (std::vector<std::string>{"/d", "/v:off", "/c", "\"\"" + script_path.string() + "\"\""}));
        // Quoting once more on the way to cmd would spoil the doubled quotes, so the arguments
        // must go out as they are.
        EXPECT_TRUE(launches[0].verbatim_arguments);
    } else {
        EXPECT_EQ(launches[0].program, "/bin/sh");
        EXPECT_EQ(launches[0].arguments, (std::vector<std::string>{script_path.string()}));
    }
    // The agent's working folder, not the executable's: the new program is to start where the old
    // one did.
    EXPECT_EQ(launches[0].directory, fs::current_path());

    EXPECT_FALSE(runtime.monitoring_on());
    EXPECT_EQ(agent.events.shutdowns, 1) << "the host is asked to go";

    const auto downloads = server.requests_to("/api/lumaro/download");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].method, "GET");
    // The header carries the name in Latin-1, where the accented letter is the single byte E9
    // rather than the two bytes of UTF-8.
    EXPECT_EQ(downloads[0].header("X-Orvanta-User"), std::string("Jos\xE9"));
    EXPECT_EQ(downloads[0].header("X-Orvanta-Pass"), kPassword);
    EXPECT_FALSE(downloads[0].header("Content-Type").has_value());
    EXPECT_EQ(downloads[0].body, "");
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateReplaces,
                         ::testing::Values(ReplaceCase{"batch", "app", false, true},
                                           ReplaceCase{"upper_case_digest", "app", true, true},
                                           ReplaceCase{"percent_folder", "100%", false, true},
                                           ReplaceCase{"shell", "app", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a higher version that is refused ----------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(UpdaterTest&)> setup;
    std::vector<std::string> lines;  // after the "nova versao disponivel" line
    // Counts attempts, failed ones included; a development run stops before it asks.
    std::size_t downloads;
};

class UpdateRefused : public UpdaterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UpdateRefused, LogsWritesNothingAndKeepsRunning) {
    const RefusalCase& c = GetParam();
    c.setup(*this);
    EXPECT_FALSE(check());
    std::vector<std::string> expected{kFound};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(agent.messages(), expected);
    EXPECT_EQ(server.requests_to("/api/lumaro/download").size(), c.downloads);
    // The version answer itself was good, so the time is stored even though the update is refused.
    EXPECT_EQ(stamp_on_disk(), kStamp);
    expect_no_replacement();
}

// A digest that is absent, null or empty is refused with the same line as a wrong one, so a
// release without a digest is downloaded but not used. A trailing blank is not trimmed away,
// although letter case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateRefused,
    ::testing::Values(
        RefusalCase{"no_digest",
                    [](UpdaterTest& t) {
                        t.announce({{"success", true}, {"version", "1.3.0"}});
                    },
                    {kHashLine},
                    1},
        RefusalCase{"null_digest",
                    [](UpdaterTest& t) {
                        t.announce({{"success", true}, {"version", "1.3.0"}, {"sha256", nullptr}});
                    },
                    {kHashLine},
                    1},
        RefusalCase{"empty_digest",
                    [](UpdaterTest& t) {
                        t.announce({{"success", true}, {"version", "1.3.0"}, {"sha256", ""}});
                    },
                    {kHashLine},
                    1},
        RefusalCase{"wrong_digest",
                    [](UpdaterTest& t) {
                        t.server.update_data(
                            [](standin::StandinData& d) { d.release->sha256 = sha256_hex("other bytes"); });
                    },
                    {kHashLine},
                    1},
        RefusalCase{"digest_with_blanks",
                    [](UpdaterTest& t) {
                        t.server.update_data([](standin::StandinData& d) { d.release->sha256 += " "; });
                    },
                    {kHashLine},
                    1},
        RefusalCase{
            "download_error_status",
            [](UpdaterTest& t) { t.server.inject("/api/lumaro/download", Fault::respond(500, "falhou")); },
            {"Atualizacao: falha ao baixar nova versao: HTTP Error 500: Internal Server Error"},
            1},
        RefusalCase{
            "development_run",
            [](UpdaterTest& t) { t.agent.platform.mode = RunMode::Development; },
            {"Atualizacao: executando em modo de desenvolvimento - a substituicao automatica foi "
             "ignorada. Gere e publique um novo executavel empacotado para que a atualizacao funcione."},
            0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, DownloadWithoutPasswordCarriesNoCredentials) {
    // The version answer needs no account here; the download then goes out without either
    // credential header, and the service refuses it.
    announce({{"success", true}, {"version", "1.3.0"}, {"sha256", sha256_hex(kNewBytes)}});
    agent.settings.password_var.set("");
    EXPECT_FALSE(check());
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{
                  kFound, "Atualizacao: falha ao baixar nova versao: HTTP Error 401: Unauthorized"}));
    const auto downloads = server.requests_to("/api/lumaro/download");
    ASSERT_EQ(downloads.size(), 1u);
    // Neither header is sent at all, not even an empty one; a missing password holds back the user
    // name too.
    EXPECT_FALSE(downloads[0].header("X-Orvanta-User").has_value());
    EXPECT_FALSE(downloads[0].header("X-Orvanta-Pass").has_value());
}

TEST_F(UpdaterTest, UnwritableFolderKeepsTheAgentRunning) {
    // A folder that does not exist stops root as well as any other user.
    folder = agent.dir / "sumiu";
    // Set by hand because use_folder() would write the old executable into the folder.
    exe = folder / "OrvantaSync.exe";
    agent.platform.exe_path = exe;
    EXPECT_FALSE(check());
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{kFound,
                                        "Atualizacao: falha ao gravar novo executavel: "
                                        "nao foi possivel gravar " +
                                            new_exe().string() + ": arquivo ou pasta nao encontrado"}));
    EXPECT_FALSE(fs::exists(folder));

    // A system that cannot name the running executable leaves nowhere to write the new one.
    agent.platform.exe_path.reset();
    EXPECT_FALSE(check());
    // The log still holds the lines of the first check, so the last one is taken.
    EXPECT_EQ(
        agent.messages().back(),
        "Atualizacao: falha ao gravar novo executavel: o caminho do executavel em execucao e desconhecido");
    EXPECT_TRUE(agent.platform.launches().empty());
}

struct UnsafeFolderCase {
    const char* name;
    std::string folder;
    std::string reason;      // what the preparation line says before the refused path
    bool refused_in_script;  // the script's own text refuses it (else only cmd's command line)
};

class UpdateUnsafeFolder : public UpdaterTest, public ::testing::WithParamInterface<UnsafeFolderCase> {};

TEST_P(UpdateUnsafeFolder, KeepsTheNewExecutableAndTheAgentRunning) {
    const UnsafeFolderCase& c = GetParam();
    use_folder(c.folder);
    EXPECT_FALSE(check());
    // The message names the path that was refused: the new executable when the script's text
    // cannot hold it, the script itself when cmd's command line cannot.
    const fs::path refused = c.refused_in_script ? new_exe() : folder / "lumaro_update.bat";
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{kFound, kVerified,
                                        "Atualizacao: falha ao preparar a substituicao automatica: " +
                                            c.reason + path_to_utf8(refused)}));
    // The download is already verified and written when the script is prepared, so the new
    // executable stays; no script may be left beside it.
    EXPECT_EQ(files_in(folder), (std::set<std::string>{"OrvantaSync.exe", "OrvantaSync_novo_1.3.0.exe"}));
    EXPECT_EQ(read_file(new_exe()), kNewBytes);
    EXPECT_TRUE(agent.platform.launches().empty());
    EXPECT_EQ(agent.events.shutdowns, 0);
}

// In the script a percent sign can be doubled, but cmd's command line knows no such escape: in
// "50% a 100%" the text between the two signs could be expanded as a variable name. A single sign,
// as in the folder 100% above, is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateUnsafeFolder,
    ::testing::Values(UnsafeFolderCase{"non_ascii", "Atualiza\xC3\xA7\xC3\xA3o",
                                       "caminho com caracteres fora do ASCII: ", true},
                      UnsafeFolderCase{"two_percents", "50% a 100%",
                                       "caminho com mais de um '%', que o cmd pode expandir: ", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, ScriptThatCannotStartLeavesBothFilesAndTheAgentRunning) {
    agent.platform.launch_error = "Acesso negado.";
    EXPECT_FALSE(check());
    EXPECT_EQ(
        agent.messages(),
        (std::vector<std::string>{
            kFound, kVerified, "Atualizacao: falha ao preparar a substituicao automatica: Acesso negado."}));
    // The launch comes last, so here the script is already written, unlike in the refused folders
    // above.
    EXPECT_EQ(files_in(folder),
              (std::set<std::string>{"OrvantaSync.exe", "OrvantaSync_novo_1.3.0.exe", "lumaro_update.bat"}));
    EXPECT_EQ(agent.events.shutdowns, 0);

    // The next check tries again and replaces what the failed one left.
    agent.platform.launch_error.reset();
    EXPECT_TRUE(check());
    // The failed attempt is on record too, which makes two.
    EXPECT_EQ(agent.platform.launches().size(), 2u);
    EXPECT_EQ(read_file(new_exe()), kNewBytes);
}

TEST_F(UpdaterTest, RedirectOnTheSameServerKeepsTheCredentials) {
    // Without only(1) the second request, which reaches the same path, would be redirected again.
    // The query marks the request that followed the redirect; requests_to() matches the path
    // without it.
    server.inject("/api/lumaro/download", Fault::redirect_chain(2, "/api/lumaro/download?de=novo").only(1));
    EXPECT_TRUE(check());
    const auto downloads = server.requests_to("/api/lumaro/download");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1].query, "de=novo");
    EXPECT_EQ(downloads[1].header("X-Orvanta-Pass"), kPassword);
    EXPECT_EQ(read_file(new_exe()), kNewBytes);
}

TEST_F(UpdaterTest, RedirectToAnotherServerLeavesTheCredentialsBehind) {
    standin::StandinServer other(small_service());
    other.start();
    // No limit is needed, as the redirect leads away from this server. The other one wants an
    // account for its download, so the missing credentials show up as its 401.
    server.inject("/api/lumaro/download",
                  Fault::redirect_chain(1, other.base_url() + "/api/lumaro/download"));
    EXPECT_FALSE(check());
    const auto reached = other.requests_to("/api/lumaro/download");
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_FALSE(reached[0].header("X-Orvanta-User").has_value());
    EXPECT_FALSE(reached[0].header("X-Orvanta-Pass").has_value());
    EXPECT_EQ(agent.messages().back(),
              "Atualizacao: falha ao baixar nova versao: HTTP Error 401: Unauthorized");
    expect_no_replacement();
}

class UpdaterWithSmallCap : public UpdaterTest {
public:
    // Static, because it is called for the base's constructor argument, before the base is built.
    static AgentTimeouts small_cap() {
        AgentTimeouts timeouts = test_agent_timeouts();
        // kNewBytes has 20 bytes, so a cap of 8 is passed well before the end.
        timeouts.update.max_download_bytes = 8;
        return timeouts;
    }
    UpdaterWithSmallCap() : UpdaterTest(small_cap()) {}
};

TEST_F(UpdaterWithSmallCap, DownloadLargerThanTheCapIsRefused) {
    EXPECT_FALSE(check());
    EXPECT_EQ(
        agent.messages(),
        (std::vector<std::string>{
            kFound, "Atualizacao: falha ao baixar nova versao: resposta maior que o limite de 8 bytes"}));
    expect_no_replacement();
}

// Both checks find the new version and log kFound, but once one has launched a replacement the
// other downloads nothing. Either thread may come first, so the result of check() is not looked
// at.
TEST_F(UpdaterTest, TwoChecksAtOnceLaunchOneReplacement) {
    // The download is slow enough for the second check to find the first one at work.
    server.inject("/api/lumaro/download", Fault::delay_by(std::chrono::milliseconds(400)));
    // The start-up check and the button's, as they can meet: the runtime runs one after the other.
    std::thread a([&] { runtime.start_startup_update_check().wait(); });
    std::thread b([&] { check(); });
    a.join();
    b.join();

    EXPECT_EQ(agent.platform.launches().size(), 1u);
    EXPECT_EQ(server.requests_to("/api/lumaro/download").size(), 1u);
    EXPECT_EQ(agent.events.shutdowns, 1);
    const auto messages = agent.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kFound), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), kVerified), 1);
}

// A failed download leaves nothing that would block the next check: the first gets the 503, the
// second the file, hence two downloads and one launch.
TEST_F(UpdaterTest, CheckAfterAFailedReplacementTriesAgain) {
    server.inject("/api/lumaro/download", Fault::respond(503, "ocupado").only(1));
    EXPECT_FALSE(check());
    EXPECT_TRUE(check());
    EXPECT_EQ(server.requests_to("/api/lumaro/download").size(), 2u);
    EXPECT_EQ(agent.platform.launches().size(), 1u);
}

}  // namespace
}  // namespace orvanta::testing
