// The inspection reads a document as a stream; these cases pin the rules whose answer depends
// on elements that come later in the document, on how the bytes arrive, and on the whole
// document being well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "support/test_agent.h"
#include "upload/byte_source.h"
#include "upload/xml_inspect.h"

namespace orvanta {
namespace {

using testing::make_fixed_clock;

constexpr const char* kEmit = "11222333000181";
constexpr const char* kDest = "98765432000198";
constexpr const char* kOther = "45781236000140";

const std::string kNfeNs = "http://www.portalfiscal.inf.br/nfe";
const std::string kCteNs = "http://www.portalfiscal.inf.br/cte";

// An information element in or out of the NF-e namespace, with its date and emitter CNPJ.
std::string nfe_information(bool in_namespace, const std::string& date, const std::string& cnpj) {
    const std::string ns = in_namespace ? " xmlns=\"" + kNfeNs + "\"" : " xmlns=\"\"";
    return "<infNFe" + ns + "><ide><dhEmi>" + date + "</dhEmi></ide><emit><CNPJ>" + cnpj +
           "</CNPJ></emit></infNFe>";
}

struct RuleCase {
    const char* name;
    std::string xml;
    XmlInfo expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class InspectStreamRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(InspectStreamRules, GivesWhatTheWholeDocumentSays) {
    const FixedClock clock = make_fixed_clock();
    EXPECT_EQ(inspect_xml_bytes(GetParam().xml, "/notas/a.xml", clock), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InspectStreamRules,
    ::testing::Values(
        // The first information element without a namespace comes first, but one in the NF-e
        // namespace anywhere later wins.
        RuleCase{"namespaced_information_wins_when_later",
                 "<nfeProc>" + nfe_information(false, "2020-01-01", kOther) +
                     nfe_information(true, "2024-03-15", kEmit) + "</nfeProc>",
                 {kEmit, "NFe", "2024", "03"}},
        RuleCase{"namespaced_information_nested_in_plain_one",
                 "<nfeProc><infNFe><ide><dhEmi>2020-01-01</dhEmi></ide><x>" +
                     nfe_information(true, "2024-03-15", kEmit) + "</x><emit><CNPJ>" + kOther +
                     "</CNPJ></emit></infNFe></nfeProc>",
                 {kEmit, "NFe", "2024", "03"}},
        RuleCase{"plain_information_when_no_namespaced_one",
                 "<nfeProc>" + nfe_information(false, "2023-11-01", kOther) +
                     nfe_information(false, "2020-01-01", kEmit) + "</nfeProc>",
                 {kOther, "NFe", "2023", "11"}},
        // Under one information element: a namespaced ide, emitter or CNPJ after a plain one
        // wins, and only direct children count.
        RuleCase{"namespaced_children_win_over_earlier_plain_ones",
                 "<nfeProc xmlns:n=\"" + kNfeNs +
                     "\"><n:infNFe><ide xmlns=\"\"><dhEmi>2020-01-01</dhEmi></ide>" +
                     "<n:ide><dhEmi xmlns=\"\">2021-02-02</dhEmi><n:dhEmi>2024-03-15</n:dhEmi></n:ide>" +
                     "<emit xmlns=\"\"><CNPJ>" + kOther + "</CNPJ></emit><n:emit><CNPJ xmlns=\"\">" + kDest +
                     "</CNPJ><n:CNPJ>" + kEmit + "</n:CNPJ></n:emit></n:infNFe></nfeProc>",
                 {kEmit, "NFe", "2024", "03"}},
        RuleCase{"grandchildren_are_not_children",
                 "<nfeProc><infNFe><x><ide><dhEmi>2020-01-01</dhEmi></ide><emit><CNPJ>" +
                     std::string(kOther) + "</CNPJ></emit></x><emit><y><CNPJ>" + kDest +
                     "</CNPJ></y></emit></infNFe></nfeProc>",
                 {kOther, "NFe", "2026", "12"}},
        // Leading text: every piece of character data before the first child element, comments
        // and CDATA included; an empty element has none, so the recipient is asked.
        RuleCase{"leading_text_joins_pieces",
                 "<nfeProc><infNFe><emit><CNPJ>1122<!-- c -->2333<![CDATA[000181]]><b>99</b>7</CNPJ>"
                 "</emit></infNFe></nfeProc>",
                 {kEmit, "NFe", "2026", "12"}},
        RuleCase{"empty_emitter_cnpj_asks_recipient",
                 "<nfeProc><infNFe><emit><CNPJ/></emit><dest><CNPJ> " + std::string(kDest) +
                     "</CNPJ></dest></infNFe></nfeProc>",
                 {std::string(" ") + kDest, "NFe", "2026", "12"}},
        RuleCase{"cte_has_no_dhemissao_and_no_recipient",
                 "<CTe xmlns=\"" + kCteNs + "\"><infCte><ide><dhEmissao>2024-03-15</dhEmissao></ide><emit/>" +
                     "<dest><CNPJ> " + kDest + "</CNPJ></dest></infCte></CTe>",
                 {"", "CTe", "2026", "12"}},
        // NFS-e: a container with no text of its own is passed; the first element with any text
        // decides, the root included.
        RuleCase{"nfse_skips_container_without_text",
                 "<CompNfse><CpfCnpj><Cnpj> " + std::string(kEmit) + " </Cnpj></CpfCnpj></CompNfse>",
                 {kEmit, "NFSe", "2026", "12"}},
        RuleCase{"nfse_root_text_decides",
                 "<NfseCnpj>" + std::string(kDest) + "<Cnpj>" + kEmit + "</Cnpj></NfseCnpj>",
                 {kDest, "NFSe", "2026", "12"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// The answer is known at the end of the information element, but a document that goes wrong
// after it is not well-formed: nothing from the document counts (no date) and the CNPJ comes
// from the bytes.
TEST(InspectStream, DocumentBrokenAfterTheAnswerIsNotUsed) {
    const FixedClock clock = make_fixed_clock();
    const std::string good = "<nfeProc xmlns=\"" + kNfeNs + "\"><NFe>" +
                             nfe_information(true, "2024-03-15", std::string(" ") + kEmit) + "</NFe>";
    const std::string sig = "<Signature><x>" + std::string(5000, 'a') + "</x></Signature>";
    EXPECT_EQ(inspect_xml_bytes(good + sig + "</nfeProc>", "/a.xml", clock),
              (XmlInfo{std::string(" ") + kEmit, "NFe", "2024", "03"}));
    const std::string other_cnpj = "<CNPJ>" + std::string(kOther) + "</CNPJ>";
    for (const std::string& broken : {
             good + sig + other_cnpj,                                     // cut off while being written
             good + sig + "</nfeProc><extra>" + other_cnpj + "</extra>",  // a second root
             good + "<p:x>" + other_cnpj + "</p:x></nfeProc>",            // an undeclared prefix
         }) {
        EXPECT_EQ(inspect_xml_bytes(broken, "/a.xml", clock), (XmlInfo{kOther, "NFe", "2026", "12"}))
            << broken.substr(broken.size() - 40);
    }
}

// A "]]>" in character data makes a document broken wherever it falls among the pieces the file
// is read in (libxml2's push parser lets it through at some offsets); the same three bytes ending
// a CDATA section or inside an attribute are fine.
TEST(InspectStream, SectionEndInTextIsBrokenAtEveryOffset) {
    const FixedClock clock = make_fixed_clock();
    const std::string cnpj = std::string("<CNPJ>") + kEmit + "</CNPJ>";
    for (std::size_t pad = 0; pad < 1100; pad += 1) {
        const std::string head =
            "<nfeProc><infNFe><ide><dhEmi>2024-03-15</dhEmi></ide><emit>" + cnpj + "</emit>";
        const std::string broken = head + "<x>" + std::string(pad, 'a') + "]]>b</x></infNFe></nfeProc>";
        ASSERT_EQ(inspect_xml_bytes(broken, "/a.xml", clock), (XmlInfo{kEmit, "NFe", "2026", "12"})) << pad;
    }
    const std::string fine = "<nfeProc><infNFe x=\"]]>\"><ide><dhEmi>2024-03-15</dhEmi></ide><emit>" + cnpj +
                             "</emit><x><![CDATA[" + std::string(700, 'a') + "]]></x></infNFe></nfeProc>";
    EXPECT_EQ(inspect_xml_bytes(fine, "/a.xml", clock), (XmlInfo{kEmit, "NFe", "2024", "03"}));
}

// A NUL byte after the root ends the document (files padded with zeros are read as they always
// were); one inside the root breaks it. Either way the byte search sees every byte.
TEST(InspectStream, NulAfterTheRootEndsTheDocument) {
    const FixedClock clock = make_fixed_clock();
    const std::string doc = "<nfeProc><infNFe><ide><dhEmi>2024-03-15</dhEmi></ide><emit><CNPJ> " +
                            std::string(kEmit) + "</CNPJ></emit></infNFe></nfeProc>";
    const std::string other = "<CNPJ>" + std::string(kOther) + "</CNPJ>";
    const std::string padded = doc + std::string(4096, '\0') + "junk" + other;
    EXPECT_EQ(inspect_xml_bytes(padded, "/a.xml", clock),
              (XmlInfo{std::string(" ") + kEmit, "NFe", "2024", "03"}));
    std::string inside = doc;
    inside.insert(inside.find("</infNFe>"), std::string(1, '\0') + "<x>" + other + "</x>");
    EXPECT_EQ(inspect_xml_bytes(inside, "/a.xml", clock), (XmlInfo{kOther, "NFe", "2026", "12"}));
}

// Hands the bytes out in pieces of `piece` bytes, and can fail after `fail_after` bytes.
class PieceSource final : public ByteSource {
public:
    PieceSource(std::string_view bytes, std::size_t piece, std::size_t fail_after = std::string::npos)
        : all_(bytes), bytes_(bytes), piece_(piece), fail_after_(fail_after) {}
    std::ptrdiff_t read(char* buffer, std::size_t capacity) override {
        if (given_ >= fail_after_) return -1;
        const std::size_t n = std::min({capacity, piece_, bytes_.size(), fail_after_ - given_});
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        given_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool rewind() override {
        bytes_ = all_;
        given_ = 0;
        return true;
    }

private:
    std::string_view all_;
    std::string_view bytes_;
    std::size_t piece_;
    std::size_t fail_after_;
    std::size_t given_ = 0;
};

std::string fixture_bytes(const char* relative) {
    return testing::read_file(std::string(ORVANTA_FIXTURES_DIR) + "/xml/" + relative);
}

// Short reads (a network share hands out what it has) change nothing.
TEST(InspectStream, PieceSizeChangesNothing) {
    const FixedClock clock = make_fixed_clock();
    for (const char* file : {"nfe_proc_ns.xml", "nfe_utf16le_bom.xml", "nfe_windows_1252.xml", "cte_proc.xml",
                             "nfse_compnfse_indented.xml", "broken_wrong_check_digits.xml"}) {
        const std::string bytes = fixture_bytes(file);
        const XmlInfo whole = inspect_xml_bytes(bytes, "/notas/a.xml", clock);
        for (std::size_t piece : {1u, 3u, 100u}) {
            PieceSource source(bytes, piece);
            EXPECT_EQ(inspect_xml_source(source, "/notas/a.xml", clock), whole) << file << " in " << piece;
        }
    }
}

// A read that fails half-way makes the file unreadable, as if it could not be opened: neither
// the document nor the bytes seen before the failure count, only the path.
TEST(InspectStream, ReadFailureHalfWayLeavesOnlyThePath) {
    const FixedClock clock = make_fixed_clock();
    const std::string bytes = fixture_bytes("nfe_proc_ns.xml");
    const std::size_t after_emitter = bytes.find("</emit>");
    ASSERT_NE(after_emitter, std::string::npos);
    PieceSource failing(bytes, 64, after_emitter);
    EXPECT_EQ(inspect_xml_source(failing, "/notas/a.xml", clock), (XmlInfo{"", "NFe", "2026", "12"}));
    PieceSource failing_with_path(bytes, 64, after_emitter);
    EXPECT_EQ(inspect_xml_source(failing_with_path, "/notas/12345678000195/a.xml", clock),
              (XmlInfo{"12345678000195", "NFe", "2026", "12"}));
}

}  // namespace
}  // namespace orvanta
