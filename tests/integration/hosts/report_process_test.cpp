// The month-close report from the command line, over what real uploads recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_process_fixture.h"
#include "standin_server.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Uploads a small set of invoices through the real executable, then asks the same working folder
// for its monthly report as a table and as CSV. The report reads what the upload run left behind,
// so send_march must come first. The invoices are chosen to give a gap, a repeated key and a
// neighbour just outside the month. Two further tests cover a missing configuration and a
// malformed month, both ending with code 2.
std::string numbered_nfe(int numero, const std::string& dia) {
    char key[64];
    // The key depends on the number alone, never on the date, so two files with the same numero
    // share a key. 1001 is padded to 00001001 in both places, giving 44 digits in all.
    std::snprintf(key, sizeof key, "35240311222333000181550010%08d10%08d", numero, numero);
    return std::string("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe") + key +
           "\"><ide><mod>55</mod><serie>1</serie><nNF>" + std::to_string(numero) + "</nNF><dhEmi>" + dia +
           "T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>";
}

class ReportProcess : public testing::HostProcessTest {
protected:
    void send_march() {
        testing::write_file(watch() / "1001.xml", numbered_nfe(1001, "2024-03-01"));
        testing::write_file(watch() / "1004.xml", numbered_nfe(1004, "2024-03-31"));
        testing::write_file(watch() / "copia" / "1004.xml", numbered_nfe(1004, "2024-03-31"));
        // One day past the month, under the same key prefix as the others: it is uploaded but must
        // not show in the March report.
        testing::write_file(watch() / "1005.xml", numbered_nfe(1005, "2024-04-01"));
        const testing::ChildRun upload = run_agent({"--once", "upload"});
        ASSERT_EQ(upload.exit_code, 0) << upload.out << upload.err;
        ASSERT_EQ(server.uploads().size(), 4u);
    }
};

TEST_F(ReportProcess, PrintsTheTableOrWritesTheCsv) {
    send_march();

    const testing::ChildRun shown = run_agent({"--report", "2024-03"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // Numbers 1001 and 1004 make a quantity of 2 with 1002-1003 missing; the second copy of 1004
    // adds one repeated key, not a third document.
    EXPECT_EQ(
        shown.out,
        "Relatorio do mes 2024-03\n\n"
        "CNPJ            Tipo  Modelo  Serie  Quantidade  Primeiro  Ultimo  Faltantes  Chaves repetidas\n"
        "11222333000181  NFe   55      1      2           1001      1004    1002-1003  1\n");

    const fs::path csv = work / "fechamento marco.csv";
    const testing::ChildRun written = run_agent({"--report", "2024-03", "--csv", csv.string()});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    // With --csv the table is not printed, and the notice goes to standard error, so standard
    // output stays empty.
    EXPECT_EQ(written.out, "");
    EXPECT_NE(written.err.find("gravado em"), std::string::npos) << written.err;
    // The file opens with the UTF-8 byte order mark and ends its lines with CRLF; the figures
    // match the table above.
    EXPECT_EQ(testing::read_file(csv),
              "\xEF\xBB\xBF"
              "cnpj;tipo;modelo;serie;quantidade;primeiro;ultimo;faltantes;chaves_repetidas\r\n"
              "11222333000181;NFe;55;1;2;1001;1004;1002-1003;1\r\n");
}

TEST_F(ReportProcess, WithoutAConfigurationNothingRuns) {
    fs::remove(work / CONFIG_FILE);
    const testing::ChildRun run = run_agent({"--report", "2024-03"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("configuracao nao encontrada"), std::string::npos) << run.err;
    // The refusal comes before the database is created, so a mistaken folder is not left with an
    // empty one.
    EXPECT_FALSE(fs::exists(work / "sync_state.db"));
}

TEST_F(ReportProcess, ABadMonthIsAUsageError) {
    const testing::ChildRun run = run_agent({"--report", "marco"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("mes invalido para --report: marco"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orvanta
