#include "report/report_csv.h"

#include <gtest/gtest.h>

#include "report/report_text.h"
#include "report_rows.h"

namespace orvanta {
namespace {

TEST(ReportCsv, BytesForBrazilianSpreadsheets) {
    MonthReport report;
    report.mes = "2024-03";
    report.rows = {
        MonthReportRow{"11222333000181", "NFe", "55", 1, 4, 1056, 1105, "1057, 1059-1100, 1102-1104", 1},
        MonthReportRow{"11222333000181", "NFe", "65", 3, 2, 40, 40, "", 0, "40"},
        MonthReportRow{"45781236000140", "NFSe", "", {}, 2, 5, 7, "6", 0},
        // Texts read from a document: a formula is defused, separators and quotes are quoted.
        MonthReportRow{"=HYPERLINK(\"x\";1)", "NFe", "5;5", {}, 1, {}, {}, "", 0},
    };
    EXPECT_EQ(report_csv(report),
              "\xEF\xBB\xBF"
              "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas\r\n"
              "11222333000181;NFe;55;1;4;1056;1105;1057, 1059-1100, 1102-1104;1\r\n"
              // The flag rides in the repeated keys' cell: no column is added.
              "11222333000181;NFe;65;3;2;40;40;;0 (numero com mais de uma chave: 40)\r\n"
              "45781236000140;NFSe;;;2;5;7;6;0\r\n"
              "\"'=HYPERLINK(\"\"x\"\";1)\";NFe;\"5;5\";;1;;;;0\r\n");
}

TEST(ReportCsv, AnEmptyMonthIsTheHeaderAlone) {
    EXPECT_EQ(report_csv(MonthReport{"2024-03", {}, 7}),
              "\xEF\xBB\xBF"
              "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas\r\n");
}

// The command line's text: the flagged number in its row, the files that are no document of
// the month counted apart under the table.
TEST(ReportText, FlagsAndNotesUnderTheTable) {
    MonthReport report;
    report.mes = "2024-03";
    report.rows = {MonthReportRow{"11222333000181", "NFe", "55", 1, 3, 1056, 1057, "", 1, "1057"}};
    report.sem_detalhes = 2;
    report.outros_arquivos = 4;
    EXPECT_EQ(
        report_text(report),
        "Relatorio do mes 2024-03\n\n"
        "CNPJ            Tipo  Modelo  Serie  Quantidade  Primeiro  Ultimo  Faltantes  Chaves repetidas\n"
        "11222333000181  NFe   55      1      3           1056      1057    -          1 (numero com mais de "
        "uma chave: 1057)\n"
        "\n"
        "Arquivos enviados sem detalhes (anteriores a esta versao, removidos ou alterados depois do envio): "
        "2\n"
        "outros arquivos: 4\n");
    // A month of messages only still says so.
    EXPECT_EQ(report_text(MonthReport{"2024-04", {}, 0, 1}),
              "Relatorio do mes 2024-04\n\nNenhum documento enviado com emissao em 2024-04.\n\n"
              "outros arquivos: 1\n");
}

}  // namespace
}  // namespace orvanta
