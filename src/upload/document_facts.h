#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// What identifies one fiscal document, as its XML states it: enough to tell, for a month, which
// documents of a series reached the vault and which numbers are missing. Every field stays
// empty where the document does not say.
struct DocumentFacts {
    std::string chave;          // the access key, 44 digits; empty for an NFS-e or when unreadable
    std::string cnpj_emitente;  // the issuer's CNPJ (its CPF where it has none), trimmed
    std::string tipo;           // "NFe", "CTe" or "NFSe"
    std::string modelo;         // "55", "65", "57" or "67"; empty for an NFS-e
    std::optional<std::int64_t> serie;
    std::optional<std::int64_t> numero;
    std::string data_emissao;  // "YYYY-MM-DD" as written (no time-zone change); empty when unreadable

    bool operator==(const DocumentFacts&) const = default;
};

// Follows a document's elements as they stream past and keeps what DocumentFacts needs:
//  - NF-e and NFC-e: the first infNFe (NF-e namespace or none) at any depth, its Id, and under
//    it ide/mod, serie, nNF, dhEmi (dEmi in the old layout) and emit/CNPJ (or CPF);
//  - CT-e and CT-e OS: the same under the first infCte (nCT for the number);
//  - the key of the authorisation protocol (chNFe, chCTe) where the Id gives none;
//  - NFS-e (a root whose name or namespace says "nfse"): the number (Numero or nNFSe directly
//    under InfNfse) and the first DataEmissao or dhEmi. The issuer is whoever the upload files
//    the document under, which the caller adds.
// The family is taken from the information element, not from the root, so a CT-e inside its
// protocol wrapper is still a CT-e here.
class FactsReader {
public:
    // True for the element names whose Id attribute the caller must hand to start_element.
    static bool carries_id(std::string_view local_name) {
        return local_name == "infNFe" || local_name == "infCte";
    }

    void start_element(int depth, std::string_view local_name, const char* ns_uri, std::string_view id);
    void end_element(int depth);
    void text(int depth, std::string_view chars);

    bool wants_text() const { return capture_ != nullptr; }
    bool answered() const;

    // Whether the root named an NFS-e.
    bool nfse() const { return nfse_; }

    // What was found. Only meaningful once the whole document proved well-formed.
    DocumentFacts facts() const;

private:
    enum class Family { None, NFe, CTe };
    enum Leaf {
        kMod,
        kSerie,
        kNumero,
        kDhEmi,
        kDEmi,
        kCnpj,
        kCpf,
        kProtocolKey,
        kNfseNumero,
        kNfseData,
        kLeaves
    };

    void capture(Leaf leaf, int depth);

    Family family_ = Family::None;
    bool nfse_ = false;
    int info_depth_ = -1;     // the information element, while it is open
    bool info_done_ = false;  // the first information element has ended
    int child_depth_ = -1;    // ide or emit, while open under the information element
    bool in_ide_ = false;
    bool ide_seen_ = false;
    bool emit_seen_ = false;
    int nfse_info_depth_ = -1;  // InfNfse, while open
    std::string id_;
    std::array<std::string, kLeaves> leaves_;
    std::array<bool, kLeaves> found_{};
    std::string* capture_ = nullptr;
    int capture_depth_ = -1;
};

// The key in an information element's Id ("NFe" or "CTe" followed by 44 digits), or in a
// protocol's key element (44 digits); empty when the text holds no such key.
std::string access_key_from(std::string_view text);

// "YYYY-MM-DD" out of an issue date text whose period can be read; empty otherwise.
std::string issue_day_from(std::string_view text);

}  // namespace orvanta
