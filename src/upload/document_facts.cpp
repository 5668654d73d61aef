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

bool is_message_root(std::string_view name) {
    // The authorities' own layouts (NF-e, CT-e, their events and returns): lower-case
    // prefixes, as their schemas write them.
    for (const std::string_view prefix :
         {"ret", "envi", "envEvento", "evento", "procEvento", "inut", "procInut", "cons"}) {
        if (name.starts_with(prefix)) return true;
    }
    // NFS-e: ABRASF and the municipal layouts name requests Enviar.../...Envio, SP-style ones
    // Pedido..., DSF-style ones ReqEnvio...; a DPS or an RPS alone is what is sent to be
    // turned into an NFS-e, not the NFS-e. Their answers (...Resposta) carry the NFS-e itself.
    for (const std::string_view prefix : {"Enviar", "Pedido", "ReqEnvio"}) {
        if (name.starts_with(prefix)) return true;
    }
    return name.ends_with("Envio") || name == "DPS" || name == "Rps" || iequals_ascii(name, "LoteRps");
}

void FactsReader::capture(Leaf leaf, int depth) {
    if (found_[leaf]) return;
    found_[leaf] = true;
    capture_ = &leaves_[leaf];
    capture_depth_ = depth;
}

namespace {

// Issue dates as the municipal NFS-e layouts name them; the national layout's DPS uses dhEmi.
bool nfse_issue_date_name(std::string_view name) {
    for (const std::string_view known :
         {"DataEmissao", "dtEmissao", "dhEmi", "dhEmissao", "DataEmissaoNfse", "DataHoraEmissao"}) {
        if (iequals_ascii(name, known)) return true;
    }
    return false;
}

}  // namespace

void FactsReader::nfse_element(int depth, std::string_view local_name) {
    if (nfse_info_depth_ == -1 && iequals_ascii(local_name, "InfNfse")) {
        nfse_info_depth_ = depth;
        return;
    }
    const bool inside = nfse_info_depth_ >= 0;
    if (inside && depth == nfse_info_depth_ + 1 && (local_name == "Numero" || local_name == "nNFSe")) {
        capture(kNfseNumero, depth);
    } else if (nfse_issue_date_name(local_name)) {
        if (inside) {
            capture(kNfseData, depth);
        } else if (!found_[kNfseData]) {
            capture(kNfseDataAny, depth);
        }
    }
}

void FactsReader::start_element(int depth, std::string_view local_name, const char* ns_uri,
                                std::string_view id) {
    // A leaf's text ends where any element starts inside it.
    if (capture_ != nullptr && depth > capture_depth_) {
        capture_ = nullptr;
        capture_depth_ = -1;
    }
    // Inside the information element only its children and grandchildren can matter (the
    // bulk of a document, its items, lies deeper).
    if (info_depth_ >= 0 && (depth > info_depth_ + 2 || (depth == info_depth_ + 2 && child_depth_ < 0)))
        return;
    const std::string_view ns = ns_uri != nullptr ? std::string_view(ns_uri) : std::string_view();
    if (depth == 0) {
        nfse_ = contains_ascii_nocase(local_name, "nfse") || contains_ascii_nocase(ns, "nfse");
        message_ = is_message_root(local_name);
        return;
    }
    // The protocol's key, wherever it stands (before or after the document in its wrapper).
    if ((local_name == "chNFe" || local_name == "chCTe") && info_depth_ < 0) {
        capture(kProtocolKey, depth);
        return;
    }
    if (family_ == Family::None && !nfse_) {
        // A municipal NFS-e whose root says nothing of it still names its parts so
        // (ListaNfse, CompNfse, InfNfse) or puts them in an NFS-e namespace.
        nfse_ = contains_ascii_nocase(local_name, "nfse") || contains_ascii_nocase(ns, "nfse");
    }
    if (nfse_ && family_ == Family::None) {
        nfse_element(depth, local_name);
        return;
    }
    if (!info_done_ && info_depth_ < 0 && family_ == Family::None) {
        if (local_name == "infNFe" && in_namespace(ns_uri, kNfeNs)) {
            family_ = Family::NFe;
        } else if (local_name == "infCte" && in_namespace(ns_uri, kCteNs)) {
            family_ = Family::CTe;
        } else {
            return;
        }
        info_depth_ = depth;
        id_ = id;
        id_is_key_ = !access_key_from(id_).empty();
        return;
    }
    if (info_depth_ < 0) return;
    // libxml2 hands every element of one namespace the same interned text: once one matched,
    // a pointer comparison answers for the rest of the document.
    if (ns_uri != nullptr && ns_uri != family_ns_uri_) {
        if (!in_namespace(ns_uri, family_ == Family::NFe ? kNfeNs : kCteNs)) return;
        family_ns_uri_ = ns_uri;
    }
    if (depth == info_depth_ + 1) {
        child_ = Child::None;
        if (local_name == "ide" && !ide_seen_) {
            ide_seen_ = true;
            child_ = Child::Ide;
        } else if (local_name == "emit" && !emit_seen_) {
            emit_seen_ = true;
            child_ = Child::Emit;
        } else if (local_name == "dest" && !dest_seen_ && family_ == Family::NFe) {
            dest_seen_ = true;
            child_ = Child::Dest;
        }
        if (child_ != Child::None) child_depth_ = depth;
        return;
    }
    if (child_depth_ < 0 || depth != child_depth_ + 1) return;
    switch (child_) {
        case Child::Ide:
            if (local_name == "mod") capture(kMod, depth);
            if (local_name == "serie") capture(kSerie, depth);
            if (local_name == (family_ == Family::NFe ? "nNF" : "nCT")) capture(kNumero, depth);
            if (local_name == "dhEmi") capture(kDhEmi, depth);
            if (local_name == "dEmi") capture(kDEmi, depth);
            break;
        case Child::Emit:
            if (local_name == "CNPJ") capture(kCnpj, depth);
            if (local_name == "CPF") capture(kCpf, depth);
            break;
        case Child::Dest:
            if (local_name == "CNPJ") capture(kDestCnpj, depth);
            break;
        case Child::None:
            break;
    }
}

void FactsReader::end_element(int depth) {
    if (capture_ != nullptr && depth <= capture_depth_) {
        capture_ = nullptr;
        capture_depth_ = -1;
    }
    if (depth == child_depth_) {
        child_depth_ = -1;
        child_ = Child::None;
        // Once the parties and the identification are read, the rest of the information
        // element (its items, mostly) says nothing more.
        children_done_ = ide_seen_ && emit_seen_ && (dest_seen_ || family_ == Family::CTe);
    }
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
    // Past the information element (or its parties) only the protocol's key can still matter.
    if (capture_ != nullptr) return false;
    return (info_done_ && (id_is_key_ || found_[kProtocolKey])) || (children_done_ && id_is_key_);
}

DocumentFacts FactsReader::facts() const {
    DocumentFacts facts;
    facts.documento = !message_;
    if (family_ == Family::None) {
        if (!nfse_) return facts;
        facts.tipo = "NFSe";
        facts.numero = whole_number(leaves_[kNfseNumero]);
        facts.data_emissao = issue_day_from(leaves_[found_[kNfseData] ? kNfseData : kNfseDataAny]);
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

std::string FactsReader::filing_cnpj() const {
    if (found_[kCnpj] && !leaves_[kCnpj].empty()) return leaves_[kCnpj];
    return family_ == Family::NFe ? leaves_[kDestCnpj] : std::string();
}

}  // namespace orvanta
