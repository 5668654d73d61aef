#include "upload/inspect_paths.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/ascii.h"
#include "text/trim.h"
#include "upload/inspect_date.h"

namespace orvanta {
namespace {

constexpr const char* kNfeNs = "http://www.portalfiscal.inf.br/nfe";
constexpr const char* kCteNs = "http://www.portalfiscal.inf.br/cte";

constexpr std::array<std::string_view, 3> kChildTexts{"ide", "emit", "dest"};
constexpr std::array<std::string_view, 3> kLeafTexts{"dhEmi", "dhEmissao", "CNPJ"};

template <std::size_t N>
int index_of(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

bool contains_nocase(const char* haystack, std::string_view needle) {
    return haystack != nullptr && contains_ascii_nocase(haystack, needle);
}

}  // namespace

void InspectPaths::classify(std::string_view local_name, const char* ns_uri) {
    const std::string_view ns = ns_uri != nullptr ? std::string_view(ns_uri) : std::string_view();
    // "CTe" is matched with its letter case as written, so a root named cteProc (and the
    // lower-case CT-e namespace) falls through to the NF-e path.
    if (ns.find("CTe") != std::string_view::npos || local_name.find("CTe") != std::string_view::npos) {
        family_ = Family::CTe;
        family_ns_ = kCteNs;
        information_name_ = "infCte";
    } else if (contains_ascii_nocase(local_name, "nfse") || contains_ascii_nocase(ns, "nfse")) {
        family_ = Family::NFSe;
    } else {
        family_ = Family::NFe;
        family_ns_ = kNfeNs;
        information_name_ = "infNFe";
    }
}

void InspectPaths::begin_capture(std::string* into, int depth) {
    into->clear();
    capture_ = into;
    capture_depth_ = depth;
}

void InspectPaths::end_capture() {
    capture_ = nullptr;
    capture_depth_ = -1;
}

void InspectPaths::end_nfse_capture() {
    nfse_depth_ = -1;
    // NFS-e layouts differ from city to city, so no element is known by name: the first element
    // whose name (or namespace) mentions "cnpj" and has any text at all decides, even when that
    // text is only the indentation of a container such as CpfCnpj.
    if (!nfse_text_.empty()) {
        nfse_cnpj_ = trim(nfse_text_);
        nfse_found_ = true;
        if (family_ == Family::NFSe) answered_ = true;
    }
}

// NF-e and CT-e: the information element is the first of its name strictly below the root in
// the family's namespace, else the first in no namespace; under it the first child of each
// name and variant, and under those the first leaf of each name and variant. Every variant is
// kept, because which one the rules take is only known once the document is over.
InspectPaths::Open InspectPaths::place(int depth, std::string_view local_name, const char* ns_uri) {
    int variant = kNoNamespace;
    if (ns_uri != nullptr) {
        // libxml2 hands every element of one namespace the same interned text, so after the
        // first match a pointer comparison does.
        if (ns_uri != family_ns_uri_) {
            if (std::strcmp(ns_uri, family_ns_) != 0) return {};  // other namespaces play no part
            family_ns_uri_ = ns_uri;
        }
        variant = kInFamily;
    }
    if (depth == 0) return {};  // the root itself is never one of the elements looked for
    if (local_name == information_name_) {
        Information& information = information_[static_cast<std::size_t>(variant)];
        if (information.found) return {};
        information.found = true;
        return {Open::Role::Information, &information};
    }
    const Open& parent = open_[static_cast<std::size_t>(depth - 1)];
    if (parent.role == Open::Role::Information) {
        const int name = index_of(kChildTexts, local_name);
        if (name < 0) return {};
        Child& child = static_cast<Information*>(parent.target)
                           ->children[static_cast<std::size_t>(name)][static_cast<std::size_t>(variant)];
        if (child.found) return {};
        child.found = true;
        return {Open::Role::Child, &child};
    }
    if (parent.role == Open::Role::Child) {
        const int name = index_of(kLeafTexts, local_name);
        if (name < 0) return {};
        Leaf& leaf = static_cast<Child*>(parent.target)
                         ->leaves[static_cast<std::size_t>(name)][static_cast<std::size_t>(variant)];
        if (leaf.found) return {};
        leaf.found = true;
        begin_capture(&leaf.text, depth);
        return {Open::Role::Leaf, &leaf};
    }
    return {};
}

void InspectPaths::nfse_element(int depth, std::string_view local_name, const char* ns_uri) {
    bool named = contains_ascii_nocase(local_name, "cnpj");
    if (!named && ns_uri != nullptr && ns_uri != ns_without_cnpj_) {
        named = contains_nocase(ns_uri, "cnpj");
        if (!named) ns_without_cnpj_ = ns_uri;
    }
    if (named) {
        nfse_text_.clear();
        nfse_depth_ = depth;
    }
}

void InspectPaths::start_element(int depth, std::string_view local_name, const char* ns_uri, bool empty) {
    if (answered_ || depth < 0) return;
    // The leading text of an element ends where its first child element starts.
    if (capture_ != nullptr && depth == capture_depth_ + 1) end_capture();
    if (nfse_depth_ >= 0 && depth == nfse_depth_ + 1) end_nfse_capture();
    if (answered_) return;
    open_.resize(static_cast<std::size_t>(depth));
    if (family_ == Family::Undecided) {
        if (depth != 0) return;
        classify(local_name, ns_uri);
    }
    if (!nfse_found_) nfse_element(depth, local_name, ns_uri);
    Open role;
    if (family_ != Family::NFSe) role = place(depth, local_name, ns_uri);
    open_.push_back(role);
    if (empty) end_element(depth);
}

void InspectPaths::end_element(int depth) {
    if (answered_ || depth < 0) return;
    if (capture_ != nullptr && capture_depth_ == depth) end_capture();
    if (nfse_depth_ == depth) end_nfse_capture();
    if (answered_) return;
    if (static_cast<std::size_t>(depth) < open_.size()) {
        // Once the first information element in the family's namespace is over (or every
        // child of it the path reads), no later element can matter: it wins over any without a
        // namespace, and only its own children count.
        const Open& closing = open_[static_cast<std::size_t>(depth)];
        if (closing.target == &information_[kInFamily] ||
            (closing.role == Open::Role::Child && family_children_read(closing.target)))
            answered_ = true;
        open_.resize(static_cast<std::size_t>(depth));
    }
}

// Every child the path reads (ide, emit and, for an NF-e, dest) of the information element in
// the family's namespace has been read, `closing` being one of them: they are siblings, so the
// others are over too, and nothing later in the document can change what apply() gives.
bool InspectPaths::family_children_read(const void* closing) const {
    const Information& information = information_[kInFamily];
    bool among = false;
    for (const ChildName name : {kIde, kEmit, kDest}) {
        if (name == kDest && family_ != Family::NFe) continue;
        const Child& child = information.children[name][kInFamily];
        if (!child.found) return false;
        among = among || &child == closing;
    }
    return among;
}

void InspectPaths::text(int depth, std::string_view chars) {
    if (capture_ != nullptr && depth == capture_depth_ + 1) capture_->append(chars);
    if (nfse_depth_ >= 0 && depth == nfse_depth_ + 1) nfse_text_.append(chars);
}

void InspectPaths::apply_information(XmlInfo& info) const {
    const bool nfe = family_ == Family::NFe;
    const Information* information = information_[kInFamily].found      ? &information_[kInFamily]
                                     : information_[kNoNamespace].found ? &information_[kNoNamespace]
                                                                        : nullptr;
    if (information == nullptr) return;

    auto pick_child = [&](ChildName name) -> const Child* {
        const auto& variants = information->children[name];
        if (variants[kInFamily].found) return &variants[kInFamily];
        return variants[kNoNamespace].found ? &variants[kNoNamespace] : nullptr;
    };
    auto leaf = [](const Child* child, LeafName name, Variant variant) -> const Leaf* {
        const Leaf& l = child->leaves[name][variant];
        return l.found ? &l : nullptr;
    };

    if (const Child* ide = pick_child(kIde)) {
        const Leaf* date = leaf(ide, kDhEmi, kInFamily);
        if (date == nullptr) date = leaf(ide, kDhEmi, kNoNamespace);
        if (date == nullptr && nfe) date = leaf(ide, kDhEmissao, kInFamily);
        if (date != nullptr && !date->text.empty()) {
            // A date that cannot be read keeps the current period and stops nothing.
            if (auto period = parse_issue_period(date->text)) {
                info.ano = std::move(period->ano);
                info.mes = std::move(period->mes);
            }
        }
    }
    // The CNPJ child of a party, taken exactly as written (no trim, no check).
    auto take_cnpj_of = [&](const Child* party) {
        if (party == nullptr) return;
        const Leaf* cnpj = leaf(party, kCnpj, kInFamily);
        if (cnpj == nullptr) cnpj = leaf(party, kCnpj, kNoNamespace);
        if (cnpj != nullptr) info.cnpj = cnpj->text;
    };
    take_cnpj_of(pick_child(kEmit));
    // An emitter identified by CPF leaves the CNPJ empty; the recipient's is the next best.
    if (nfe && info.cnpj.empty()) take_cnpj_of(pick_child(kDest));
}

void InspectPaths::apply(XmlInfo& info) const {
    switch (family_) {
        case Family::Undecided:
            return;
        case Family::NFe:
            apply_information(info);
            return;
        case Family::CTe:
            info.tipo = "CTe";
            apply_information(info);
            return;
        case Family::NFSe:
            info.tipo = "NFSe";
            if (nfse_found_) info.cnpj = nfse_cnpj_;
            return;
    }
}

}  // namespace orvanta
