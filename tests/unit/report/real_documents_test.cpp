// One reading of each real document: the fields the upload sends and the month report's count
// agree, file by file.
#include "unit/upload/real_documents.h"

#include <gtest/gtest.h>

#include "report/month_report.h"
#include "report_rows.h"
#include "state/sent_documents.h"
#include "state/sync_state.h"
#include "support/test_agent.h"
#include "upload/xml_inspect.h"

namespace orvanta {

void PrintTo(const XmlInfo& info, std::ostream* os);

namespace {

using testing::RealDocument;
using testing::TempDir;

class RealDocumentFiled : public ::testing::TestWithParam<RealDocument> {};

TEST_P(RealDocumentFiled, AlikeInTheUploadAndTheReport) {
    const RealDocument& d = GetParam();
    const FixedClock clock = testing::make_fixed_clock();
    const std::string path = testing::real_document_path(d);
    EXPECT_EQ(extract_xml_info(path, clock), d.upload);
    const InspectedDocument inspected = inspect_document_bytes(testing::read_file(path), path, clock);
    EXPECT_EQ(inspected.info, d.upload);

    TempDir dir;
    SyncState db((dir / "sync_state.db").string());
    db.record(path, 1.0, SentDocument{path, inspected.facts, inspected.sha256, "2026-12-15 12:00:00"});
    const MonthReport report = build_month_report(db, d.upload.ano + "-" + d.upload.mes);
    if (d.counted) {
        const MonthReportRow expected{d.upload.cnpj, d.upload.tipo, d.modelo, d.serie, 1,
                                      d.numero,      d.numero,      "",       0};
        EXPECT_EQ(report.rows, std::vector<MonthReportRow>{expected});
        EXPECT_EQ(report.outros_arquivos, 0);
    } else {
        EXPECT_EQ(report.rows, std::vector<MonthReportRow>{});
        EXPECT_EQ(report.outros_arquivos, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RealDocumentFiled, ::testing::ValuesIn(testing::real_documents()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
