#include "upload/document_facts.h"

#include <cstring>
#include <utility>

#include "text/ascii.h"
#include "text/trim.h"
#include "upload/inspect_date.h"

namespace orvanta {
namespace {

constexpr const char* kNfeNs = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kCteNs = "http://www.portalfiscal.inf.br/cte";
constexpr std::size_t kKeyDigits = 44;

// The family's own namespace or none at all, as the upload's own look-ups accept.
bool in_namespace(const char* ns_uri, const char* family_ns) {
    return ns_uri == nullptr || std::strcmp(ns_uri, family_ns) == 0;
}

// Whole non-negative numbers only: "0001" is 1, "1A" or 19 digits are nothing.
std::optional<std::int64_t> whole_number(std::string_view text) {
    const std::string digits = trim(text);
    if (!all_ascii_digits(digits) || digits.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::string access_key_from(std::string_view text) {
    std::string key = trim(text);
    if (key.size() == kKeyDigits + 3 && (key.starts_with("NFe") || key.starts_with("CTe"))) key.erase(0, 3);
    if (key.size() != kKeyDigits || !all_ascii_digits(key)) return {};
    return key;
}

std::string issue_day_from(std::string_view text) {
    std::string day = trim(text);
    if (!parse_issue_period(day)) return {};
    // A readable period starts with the calendar date (a capital Z can only come after it).
    day.resize(10);
    return day;
}

void FactsReader::capture(Leaf leaf, int depth) {
    if (found_[leaf]) return;
    found_[leaf] = true;
    capture_ = &leaves_[leaf];
    capture_depth_ = depth;
}

void FactsReader::start_element(int depth, std::string_view local_name, const char* ns_uri,
                                std::string_view id) {
    // A leaf's text ends where any element starts inside it.
    if (capture_ != nullptr && depth > capture_depth_) {
        capture_ = nullptr;
        capture_depth_ = -1;
    }
    if (depth == 0) {
        const std::string_view ns = ns_uri != nullptr ? std::string_view(ns_uri) : std::string_view();
        nfse_ = contains_ascii_nocase(local_name, "nfse") || contains_ascii_nocase(ns, "nfse");
        return;
    }
    // The protocol's key, wherever it stands (before or after the document in its wrapper).
    if ((local_name == "chNFe" || local_name == "chCTe") && info_depth_ < 0) {
        capture(kProtocolKey, depth);
        return;
    }
    if (nfse_ && family_ == Family::None) {
        if (nfse_info_depth_ < 0 && iequals_ascii(local_name, "InfNfse")) {
            nfse_info_depth_ = depth;
        } else if (depth == nfse_info_depth_ + 1 && nfse_info_depth_ >= 0 &&
                   (local_name == "Numero" || local_name == "nNFSe")) {
            capture(kNfseNumero, depth);
        } else if (local_name == "DataEmissao" || local_name == "dhEmi") {
            capture(kNfseData, depth);
        }
        return;
    }
    if (!info_done_ && info_depth_ < 0 && family_ == Family::None && !nfse_) {
        if (local_name == "infNFe" && in_namespace(ns_uri, kNfeNs)) {
            family_ = Family::NFe;
        } else if (local_name == "infCte" && in_namespace(ns_uri, kCteNs)) {
            family_ = Family::CTe;
        } else {
            return;
        }
        info_depth_ = depth;
        id_ = id;
        return;
    }
    if (info_depth_ < 0) return;
    const char* family_ns = family_ == Family::NFe ? kNfeNs : kCteNs;
    if (!in_namespace(ns_uri, family_ns)) return;
    if (depth == info_depth_ + 1) {
        if (local_name == "ide" && !ide_seen_) {
            ide_seen_ = true;
            in_ide_ = true;
            child_depth_ = depth;
        } else if (local_name == "emit" && !emit_seen_) {
            emit_seen_ = true;
            in_ide_ = false;
            child_depth_ = depth;
        }
        return;
    }
    if (child_depth_ < 0 || depth != child_depth_ + 1) return;
    if (in_ide_) {
        if (local_name == "mod") capture(kMod, depth);
        if (local_name == "serie") capture(kSerie, depth);
        if (local_name == (family_ == Family::NFe ? "nNF" : "nCT")) capture(kNumero, depth);
        if (local_name == "dhEmi") capture(kDhEmi, depth);
        if (local_name == "dEmi") capture(kDEmi, depth);
    } else {
        if (local_name == "CNPJ") capture(kCnpj, depth);
        if (local_name == "CPF") capture(kCpf, depth);
    }
}

void FactsReader::end_element(int depth) {
    if (capture_ != nullptr && depth <= capture_depth_) {
        capture_ = nullptr;
        capture_depth_ = -1;
    }
    if (depth == child_depth_) child_depth_ = -1;
    if (depth == info_depth_) {
        info_depth_ = -1;
        info_done_ = true;
    }
    if (depth == nfse_info_depth_) nfse_info_depth_ = -2;  // only the first InfNfse counts
}

void FactsReader::text(int depth, std::string_view chars) {
    if (capture_ != nullptr && depth == capture_depth_ + 1) capture_->append(chars);
}

bool FactsReader::answered() const {
    if (family_ == Family::None) return false;
    // Past the information element only the protocol's key can still matter.
    return info_done_ && capture_ == nullptr && (!access_key_from(id_).empty() || found_[kProtocolKey]);
}

DocumentFacts FactsReader::facts() const {
    DocumentFacts facts;
    if (family_ == Family::None) {
        if (!nfse_) return facts;
        facts.tipo = "NFSe";
        facts.numero = whole_number(leaves_[kNfseNumero]);
        facts.data_emissao = issue_day_from(leaves_[kNfseData]);
        return facts;
    }
    facts.tipo = family_ == Family::NFe ? "NFe" : "CTe";
    facts.chave = access_key_from(id_);
    if (facts.chave.empty()) facts.chave = access_key_from(leaves_[kProtocolKey]);
    facts.modelo = trim(leaves_[kMod]);
    facts.serie = whole_number(leaves_[kSerie]);
    facts.numero = whole_number(leaves_[kNumero]);
    facts.data_emissao = issue_day_from(found_[kDhEmi] ? leaves_[kDhEmi] : leaves_[kDEmi]);
    facts.cnpj_emitente = trim(leaves_[kCnpj]);
    if (facts.cnpj_emitente.empty()) facts.cnpj_emitente = trim(leaves_[kCpf]);
    return facts;
}

}  // namespace orvanta
