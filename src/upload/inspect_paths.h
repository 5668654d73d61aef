#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "upload/xml_inspect.h"

namespace orvanta {

// Follows a document's elements as they stream past, in document order, and keeps exactly what
// the NF-e, CT-e or NFS-e path reads from them: the root's name decides the path, then only
// the few elements that path looks at (and the text directly inside them) are kept. The
// answer is what the same rules give over the whole document tree, without ever building it.
class InspectPaths {
public:
    // An element starts. `depth` is 0 for the root; `ns_uri` is nullptr for an element in no
    // namespace. An empty element (`<a/>`) also ends here.
    void start_element(int depth, std::string_view local_name, const char* ns_uri, bool empty);

    // The element at `depth` ends.
    void end_element(int depth);

    // Character data (text, CDATA, white space) whose parent element is at `depth - 1`.
    void text(int depth, std::string_view chars);

    // True while some element's leading text is being kept: other character data is of no use.
    bool wants_text() const { return capture_ != nullptr || nfse_depth_ >= 0; }

    // True once nothing later in the document can change what apply() gives.
    bool answered() const { return answered_; }

    // Writes type, CNPJ and period as the rules found them; fields the rules did not reach keep
    // their values. Only meaningful once the whole document proved well-formed.
    void apply(XmlInfo& info) const;

    // The CNPJ the NFS-e path's search gives, whatever the root said: an NFS-e that only its
    // inner elements show to be one is filed under the CNPJ any NFS-e would be. Empty when the
    // search found nothing (or stopped at white space).
    const std::string& nfse_cnpj() const { return nfse_cnpj_; }

private:
    enum class Family { Undecided, NFe, CTe, NFSe };
    // The family's namespace, or no namespace at all: the two kinds every look-up tries.
    enum Variant { kInFamily = 0, kNoNamespace = 1, kVariants = 2 };
    enum ChildName { kIde, kEmit, kDest, kChildNames };
    enum LeafName { kDhEmi, kDhEmissao, kCnpj, kLeafNames };

    // The first element of a name and variant under its parent, with its leading text.
    struct Leaf {
        bool found = false;
        std::string text;
    };
    struct Child {
        bool found = false;
        std::array<std::array<Leaf, kVariants>, kLeafNames> leaves;
    };
    struct Information {
        bool found = false;
        std::array<std::array<Child, kVariants>, kChildNames> children;
    };
    // What an open element is to us.
    struct Open {
        enum class Role { None, Information, Child, Leaf } role = Role::None;
        void* target = nullptr;
    };

    void classify(std::string_view local_name, const char* ns_uri);
    Open place(int depth, std::string_view local_name, const char* ns_uri);
    void nfse_element(int depth, std::string_view local_name, const char* ns_uri);
    void end_nfse_capture();
    void begin_capture(std::string* into, int depth);
    void end_capture();
    void apply_information(XmlInfo& info) const;
    bool family_children_read(const void* closing) const;

    Family family_ = Family::Undecided;
    const char* family_ns_ = nullptr;
    const char* family_ns_uri_ = nullptr;    // the parser's text of that namespace, once seen
    const char* ns_without_cnpj_ = nullptr;  // the parser's text of the latest namespace without "cnpj"
    std::string_view information_name_;
    std::array<Information, kVariants> information_;
    std::vector<Open> open_;  // by depth

    // The leading text being collected: the character data directly inside the element at
    // capture_depth_, up to its first child element or its end.
    std::string* capture_ = nullptr;
    int capture_depth_ = -1;

    // The NFS-e path's search runs beside the others, with a capture of its own (its element
    // may be one the NF-e or CT-e path keeps too): the element being read, its leading text.
    int nfse_depth_ = -1;
    std::string nfse_text_;
    bool nfse_found_ = false;
    std::string nfse_cnpj_;

    bool answered_ = false;
};

}  // namespace orvanta
