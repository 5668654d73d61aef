#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "upload/xml_inspect.h"

namespace orvanta::testing {

// Documents as issuers and authorities really keep them (tests/fixtures/real_documents), and
// how each one is filed: the four fields the upload sends, and whether the month report counts
// it as a document of the month those fields name or apart, among the month's other files.
// The clock of the tests reads 15/12/2026: "2026"/"12" is the current month.
struct RealDocument {
    const char* name;
    const char* file;
    XmlInfo upload;
    bool counted;  // false: "outros arquivos"
    // The report's row for a counted document (its issuer is the upload's CNPJ).
    const char* modelo = "";
    std::optional<std::int64_t> serie{};
    std::optional<std::int64_t> numero{};
};

inline void PrintTo(const RealDocument& d, std::ostream* os) {
    *os << d.file;
}

inline std::string real_document_path(const RealDocument& d) {
    return std::string(ORVANTA_FIXTURES_DIR) + "/real_documents/" + d.file;
}

inline constexpr const char* kIssuerNfe = "23456789000195";
inline constexpr const char* kIssuerCte = "34567891000184";
inline constexpr const char* kIssuerCteOs = "56123784000108";
inline constexpr const char* kIssuerNfse = "67234895000108";

inline const std::vector<RealDocument>& real_documents() {
    static const std::vector<RealDocument> table{
        // dhEmi as written: 22:15 at -03:00 is already June in UTC, still May here.
        {"nfe_400", "nfe_400_autorizada.xml", {kIssuerNfe, "NFe", "2024", "05"}, true, "55", 1, 4521},
        // Layout 2.00 dates itself with dEmi, a day without a time.
        {"nfe_200_demi", "nfe_200_demi.xml", {kIssuerNfe, "NFe", "2011", "08"}, true, "55", 1, 1187},
        {"nfce_400", "nfce_400.xml", {kIssuerNfe, "NFe", "2024", "06"}, true, "65", 2, 98213},
        // In cteProc: its emitter's CNPJ, not the CNPJ the bytes show first (the taker's, toma4).
        {"cte_in_cteproc", "cte_400_cteproc.xml", {kIssuerCte, "CTe", "2024", "01"}, true, "57", 1, 3310},
        {"cteos_in_cteosproc",
         "cteos_400_cteosproc.xml",
         {kIssuerCteOs, "CTe", "2024", "03"},
         true,
         "67",
         1,
         58},
        // Issued (its DPS's dhEmi) on 29 February, processed on 1 March.
        {"nfse_national", "nfse_nacional.xml", {kIssuerNfse, "NFSe", "2024", "02"}, true, "", {}, 318},
        {"nfse_abrasf", "nfse_abrasf_compnfse.xml", {kIssuerNfse, "NFSe", "2024", "04"}, true, "", {}, 512},
        // Neither the root nor its namespaces say NFS-e; the elements do. Its CNPJ elements carry
        // a prefix, which the byte search does not take: the NFS-e search over the elements does.
        {"nfse_municipal_root_silent",
         "nfse_municipal_lista.xml",
         {kIssuerNfse, "NFSe", "2023", "12"},
         true,
         "",
         {},
         2051},
        // Messages: filed as the root says, in the current month, counted apart.
        {"event", "evento_cancelamento_nfe.xml", {kIssuerNfe, "NFe", "2026", "12"}, false},
        {"rps_batch", "lote_rps_envio.xml", {kIssuerNfse, "NFSe", "2026", "12"}, false},
        {"dps_alone", "dps_sozinha.xml", {kIssuerNfse, "NFSe", "2026", "12"}, false},
        {"document_without_date", "nfe_sem_data.xml", {kIssuerNfe, "NFe", "2026", "12"}, false},
        // A DANFE saved under .xml: the CNPJ in its name.
        {"not_xml", "23456789000195-danfe.xml", {kIssuerNfe, "NFe", "2026", "12"}, false},
    };
    return table;
}

}  // namespace orvanta::testing
