#include "report/report_csv.h"

#include <gtest/gtest.h>

#include "report_rows.h"

namespace orvanta {
namespace {

TEST(ReportCsv, BytesForBrazilianSpreadsheets) {
    MonthReport report;
    report.mes = "2024-03";
    report.rows = {
        MonthReportRow{"11222333000181", "NFe", "55", 1, 4, 1056, 1105, "1057, 1059-1100, 1102-1104", 1},
        MonthReportRow{"11222333000181", "NFe", "65", 3, 1, 40, 40, "", 0},
        MonthReportRow{"45781236000140", "NFSe", "", {}, 2, 5, 7, "6", 0},
        // Texts read from a document: a formula is defused, separators and quotes are quoted.
        MonthReportRow{"=HYPERLINK(\"x\";1)", "NFe", "5;5", {}, 1, {}, {}, "", 0},
    };
    EXPECT_EQ(report_csv(report),
              "\xEF\xBB\xBF"
              "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas\r\n"
              "11222333000181;NFe;55;1;4;1056;1105;1057, 1059-1100, 1102-1104;1\r\n"
              "11222333000181;NFe;65;3;1;40;40;;0\r\n"
              "45781236000140;NFSe;;;2;5;7;6;0\r\n"
              "\"'=HYPERLINK(\"\"x\"\";1)\";NFe;\"5;5\";;1;;;;0\r\n");
}

TEST(ReportCsv, AnEmptyMonthIsTheHeaderAlone) {
    EXPECT_EQ(report_csv(MonthReport{"2024-03", {}, 7}),
              "\xEF\xBB\xBF"
              "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas\r\n");
}

}  // namespace
}  // namespace orvanta
