#pragma once

#include <ostream>
#include <string>

#include "report/month_report.h"
#include "state/sent_documents.h"

namespace orvanta {

inline void PrintTo(const MonthReportRow& r, std::ostream* os) {
    *os << "{" << r.cnpj << " " << r.tipo << "/" << r.modelo << " serie "
        << (r.serie ? std::to_string(*r.serie) : "-") << ": " << r.quantidade << " ["
        << (r.primeiro ? std::to_string(*r.primeiro) : "-") << ".."
        << (r.ultimo ? std::to_string(*r.ultimo) : "-") << "] faltam \"" << r.faltantes << "\" repetidas "
        << r.chaves_repetidas << "}";
}

namespace testing {

inline constexpr const char* kEmitente = "11222333000181";
inline constexpr const char* kOutro = "45781236000140";

// A key in the NF-e's layout for the given model, series and number (check digit not computed:
// nothing here checks it).
inline std::string key_for(const std::string& cnpj, const std::string& modelo, long long serie,
                           long long numero) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "%03lld%09lld1%08lld0", serie, numero, numero % 100000000);
    return "352403" + cnpj + modelo + tail;
}

inline SentDocument nfe(const std::string& caminho, long long serie, long long numero,
                        const std::string& dia = "2024-03-10", const std::string& cnpj = kEmitente,
                        const std::string& modelo = "55") {
    SentDocument d;
    d.caminho = caminho;
    d.facts = DocumentFacts{key_for(cnpj, modelo, serie, numero), cnpj, "NFe", modelo, serie, numero, dia};
    d.sha256 = std::string(64, 'a');
    d.enviado_em = "2024-04-01 12:00:00";
    return d;
}

}  // namespace testing
}  // namespace orvanta
