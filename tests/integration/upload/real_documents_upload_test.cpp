// A folder of real documents sent through the scan to the stand-in: each file arrives with the
// fields its own statements give, and the month-close report reads the same files alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "agent/agent_timeouts.h"
#include "config/config_keys.h"
#include "config/settings.h"
#include "report/month_close.h"
#include "standin_server.h"
#include "support/test_agent.h"
#include "unit/upload/real_documents.h"
#include "upload/folder_sync.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::RealDocument;

const std::string kUser = "escritorio";
const std::string kPassword = "segredo";

class RealDocumentsUpload : public ::testing::Test {
protected:
    RealDocumentsUpload() : server(service()) {
        server.start();
        agent.load();
        agent.config.with_record([&](ConfigStore::Record& r) {
            r[keys::USERNAME] = kUser;
            r[keys::PASSWORD] = kPassword;
            r[keys::DB_FILE] = (agent.dir / "sync_state.db").string();
        });
        agent.config.save_config_file();
        agent.settings.watch_folder_var.set((agent.dir / "xml").string());
        agent.settings.api_url_var.set(server.upload_url());
    }

    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({kUser, kPassword});
        return data;
    }

    // Uses EXPECT because ASSERT needs a function that returns void. Without a report the failure
    // is recorded and an empty report comes back, so the caller's comparisons still run.
    MonthReport report_of(const std::string& mes) {
        const OperationResult result = agent.core.month_close().prepare_report(mes);
        EXPECT_TRUE(result.report);
        return result.report ? *result.report : MonthReport{};
    }

    testing::TestAgent agent{current_build(), testing::test_agent_timeouts()};
    standin::StandinServer server;
};

TEST_F(RealDocumentsUpload, EachFileFiledAsItStatesAndReportedAlike) {
    // copy_file does not create missing folders, so the watch folder has to exist first.
    fs::create_directories(agent.dir / "xml");
    for (const RealDocument& d : testing::real_documents())
        fs::copy_file(testing::real_document_path(d), agent.dir / "xml" / d.file);
    // Everything below compares what this one scan sent, so an incomplete scan ends the test here.
    ASSERT_TRUE(agent.core.folder_sync().do_sync().completed);

    // Keyed by file name, so a name sent twice keeps only its last upload.
    std::map<std::string, XmlInfo> received;
    for (const standin::StoredUpload& u : server.uploads())
        received[u.filename] = XmlInfo{u.cnpj, u.tipo, u.ano, u.mes};
    std::map<std::string, MonthReport> reports;
    std::map<std::string, std::int64_t> outros_expected;
    for (const RealDocument& d : testing::real_documents()) {
        // A file that never arrived gets a default XmlInfo from the lookup, which is then compared
        // with the expected fields.
        EXPECT_EQ(received[d.file], d.upload) << d.file;
        const std::string mes = d.upload.ano + "-" + d.upload.mes;
        // Each month's report is prepared once and shared by its documents: ano 2024 and mes 03
        // give the key 2024-03.
        if (!reports.contains(mes)) reports[mes] = report_of(mes);
        const MonthReport& report = reports[mes];
        if (d.counted) {
            const auto found =
                std::find_if(report.rows.begin(), report.rows.end(), [&](const MonthReportRow& r) {
                    // The number must equal primeiro, so a counted document has to be the first of
                    // its row. If numbers 10 and 11 shared one row starting at 10, the search for
                    // 11 would fail.
                    return r.cnpj == d.upload.cnpj && r.tipo == d.upload.tipo && r.modelo == d.modelo &&
                           r.serie == d.serie && r.primeiro == d.numero;
                });
            EXPECT_NE(found, report.rows.end()) << d.file << " not in the report of " << mes;
        } else {
            ++outros_expected[mes];
        }
    }
    // The lookups above have added any missing name to the map, so this catches uploads under
    // names outside the list: with 10 documents, an eleventh name gives 11.
    EXPECT_EQ(received.size(), testing::real_documents().size());
    for (const auto& [mes, report] : reports) {
        // A month with no uncounted documents reads as 0 here, because the lookup creates the
        // entry.
        EXPECT_EQ(report.outros_arquivos, outros_expected[mes]) << mes;
        std::int64_t documents = 0;
        for (const MonthReportRow& r : report.rows) documents += r.quantidade;
        const auto counted_in = std::count_if(
            testing::real_documents().begin(), testing::real_documents().end(),
            [&](const RealDocument& d) { return d.counted && d.upload.ano + "-" + d.upload.mes == mes; });
        // Finding every expected row does not rule out extra ones. Comparing totals does: two
        // counted documents against rows of 1 and 2 would give 3 and fail.
        EXPECT_EQ(documents, counted_in) << mes;
    }
}

}  // namespace
}  // namespace orvanta
