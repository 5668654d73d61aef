// A delivery round as a whole: when it runs, when it stops early, what it asks the service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_runtime.h"
#include "gfe_fixture.h"
#include "server/http_client.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;
using standin::Fault;

// The whole path of a round in order: the folder is created, the list is asked for once, and the
// documents are handled in list order with one confirmation each.
TEST_F(GfeRoundTest, DeliversEveryPendingCteIntoTheFolderAndConfirmsIt) {
    // Surrounding spaces are not part of the folder.
    agent.settings.gfe_pasta_var.set("  " + pasta() + "\t");

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    // The log follows the order of the list, while names_in below sorts by byte value, so the two
    // expectations name the files in opposite order. CTE2 comes without a file name and is written
    // under its key.
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{delivered("cte1.xml"), delivered("CTE2.xml"), closing(2, 2)}));
    // The folder was created with its parent, and holds the two documents byte for byte and
    // nothing else (no temporary file left behind).
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"CTE2.xml", "cte1.xml"}));
    EXPECT_EQ(read_file(folder() / "cte1.xml"), "<cteProc>1</cteProc>");
    EXPECT_EQ(read_file(folder() / "CTE2.xml"), "<cteProc>2</cteProc>");
    EXPECT_EQ(server.confirmed_ctes(), (std::vector<std::string>{"CTE1", "CTE2"}));

    const auto requests = server.requests();
    // One list request and two confirmations. It is an ASSERT because the checks below index up to
    // requests[2].
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/gfe/pendentes");
    EXPECT_EQ(requests[0].query, "limit=50");
    EXPECT_EQ(requests[0].body, "");
    // The GET carries the same headers as the POSTs, content type included, although its body is
    // empty.
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // The last letter of the user name travels as the single byte 0xE9; in UTF-8 it would take
        // two bytes.
        EXPECT_EQ(request.header("X-Orvanta-User"), "Jos\xE9");  // ISO-8859-1 on the wire
        EXPECT_EQ(request.header("X-Orvanta-Pass"), kPassword);
    }
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/api/gfe/confirmar");
    // Compared as text, so spacing counts as well: the body is compact JSON with the key as its
    // one member.
    EXPECT_EQ(requests[1].body, R"({"chave_acesso":"CTE1"})");
    EXPECT_EQ(requests[2].body, R"({"chave_acesso":"CTE2"})");
}

// With the box unticked the round returns before touching the folder or the service, and this
// counts as completed, not as a failure.
TEST_F(GfeRoundTest, UntickedBoxSendsNothingAndLogsNothing) {
    agent.settings.gfe_ativo_var.set(false);
    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    EXPECT_TRUE(agent.messages().empty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(folder()));
}

// A round that stops before its list: what sets it up, and the one line it ends with.
struct StopCase {
    const char* name;
    // Receives the fixture because the table exists before any fixture does. It reaches agent,
    // server and folder() from outside the class, so those members have to stay public.
    std::function<void(GfeRoundTest&)> arrange;
    // The folder differs from test to test, so the table cannot hold its path; the test body fills
    // it in.
    std::string line;  // "{pasta}" stands for the folder
    bool line_is_prefix = false;
};

class RoundStops : public GfeRoundTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RoundStops, LogsOneLineAndWritesNothing) {
    // Runs after the fixture's constructor has set up a working agent and service, so each case
    // spoils just the one thing it is about.
    GetParam().arrange(*this);
    EXPECT_FALSE(agent.core.gfe().do_gfe_sync().completed);

    std::string expected = GetParam().line;
    // The 7 is the length of "{pasta}". Only the first occurrence is replaced, so a line can use
    // the placeholder once.
    if (const auto at = expected.find("{pasta}"); at != std::string::npos) expected.replace(at, 7, pasta());
    const auto messages = agent.messages();
    ASSERT_EQ(messages.size(), 1u);
    if (GetParam().line_is_prefix) {
        EXPECT_EQ(messages[0].substr(0, expected.size()), expected) << messages[0];
        // A prefix case must also have something after the prefix. Without this, NoService would
        // pass with a line that ends at the colon and gives no reason.
        EXPECT_GT(messages[0].size(), expected.size());
    } else {
        EXPECT_EQ(messages[0], expected);
    }
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
    EXPECT_TRUE(names_in(folder()).empty());
}

// The wording tells the stops apart. An error status gives "falha ao consultar pendentes" with its
// code; a lost connection or a 200 body that cannot be taken gives "erro de conexao"; a readable
// 200 body whose success is not the boolean true gives "servidor retornou erro". The text "true"
// is therefore a refusal too, even with an empty list.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundStops,
    ::testing::Values(
        StopCase{"NoFolder", [](GfeRoundTest& t) { t.agent.settings.gfe_pasta_var.set(" \t "); },
                 "GFE: pasta de destino nao configurada. Pulando."},
        StopCase{"FolderUnderAFile",
                 [](GfeRoundTest& t) { write_file(t.agent.dir / "protheus", "not a folder"); },
                 "GFE: nao consegui acessar/criar a pasta de destino '{pasta}': um arquivo ocupa o lugar de "
                 "uma pasta"},
        StopCase{"FolderIsAFile", [](GfeRoundTest& t) { write_file(t.folder(), "not a folder"); },
                 "GFE: nao consegui acessar/criar a pasta de destino '{pasta}': um arquivo ocupa o lugar de "
                 "uma pasta"},
        StopCase{"RefusedWithJsonReason",
                 [](GfeRoundTest& t) { t.agent.settings.password_var.set("errada"); },
                 "GFE: falha ao consultar pendentes (401): Credenciais invalidas"},
        StopCase{"RefusedWithPageBody",
                 [](GfeRoundTest& t) { t.answer_list_with(401, "<html>Nao autorizado</html>", "text/html"); },
                 "GFE: falha ao consultar pendentes (401): Unauthorized"},
        StopCase{"ErrorStatusWithoutErrorMember",
                 [](GfeRoundTest& t) { t.answer_list_with(503, R"({"success": false})"); },
                 "GFE: falha ao consultar pendentes (503): Service Unavailable"},
        StopCase{"ErrorStatusWithJsonList", [](GfeRoundTest& t) { t.answer_list_with(500, R"(["error"])"); },
                 "GFE: falha ao consultar pendentes (500): Internal Server Error"},
        StopCase{"SuccessStatusNotJson",
                 [](GfeRoundTest& t) { t.server.inject("/api/gfe/pendentes", Fault::not_json(200)); },
                 "GFE: erro de conexao ao consultar pendentes: resposta JSON invalida", true},
        StopCase{"PendingListNested100Levels",
                 [](GfeRoundTest& t) {
                     // 100 arrays inside the outer object make 101 levels, above the limit of 64.
                     t.answer_list_with(200, R"({"success": true, "pendentes": )" + std::string(100, '[') +
                                                 std::string(100, ']') + "}");
                 },
                 "GFE: erro de conexao ao consultar pendentes: resposta JSON invalida: mais de 64 niveis "
                 "aninhados"},
        StopCase{"ErrorNested10000Levels",
                 [](GfeRoundTest& t) {
                     // The depth limit applies to the whole body, whichever member is nested. The
                     // answer is reported as invalid JSON, and its success value of false plays no
                     // part.
                     t.answer_list_with(200, R"({"success": false, "error": )" + std::string(10'000, '[') +
                                                 std::string(10'000, ']') + "}");
                 },
                 "GFE: erro de conexao ao consultar pendentes: resposta JSON invalida: mais de 64 niveis "
                 "aninhados"},
        StopCase{"PendingListOverItsSizeBound",
                 [](GfeRoundTest& t) {
                     // One byte over kJsonMaxBodyBytes is the smallest size that has to be
                     // refused.
                     t.server.inject("/api/gfe/pendentes", Fault::announce(kJsonMaxBodyBytes + 1));
                 },
                 "GFE: erro de conexao ao consultar pendentes: resposta maior que o limite de 256 MB"},
        StopCase{"ErrorStatusNested1000000Levels",
                 [](GfeRoundTest& t) {
                     // Under an error status a body that is nested too deeply does not change the
                     // kind of failure: the line keeps the 500 and falls back to the status
                     // phrase, where the same fault in a 200 answer is a connection error.
                     t.answer_list_with(500, R"({"error": )" + std::string(1'000'000, '[') +
                                                 std::string(1'000'000, ']') + "}");
                 },
                 "GFE: falha ao consultar pendentes (500): Internal Server Error"},
        StopCase{"NoService", [](GfeRoundTest& t) { t.server.stop(); },
                 "GFE: erro de conexao ao consultar pendentes: ", true},
        StopCase{"ServiceSaysNo",
                 [](GfeRoundTest& t) {
                     t.answer_list_with(200,
                                        R"({"success": false, "error": "Limite de consultas excedido"})");
                 },
                 "GFE: servidor retornou erro: Limite de consultas excedido"},
        StopCase{"ServiceSaysNoWithoutReason",
                 [](GfeRoundTest& t) { t.answer_list_with(200, R"({"success": "true", "pendentes": []})"); },
                 "GFE: servidor retornou erro: motivo nao informado pelo servidor"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Also the parameter type of WrongShape below, where the bodies are not empty lists but answers
// the round cannot handle.
struct EmptyCase {
    const char* name;
    std::string body;
};

class NothingPending : public GfeRoundTest, public ::testing::WithParamInterface<EmptyCase> {};

// A missing or null list counts as an empty one. Unlike the stops above, the round is completed,
// and the single request shows that nothing was confirmed.
TEST_P(NothingPending, SaysSoAndSucceeds) {
    answer_list_with(200, GetParam().body);
    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    EXPECT_EQ(agent.messages(), std::vector<std::string>{"GFE: nenhum CT-e pendente de entrega."});
    EXPECT_EQ(server.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, NothingPending,
                         ::testing::Values(EmptyCase{"EmptyList", R"({"success": true, "pendentes": []})"},
                                           EmptyCase{"MissingList", R"({"success": true})"},
                                           EmptyCase{"NullList", R"({"success": true, "pendentes": null})"}),
                         [](const ::testing::TestParamInfo<EmptyCase>& info) {
                             return std::string(info.param.name);
                         });

// Answers of a shape the round does not handle: it ends with the failure, before any file.
class WrongShape : public GfeRoundTest, public ::testing::WithParamInterface<EmptyCase> {};

// These answers end in an exception instead of a log line, so the caller has to handle it. In
// ElementIsAText the first element is good and still leaves no file: the whole list is checked
// before the first write. A key of the wrong type throws, while a missing or empty key is merely
// skipped.
TEST_P(WrongShape, LeavesTheRoundWithoutALineOrAFile) {
    answer_list_with(200, GetParam().body);
    EXPECT_THROW(agent.core.gfe().do_gfe_sync(), std::exception);
    EXPECT_TRUE(agent.messages().empty());
    EXPECT_TRUE(names_in(folder()).empty());
    EXPECT_TRUE(server.requests_to("/api/gfe/confirmar").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongShape,
    ::testing::Values(
        EmptyCase{"ListAnswerIsAnArray", R"([{"chave_acesso": "A", "xml_base64": "QQ=="}])"},
        EmptyCase{"PendingIsAnObject", R"({"success": true, "pendentes": {"chave_acesso": "A"}})"},
        EmptyCase{"ElementIsAText",
                  R"({"success": true, "pendentes": [{"chave_acesso": "A", "xml_base64": "QQ=="}, "B"]})"},
        EmptyCase{"KeyIsANumber",
                  R"({"success": true, "pendentes": [{"chave_acesso": 351, "xml_base64": "QQ=="}]})"}),
    [](const ::testing::TestParamInfo<EmptyCase>& info) { return std::string(info.param.name); });

// --- the network share inside a round ---

TEST_F(GfeRoundTest, NetUseErrorCodeStillWritesTheDocuments) {
#ifdef _WIN32
    GTEST_SKIP() << "the share path names a real network share here, and the test machine has none";
#endif
    // On this system backslashes are ordinary characters, so the share path is a relative name and
    // would land in the process's working folder. The guard puts that inside the test folder and
    // moves back when the test body ends, before the fixture is destroyed.
    InFolder here(agent.dir.path());
    const std::string share_folder = "\\\\srv\\protheus\\xml-cte";
    // Makes the agent take the Windows path, where the share is connected with "net use";
    // program_answer then stands in for running the program.
    agent.platform.windows = true;
    agent.platform.program_answer = [](const FakePlatform::ProgramCall&) { return exited_with(2); };
    agent.settings.gfe_pasta_var.set(share_folder);
    agent.settings.gfe_usuario_rede_var.set("DOM\\joao");
    agent.settings.gfe_senha_rede_var.set("s3nha");

    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);

    const auto calls = agent.platform.program_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The command gets just the server and share: "\\srv\protheus\xml-cte" is cut to
    // "\\srv\protheus". The password goes before the /user: argument.
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"use", "\\\\srv\\protheus", "s3nha", "/user:DOM\\joao"}));
    // An exit code from "net use" is only a warning and the documents are written anyway. Compare
    // NetUseFails, where the program gives no exit code and the round is skipped.
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{"Aviso: 'net use' retornou erro (2), tentando gravar mesmo assim.",
                                        "GFE: cte1.xml entregue em '" + share_folder + "'.",
                                        "GFE: CTE2.xml entregue em '" + share_folder + "'.", closing(2, 2)}));
    EXPECT_EQ(read_file(agent.dir / share_folder / "cte1.xml"), "<cteProc>1</cteProc>");
}

// answer is what running "net use" yields, and line is the first of the two log lines expected
// from it.
struct NetUseCase {
    const char* name;
    ProcessOutcome answer;
    std::string line;
};

class NetUseFails : public GfeRoundTest, public ::testing::WithParamInterface<NetUseCase> {};

TEST_P(NetUseFails, SkipsTheRoundBeforeAnyRequest) {
    InFolder here(agent.dir.path());
    agent.platform.windows = true;
    const ProcessOutcome answer = GetParam().answer;
    // Captured by value, so the stored callback does not depend on a local of the test body.
    agent.platform.program_answer = [answer](const FakePlatform::ProgramCall&) { return answer; };
    agent.settings.gfe_pasta_var.set("\\\\srv\\protheus");
    agent.settings.gfe_usuario_rede_var.set("joao");
    agent.settings.gfe_senha_rede_var.set("s3nha");

    EXPECT_FALSE(agent.core.gfe().do_gfe_sync().completed);

    // One call: a failed "net use" is not tried again within the round.
    EXPECT_EQ(agent.platform.program_calls().size(), 1u);
    EXPECT_EQ(
        agent.messages(),
        (std::vector<std::string>{
            GetParam().line, "GFE: nao foi possivel autenticar o acesso de rede. Pulando esta rodada."}));
    // The round stops before asking for the list, so no document is fetched or confirmed while the
    // folder cannot be reached.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(agent.dir / "\\\\srv\\protheus"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetUseFails,
    ::testing::Values(
        NetUseCase{"Hangs", timed_out(),
                   "Erro ao mapear unidade de rede: 'net use' nao terminou em 15 segundos e foi encerrado"},
        NetUseCase{
            "CannotStart", failed_to_start("No such file or directory"),
            "Erro ao mapear unidade de rede: nao foi possivel executar 'net': No such file or directory"}),
    [](const ::testing::TestParamInfo<NetUseCase>& info) { return std::string(info.param.name); });

// The platform is left as it is here, not switched to Windows. The credentials then cause one
// warning and no program call, and the round delivers as usual.
TEST_F(GfeRoundTest, NetworkCredentialsOutsideWindowsWarnAndTheRoundGoesOn) {
    agent.settings.gfe_usuario_rede_var.set("joao");
    agent.settings.gfe_senha_rede_var.set("s3nha");
    EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    EXPECT_TRUE(agent.platform.program_calls().empty());
    EXPECT_EQ(
        agent.messages(),
        (std::vector<std::string>{
            "Aviso: usuario/senha de rede configurados, mas isso so e aplicado automaticamente no Windows.",
            delivered("cte1.xml"), delivered("CTE2.xml"), closing(2, 2)}));
}

// --- two rounds at once ---

TEST_F(GfeRoundTest, ARoundStartedDuringAnotherWaitsForIt) {
    // The first round's list request is held back, so the second starts while the first runs.
    server.inject("/api/gfe/pendentes", Fault::delay_by(std::chrono::milliseconds(600)).only(1));
    // The button's round and the monitoring cycle's, as the runtime runs them.
    AgentRuntime runtime(agent.core, agent.events);
    ASSERT_TRUE(runtime.start(Operation::GfeDelivery));
    // One deadline for both waiting loops. If it passes, the loops simply end and the expectations
    // below fail, so the test does not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until the first round's list request has reached the server. It is held there for 600
    // ms, and monitoring has to start within that time for the two rounds to overlap.
    while (server.requests_to("/api/gfe/pendentes").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Set before monitoring starts. With a short interval a further cycle could add another list
    // request and upset the exact sequence expected below.
    agent.settings.interval_var.set("3600");
    // Monitoring's cycle asks for its round while the button's runs; only the rounds' own lines
    // and requests are looked at (the cycle also scans and checks for an update).
    const auto gfe_lines = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : agent.messages())
            if (line.starts_with("GFE: ")) lines.push_back(line);
        return lines;
    };
    runtime.start_monitoring();
    // Four lines are two deliveries and the closing line of the first round, plus the "nenhum CT-e
    // pendente" line of the second.
    while (gfe_lines().size() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runtime.stop();

    EXPECT_TRUE(agent.events.last_result().completed);
    // One round after the other: the second sees the list the first has emptied, and nothing is
    // confirmed twice.
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        if (request.path.starts_with("/api/gfe/")) paths.push_back(request.path);
    // The second list request comes after both confirmations. Had the rounds overlapped, it would
    // appear earlier and could have returned CTE1 and CTE2 again.
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/gfe/pendentes", "/api/gfe/confirmar",
                                               "/api/gfe/confirmar", "/api/gfe/pendentes"}));
    EXPECT_EQ(gfe_lines(),
              (std::vector<std::string>{delivered("cte1.xml"), delivered("CTE2.xml"), closing(2, 2),
                                        "GFE: nenhum CT-e pendente de entrega."}));
}

}  // namespace
}  // namespace orvanta::testing
