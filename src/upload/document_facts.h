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
    // False for a message about documents rather than a document: a request or batch sent to an
    // authority (an RPS batch, GerarNfseEnvio, enviNFe, a DPS on its own), an event or a return.
    // Such a file is filed in the vault like any other, but it is no document of a month.
    bool documento = true;
    // "AAAA-MM": the month the upload files the file under. Filled in by the inspection; empty
    // where it is not known (a path sent before documents were recorded, its file gone).
    std::string mes_arquivado{};

    bool operator==(const DocumentFacts&) const = default;
};

// Follows a document's elements as they stream past and keeps what DocumentFacts needs:
//  - NF-e and NFC-e: the first infNFe (NF-e namespace or none) at any depth, its Id, and under
//    it ide/mod, serie, nNF, dhEmi (dEmi in the old layouts), emit/CNPJ (or CPF) and dest/CNPJ;
//  - CT-e and CT-e OS: the same under the first infCte (nCT for the number);
//  - the key of the authorisation protocol (chNFe, chCTe) where the Id gives none;
//  - NFS-e (the root, a namespace or an element name says "nfse"): the number (Numero or nNFSe
//    directly under the first InfNfse) and the issue date (DataEmissao, dtEmissao, dhEmi and
//    the like: the first inside that InfNfse, else the first anywhere). The issuer is whoever
//    the upload files the document under, which the caller adds.
// The family is taken from the information element, not from the root, so a CT-e inside its
// protocol wrapper is still a CT-e here. The root's name tells a message (request, batch, event,
// return) from a document.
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

    // What was found. Only meaningful once the whole document proved well-formed.
    DocumentFacts facts() const;

    // The CNPJ an NF-e or a CT-e is filed under when its information element is read as the
    // upload reads it: emit/CNPJ as written (neither trimmed nor checked), and for an NF-e whose
    // emitter names none, dest/CNPJ. Empty when neither element is there.
    std::string filing_cnpj() const;

private:
    enum class Family { None, NFe, CTe };
    enum class Child { None, Ide, Emit, Dest };
    enum Leaf {
        kMod,
        kSerie,
        kNumero,
        kDhEmi,
        kDEmi,
        kCnpj,
        kCpf,
        kDestCnpj,
        kProtocolKey,
        kNfseNumero,
        kNfseData,     // inside the first InfNfse
        kNfseDataAny,  // anywhere, for layouts without InfNfse
        kLeaves
    };

    void capture(Leaf leaf, int depth);
    void nfse_element(int depth, std::string_view local_name);

    Family family_ = Family::None;
    bool nfse_ = false;
    bool message_ = false;    // the root names a request, batch, event or return
    int info_depth_ = -1;     // the information element, while it is open
    bool info_done_ = false;  // the first information element has ended
    int child_depth_ = -1;    // ide, emit or dest, while open under the information element
    Child child_ = Child::None;
    bool ide_seen_ = false;
    bool emit_seen_ = false;
    bool dest_seen_ = false;
    bool children_done_ = false;  // ide, emit and (for an NF-e) dest have been read
    int nfse_info_depth_ = -1;    // InfNfse, while open; -2 once the first has ended
    std::string id_;
    bool id_is_key_ = false;  // the Id holds the access key: the protocol's is not needed
    std::array<std::string, kLeaves> leaves_;
    std::array<bool, kLeaves> found_{};
    std::string* capture_ = nullptr;
    int capture_depth_ = -1;
    const char* family_ns_uri_ = nullptr;  // the parser's text of the family's namespace, once seen
};

// Whether a root element's local name is that of a message rather than a document: RPS
// batches and other requests to an authority (Enviar..., ...Envio, enviNFe, Pedido...), a DPS
// or an RPS on its own, events (evento, envEvento, procEvento...), disablements of numbers and
// the authorities' returns (ret...).
bool is_message_root(std::string_view local_name);

// The key in an information element's Id ("NFe" or "CTe" followed by 44 digits), or in a
// protocol's key element (44 digits); empty when the text holds no such key.
std::string access_key_from(std::string_view text);

// "YYYY-MM-DD" out of an issue date text whose period can be read; empty otherwise.
std::string issue_day_from(std::string_view text);

}  // namespace orvanta
