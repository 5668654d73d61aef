// The month's numbering per issuer, type, model and series, read back from what the scan records.
#include "report/month_report.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "report_rows.h"
#include "state/sync_state.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::kEmitente;
using testing::kOutro;
using testing::nfe;
using testing::TempDir;

MonthReportRow row(std::string cnpj, std::string tipo, std::string modelo, std::optional<std::int64_t> serie,
                   std::int64_t quantidade, std::optional<std::int64_t> primeiro,
                   std::optional<std::int64_t> ultimo, std::string faltantes, std::int64_t repetidas = 0,
                   std::string chaves_diferentes = "") {
    return MonthReportRow{
        std::move(cnpj), std::move(tipo), std::move(modelo),    serie,     quantidade,
        primeiro,        ultimo,          std::move(faltantes), repetidas, std::move(chaves_diferentes)};
}

// The same number issued under another key (a contingency, say): the key's last digits differ.
SentDocument nfe_other_key(const std::string& caminho, long long serie, long long numero) {
    SentDocument d = testing::nfe(caminho, serie, numero);
    d.facts.chave.back() = d.facts.chave.back() == '9' ? '8' : '9';
    return d;
}

// A file filed in March 2024 that is no document of it.
SentDocument not_a_document(const std::string& caminho, bool documento, const std::string& dia) {
    SentDocument d = testing::nfe(caminho, 1, 5000, dia);
    d.facts.documento = documento;
    d.facts.mes_arquivado = "2024-03";
    return d;
}

SentDocument nfse(const std::string& caminho, long long numero, const std::string& dia) {
    SentDocument d;
    d.caminho = caminho;
    d.facts = DocumentFacts{"", kOutro, "NFSe", "", {}, numero, dia};
    return d;
}

SentDocument cte(const std::string& caminho, long long numero) {
    SentDocument d = nfe(caminho, 1, numero, "2024-03-20", kEmitente, "57");
    d.facts.tipo = "CTe";
    return d;
}

struct GapCase {
    const char* name;
    std::vector<SentDocument> sent;  // in the order the scan recorded them
    std::vector<MonthReportRow> expected;
    std::int64_t outros = 0;
};

class MonthReportOf : public ::testing::TestWithParam<GapCase> {};

TEST_P(MonthReportOf, March2024) {
    TempDir dir;
    SyncState db((dir / "sync_state.db").string());
    double time = 1.0;
    for (const SentDocument& d : GetParam().sent) db.record(d.caminho, time++, d);
    const MonthReport report = build_month_report(db, "2024-03");
    EXPECT_EQ(report.mes, "2024-03");
    EXPECT_EQ(report.rows, GetParam().expected);
    EXPECT_EQ(report.sem_detalhes, 0);
    EXPECT_EQ(report.outros_arquivos, GetParam().outros);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, MonthReportOf,
    ::testing::Values(
        GapCase{"nothing_sent", {}, {}},
        GapCase{"no_gap",
                {nfe("/x/1", 1, 1001), nfe("/x/2", 1, 1002), nfe("/x/3", 1, 1003)},
                {row(kEmitente, "NFe", "55", 1, 3, 1001, 1003, "")}},
        GapCase{"one_missing",
                {nfe("/x/1", 1, 1056), nfe("/x/2", 1, 1058)},
                {row(kEmitente, "NFe", "55", 1, 2, 1056, 1058, "1057")}},
        GapCase{"runs_missing",
                {nfe("/x/1", 1, 1056), nfe("/x/2", 1, 1058), nfe("/x/3", 1, 1101), nfe("/x/4", 1, 1105)},
                {row(kEmitente, "NFe", "55", 1, 4, 1056, 1105, "1057, 1059-1100, 1102-1104")}},
        GapCase{"sent_out_of_order",
                {nfe("/x/d", 1, 1005), nfe("/x/a", 1, 1001), nfe("/x/c", 1, 1003), nfe("/x/b", 1, 1002)},
                {row(kEmitente, "NFe", "55", 1, 4, 1001, 1005, "1004")}},
        // One NF-e copied into two folders: one document, one repeated key.
        GapCase{"same_key_from_two_paths",
                {nfe("/x/1", 1, 1001), nfe("/x/2", 1, 1002), nfe("/copia/2", 1, 1002), nfe("/x/3", 1, 1003)},
                {row(kEmitente, "NFe", "55", 1, 3, 1001, 1003, "", 1)}},
        // One number under two keys is two documents, flagged; the second key's copy is one
        // repeated key besides.
        GapCase{"same_number_other_key",
                {nfe("/x/1", 1, 1001), nfe("/x/2", 1, 1002), nfe_other_key("/x/2-cont", 1, 1002),
                 nfe_other_key("/copia/2-cont", 1, 1002), nfe("/x/3", 1, 1003), nfe("/x/4", 1, 1004),
                 nfe_other_key("/x/4-cont", 1, 1004)},
                {row(kEmitente, "NFe", "55", 1, 6, 1001, 1004, "", 1, "1002, 1004")}},
        // Requests, events, returns and undated documents filed in the month are counted apart,
        // never as documents; a message's own date does not make it one of its month.
        GapCase{"other_files_apart",
                {nfe("/x/1", 1, 1001), not_a_document("/x/lote", false, "2024-03-12"),
                 not_a_document("/x/evento", false, ""), not_a_document("/x/sem-data", true, ""),
                 not_a_document("/x/lote-abril", false, "2024-04-02")},
                {row(kEmitente, "NFe", "55", 1, 1, 1001, 1001, "")},
                4},
        GapCase{
            "two_series",
            {nfe("/x/s1a", 1, 1), nfe("/x/s2a", 2, 10), nfe("/x/s1b", 1, 2), nfe("/x/s1c", 1, 4),
             nfe("/x/s2b", 2, 11)},
            {row(kEmitente, "NFe", "55", 1, 3, 1, 4, "3"), row(kEmitente, "NFe", "55", 2, 2, 10, 11, "")}},
        // The month is the issue date's, as written: the last minutes of February and the first
        // of April stay out.
        GapCase{"month_boundary",
                {nfe("/x/fev", 1, 999, "2024-02-29"), nfe("/x/mar1", 1, 1000, "2024-03-01"),
                 nfe("/x/mar31", 1, 1001, "2024-03-31"), nfe("/x/abr", 1, 1002, "2024-04-01")},
                {row(kEmitente, "NFe", "55", 1, 2, 1000, 1001, "")}},
        // One line per issuer, type, model and series, in that order; an NFS-e without a key
        // sent twice is still one document.
        GapCase{"groups_in_order",
                {nfse("/s/5", 5, "2024-03-02"), nfse("/s/5-copia", 5, "2024-03-02"),
                 nfse("/s/7", 7, "2024-03-03"), cte("/c/9", 9),
                 nfe("/n/65", 3, 40, "2024-03-05", kEmitente, "65"), nfe("/n/55", 1, 12)},
                {row(kEmitente, "CTe", "57", 1, 1, 9, 9, ""), row(kEmitente, "NFe", "55", 1, 1, 12, 12, ""),
                 row(kEmitente, "NFe", "65", 3, 1, 40, 40, ""), row(kOutro, "NFSe", "", {}, 2, 5, 7, "6")}}),
    [](const auto& info) { return std::string(info.param.name); });

// A path sent again with a new document replaces what it said before, in the same commit as its
// path's row: exactly one commit per accepted file.
TEST(SentDocuments, RecordedWithThePathsRowInOneCommit) {
    TempDir dir;
    SyncState db((dir / "sync_state.db").string());
    db.check_writable();
    ASSERT_TRUE(db.uses_wal());
    int commits = 0;
    sqlite3_wal_hook(
        db.connection(),
        [](void* counter, sqlite3*, const char*, int) {
            ++*static_cast<int*>(counter);
            return SQLITE_OK;
        },
        &commits);
    db.record("/x/a.xml", 1.0, nfe("ignored", 1, 1));
    db.record("/x/b.xml", 2.0, nfe("/x/b.xml", 1, 2));
    db.record("/x/a.xml", 3.0, nfe("/x/a.xml", 1, 3));
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(db.lookup("/x/a.xml"), 3.0);
    EXPECT_EQ(build_month_report(db, "2024-03").rows,
              (std::vector<MonthReportRow>{row(kEmitente, "NFe", "55", 1, 2, 2, 3, "")}));
}

TEST(MonthReport, MonthsAreTakenOnlyAsAAAAMM) {
    EXPECT_EQ(parse_report_month("2024-03"), "2024-03");
    EXPECT_EQ(parse_report_month("2024-12"), "2024-12");
    for (const char* bad : {"2024-13", "2024-00", "2024-3", "03/2024", "2024-03-01", "abcd-03", ""})
        EXPECT_EQ(parse_report_month(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace orvanta
