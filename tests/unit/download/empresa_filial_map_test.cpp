/*
 * Runs build_empresa_filial_map against a fake portal and checks the ordered map it gives, from
 * each CNPJ to a company folder and a branch folder. A test fills the portal's table of answers,
 * builds the map, then compares the entries, the logged messages and, where it matters, the paths
 * that were asked. The table has to be filled before the build, because the fetch function looks
 * answers up at the moment of each call. The cases separate three outcomes: a bad branch list is
 * silent, an unavailable company list gives a warning, and a malformed company list throws.
 */
#include "download/empresa_filial_map.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "download/service_answers.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using nlohmann::json;
using Entries = std::vector<std::pair<std::string, FolderPair>>;

// The portal as a table of answers: a path maps to JSON, or to a failure text when it starts
// with "!"; a path not in the table fails like a 404. Every asked path is recorded.
class FakePortal {
public:
    std::map<std::string, json> answers;
    // Filled in request order, failed requests included, so a test can prove that a request was
    // not made.
    std::vector<std::string> asked;

    // The returned function keeps a pointer to this portal, so the portal must outlive every use
    // of it.
    PortalFetch fetch() {
        return [this](const std::string& path) -> json {
            // Recorded before the lookup, otherwise a path that fails would leave no trace.
            asked.push_back(path);
            const auto it = answers.find(path);
            if (it == answers.end()) throw std::runtime_error("HTTP Error 404: Not Found");
            // rfind with position 0 can match only at the start, so this is a prefix test. A text
            // answer without the mark is returned as ordinary JSON text.
            if (it->second.is_string() && it->second.get<std::string>().rfind("!", 0) == 0) {
                throw std::runtime_error(it->second.get<std::string>().substr(1));
            }
            return it->second;
        };
    }
};

json companies(json list) {
    return {{"data", std::move(list)}};
}

// GoogleTest builds a new fixture for each test, so the answers, the asked paths and the log start
// empty. The checks for an empty log depend on that.
class MapBuild : public ::testing::Test {
protected:
    EmpresaFilialMap build(BranchFolderNaming naming = BranchFolderNaming::ByCnpj) {
        return build_empresa_filial_map(portal.fetch(), agent.log, naming);
    }

    FakePortal portal;
    testing::TestAgent agent;
};

// The CNPJ is trimmed before it is used: " 111 " becomes the key 111 and also the 111 in the
// branch path. The company folder is built from name and CNPJ, and the slash in the name turns
// into an underscore. Branches reuse the folder of their company and differ only in the second
// part.
TEST_F(MapBuild, HeadOfficesThenTheirBranchesInListOrder) {
    portal.answers["/api/empresas-lista"] =
        companies({{{"cnpj", " 111 "}, {"razao_social", "Alfa/Beta Ltda"}}, {{"cnpj", "222"}}});
    portal.answers["/api/empresas/111/filiais"] = {{"data", {{{"cnpj", "112"}}, {{"cnpj", " 113 "}}}}};
    // An object without "data" means no branches, so 222 contributes its head office alone.
    portal.answers["/api/empresas/222/filiais"] = json::object();

    const EmpresaFilialMap map = build();
    EXPECT_EQ(map.entries(), (Entries{
                                 {"111", {"Alfa_Beta Ltda - 111", "Matriz"}},
                                 {"112", {"Alfa_Beta Ltda - 111", "Filial 112 - 112"}},
                                 {"113", {"Alfa_Beta Ltda - 111", "Filial 113 - 113"}},
                                 // Without razao_social the CNPJ names the company twice.
                                 {"222", {"222 - 222", "Matriz"}},
                             }));
    EXPECT_TRUE(agent.messages().empty());
}

// The head office is entered before its branches are asked for, so it survives any failure of the
// branch list. Branches are then entered one by one until the first bad element, which ends that
// company only.
TEST_F(MapBuild, BranchListFailuresAreSilentAndKeepWhatCameBefore) {
    portal.answers["/api/empresas-lista"] = companies({{{"cnpj", "111"}, {"razao_social", "Alfa"}},
                                                       {{"cnpj", "222"}, {"razao_social", "Beta"}},
                                                       {{"cnpj", "333"}, {"razao_social", "Gama"}},
                                                       {{"cnpj", "444"}, {"razao_social", "Delta"}}});
    // 111: its branch list fails outright. 222: the third branch entry is not an object.
    // 333: the third branch's cnpj is not text. 444: the answer is not JSON at all.
    portal.answers["/api/empresas/111/filiais"] = "!HTTP Error 500: Internal Server Error";
    // The blank CNPJ is merely skipped, so 2222 is still entered. The number 7 ends the reading,
    // so 2223 is lost.
    portal.answers["/api/empresas/222/filiais"] = {
        {"data", {{{"cnpj", "2221"}}, {{"cnpj", ""}}, {{"cnpj", "2222"}}, 7, {{"cnpj", "2223"}}}}};
    // 3331 and 3332 are already in the map when the numeric 3333 stops the reading; 3334 is never
    // reached.
    portal.answers["/api/empresas/333/filiais"] = {
        {"data", {{{"cnpj", "3331"}}, {{"cnpj", "3332"}}, {{"cnpj", 3333}}, {{"cnpj", "3334"}}}}};
    portal.answers["/api/empresas/444/filiais"] = {{"data", "nao e lista"}};

    EXPECT_EQ(build().entries(), (Entries{
                                     {"111", {"Alfa - 111", "Matriz"}},
                                     {"222", {"Beta - 222", "Matriz"}},
                                     {"2221", {"Beta - 222", "Filial 2221 - 2221"}},
                                     {"2222", {"Beta - 222", "Filial 2222 - 2222"}},
                                     {"333", {"Gama - 333", "Matriz"}},
                                     {"3331", {"Gama - 333", "Filial 3331 - 3331"}},
                                     {"3332", {"Gama - 333", "Filial 3332 - 3332"}},
                                     {"444", {"Delta - 444", "Matriz"}},
                                 }));
    EXPECT_TRUE(agent.messages().empty());
}

// The order of entries after each step is 111, then 999 and 222 as branches of Alfa. Beta's own
// entry then overwrites 222 in place with "Matriz", and Beta's branch list overwrites 999 in
// place, so neither moves to the end.
TEST_F(MapBuild, ACnpjEnteredAgainTakesTheLatestPairAtItsFirstPlace) {
    portal.answers["/api/empresas-lista"] =
        companies({{{"cnpj", "111"}, {"razao_social", "Alfa"}}, {{"cnpj", "222"}, {"razao_social", "Beta"}}});
    // 999 is a branch of both; 222 is also listed as a branch of Alfa before its own entry.
    portal.answers["/api/empresas/111/filiais"] = {{"data", {{{"cnpj", "999"}}, {{"cnpj", "222"}}}}};
    portal.answers["/api/empresas/222/filiais"] = {{"data", {{{"cnpj", "999"}}}}};

    EXPECT_EQ(build().entries(), (Entries{
                                     {"111", {"Alfa - 111", "Matriz"}},
                                     {"999", {"Beta - 222", "Filial 999 - 999"}},
                                     {"222", {"Beta - 222", "Matriz"}},
                                 }));
}

// A missing, blank or null CNPJ skips the company without an error, unlike a numeric one, which
// ends the run.
TEST_F(MapBuild, CompaniesWithoutCnpjAreSkippedWithoutABranchRequest) {
    portal.answers["/api/empresas-lista"] =
        companies({{{"razao_social", "Sem CNPJ"}}, {{"cnpj", "  "}}, {{"cnpj", nullptr}}, {{"cnpj", "111"}}});
    portal.answers["/api/empresas/111/filiais"] = json::object();
    EXPECT_EQ(build().entries(), (Entries{{"111", {"111 - 111", "Matriz"}}}));
    EXPECT_EQ(portal.asked, (std::vector<std::string>{"/api/empresas-lista", "/api/empresas/111/filiais"}));
}

// Each case must leave exactly one message, with the reason in parentheses, and must return an
// empty map instead of throwing. A null "data" belongs here, whereas an absent "data" is accepted
// in silence.
TEST_F(MapBuild, UnavailableCompanyListWarnsAndGivesAnEmptyMap) {
    struct Case {
        json answer;
        std::string erro;
    };
    for (const Case& c : {Case{"!HTTP Error 503: Service Unavailable", "HTTP Error 503: Service Unavailable"},
                          Case{json::array(), "a resposta nao e um objeto JSON"},
                          Case{json{{"data", nullptr}}, "o campo 'data' e nulo"}}) {
        // A new portal and a new agent for each case keep messages of earlier cases out of the
        // exact comparison below.
        FakePortal fresh;
        fresh.answers["/api/empresas-lista"] = c.answer;
        testing::TestAgent local;
        EXPECT_TRUE(build_empresa_filial_map(fresh.fetch(), local.log, BranchFolderNaming::ByCnpj).empty());
        EXPECT_EQ(local.messages(),
                  (std::vector<std::string>{"Aviso: nao foi possivel carregar a lista de empresas (" +
                                            c.erro + "). As pastas usarao o CNPJ bruto."}));
    }
}

TEST_F(MapBuild, CompanyListWithoutDataIsEmptySilently) {
    portal.answers["/api/empresas-lista"] = {{"outra_coisa", 1}};
    EXPECT_TRUE(build().empty());
    EXPECT_TRUE(agent.messages().empty());
}

// The three answers are a "data" that is an object, a list with a text element, and a numeric
// CNPJ. In the second one the first company is well formed, yet its branches are not asked for,
// which shows that the whole list is checked before the first branch request.
TEST_F(MapBuild, CompanyListOutsideTheKnownShapesEndsTheRun) {
    for (const json& answer : {json{{"data", {{"cnpj", "111"}}}}, companies({{{"cnpj", "111"}}, "texto"}),
                               companies({{{"cnpj", 111}}})}) {
        FakePortal fresh;
        fresh.answers["/api/empresas-lista"] = answer;
        EXPECT_THROW(build_empresa_filial_map(fresh.fetch(), agent.log, BranchFolderNaming::ByCnpj),
                     UnexpectedAnswer)
            << answer.dump();
        // Nothing is asked once the list is known to be unusable.
        EXPECT_EQ(fresh.asked.size(), 1u);
    }
}

// An unencoded slash would split the CNPJ into two path segments, so it must travel as %2F.
TEST_F(MapBuild, CompanyCnpjGoesIntoTheBranchAddressEncoded) {
    portal.answers["/api/empresas-lista"] = companies({{{"cnpj", "11.111.111/0001-11"}}});
    // Only the request matters here. The branch path has no answer in the table, and that failure
    // is swallowed by the build.
    build();
    EXPECT_EQ(portal.asked.back(), "/api/empresas/11.111.111%2F0001-11/filiais");
}

// The map keys stay as the service sent them; only the folder names are cleaned. The company
// folder starts as ". - .." and loses its trailing dots and space, which leaves ". -". In the
// branch folder the slash of "../x" becomes an underscore.
TEST_F(MapBuild, NamesFromTheServiceStayOneComponent) {
    portal.answers["/api/empresas-lista"] = companies({{{"cnpj", ".."}, {"razao_social", "."}}});
    portal.answers["/api/empresas/%2E%2E/filiais"] = {{"data", {{{"cnpj", "../x"}}}}};
    EXPECT_EQ(build().entries(),
              (Entries{{"..", {". -", "Matriz"}}, {"../x", {". -", "Filial .._x - .._x"}}}));
}

}  // namespace
}  // namespace orvanta
