#include "upload/xml_inspect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "platform/input_file.h"
#include "platform/utf8_path.h"
#include "support/test_agent.h"

namespace orvanta {

void PrintTo(const XmlInfo& info, std::ostream* os) {
    *os << "{cnpj=\"" << info.cnpj << "\", tipo=" << info.tipo << ", " << info.ano << "-" << info.mes << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::make_fixed_clock;
using testing::TempDir;
using testing::write_file;

// The fixed clock reads 15/12/2026, so "2026"/"12" in a result means "the current period".
constexpr const char* kEmit = "11222333000181";
constexpr const char* kDest = "98765432000198";
constexpr const char* kOther = "45781236000140";
constexpr const char* kExample = "12345678000195";

std::string fixture(const char* relative) {
    return std::string(ORVANTA_FIXTURES_DIR) + "/xml/" + relative;
}

std::string utf8(const fs::path& path) {
    return path_to_utf8(path);
}

struct FixtureCase {
    const char* name;
    const char* file;
    XmlInfo expected;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class InspectFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(InspectFixture, Yields) {
    const FixedClock clock = make_fixed_clock();
    EXPECT_EQ(extract_xml_info(fixture(GetParam().file), clock), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InspectFixture,
    ::testing::Values(
        FixtureCase{"nfe_in_namespace", "nfe_proc_ns.xml", {kEmit, "NFe", "2024", "03"}},
        FixtureCase{"nfe_without_namespace", "nfe_no_namespace.xml", {kEmit, "NFe", "2024", "03"}},
        // Prefixed names, emitter identified by CPF: the recipient's CNPJ.
        FixtureCase{
            "emitter_cpf_takes_recipient", "nfe_emit_cpf_dest_cnpj.xml", {kDest, "NFe", "2023", "11"}},
        // No CNPJ in emitter or recipient: the first CNPJ element in the bytes holding exactly
        // 14 digits (an earlier one holds 15).
        FixtureCase{
            "no_party_cnpj_takes_byte_search", "nfe_cpf_only_autxml.xml", {kOther, "NFe", "2024", "03"}},
        FixtureCase{"unreadable_date_keeps_period", "nfe_date_unreadable.xml", {kEmit, "NFe", "2026", "12"}},
        FixtureCase{"dhemissao_when_no_dhemi", "nfe_dhemissao.xml", {kEmit, "NFe", "2022", "01"}},
        FixtureCase{"emitter_cnpj_spaces_kept",
                    "nfe_emit_cnpj_spaced.xml",
                    {std::string(" ") + kEmit + " ", "NFe", "2024", "03"}},
        // The leading space in these emitter CNPJs proves the value came from the tree (the
        // byte search would refuse it), so the non-ASCII name before it was decoded properly.
        FixtureCase{"iso_8859_1", "nfe_iso_8859_1.xml", {std::string(" ") + kEmit, "NFe", "2024", "05"}},
        FixtureCase{"windows_1252", "nfe_windows_1252.xml", {std::string(" ") + kEmit, "NFe", "2024", "06"}},
        FixtureCase{"utf16le_with_bom", "nfe_utf16le_bom.xml", {kEmit, "NFe", "2024", "08"}},
        // One element with an undeclared prefix makes the document broken: no date from the
        // tree, the CNPJ from the bytes.
        FixtureCase{"unbound_prefix_is_broken", "nfe_unbound_prefix.xml", {kEmit, "NFe", "2026", "12"}},
        FixtureCase{"cte_root_cte", "cte_root_cte.xml", {kEmit, "CTe", "2024", "07"}},
        // "cteProc" does not contain "CTe", so the root alone would send it down the NF-e path
        // (the first CNPJ element in its bytes, the current month); its infCte says what it is:
        // the emitter's CNPJ and the issue month, as a bare CTe.
        FixtureCase{"cte_proc_files_as_cte", "cte_proc.xml", {kEmit, "CTe", "2024", "07"}},
        // Text padded with no-break spaces, trimmed; the month is the NFS-e's DataEmissao.
        FixtureCase{"nfse_flat", "nfse_compnfse_flat.xml", {kEmit, "NFSe", "2024", "03"}},
        // CpfCnpj holds only indentation: the tree search stops there empty, bytes find Cnpj.
        FixtureCase{"nfse_indented", "nfse_compnfse_indented.xml", {kEmit, "NFSe", "2024", "03"}},
        FixtureCase{"nfse_indented_search_stops_at_container",
                    "nfse_indented_cnpj_padded.xml",
                    {"", "NFSe", "2024", "03"}},
        // No issue date: the current month.
        FixtureCase{"nfse_by_namespace_only", "nfse_namespace_only.xml", {kDest, "NFSe", "2026", "12"}},
        FixtureCase{"not_xml_named_valid_cnpj", "naming/12345678000195.xml", {kExample, "NFe", "2026", "12"}},
        FixtureCase{"not_xml_named_fourteen_zeros", "naming/00000000000000.xml", {"", "NFe", "2026", "12"}},
        FixtureCase{"broken_file_unvalidated_bytes",
                    "broken_wrong_check_digits.xml",
                    {"12345678000196", "NFe", "2026", "12"}},
        FixtureCase{
            "cnpj_only_in_folder_name", "12345678000195/sem_cnpj.xml", {kExample, "NFe", "2024", "03"}}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

// Files that cannot be read at all still get the defaults and the path search.
TEST(InspectUnreadable, KeepsDefaultsAndSearchesPath) {
    const FixedClock clock = make_fixed_clock();
    TempDir dir;
    const fs::path folder = dir / kExample;
    write_file(folder / "vazio.xml", "");
    fs::create_directories(folder / "pasta.xml");
    const XmlInfo expected{kExample, "NFe", "2026", "12"};

    EXPECT_EQ(extract_xml_info(utf8(folder / "nao_existe.xml"), clock), expected);
    EXPECT_EQ(extract_xml_info(utf8(folder / "pasta.xml"), clock), expected);
    EXPECT_EQ(extract_xml_info(utf8(folder / "vazio.xml"), clock), expected);
    EXPECT_EQ(extract_xml_info(utf8(dir / "vazio.xml"), clock), (XmlInfo{"", "NFe", "2026", "12"}));
}

TEST(InspectFile, NonAsciiPath) {
    const FixedClock clock = make_fixed_clock();
    TempDir dir;
    const std::string path = utf8(dir.path()) + "/Notas de Jo\xC3\xA3o/nota fiscal \xE2\x84\x96 1.xml";
    write_file(path_from_utf8(path), testing::read_file(path_from_utf8(fixture("nfe_proc_ns.xml"))));
    EXPECT_EQ(extract_xml_info(path, clock), (XmlInfo{kEmit, "NFe", "2024", "03"}));
}

// Large enough that the parser pulls the bytes in many pieces; the emitter CNPJ carries a
// leading space so only a complete, successful parse can produce it.
TEST(InspectFile, LargeDocumentParsedWhole) {
    const FixedClock clock = make_fixed_clock();
    TempDir dir;
    std::string xml =
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide>"
        "<dhEmi>2024-03-15T10:20:30-03:00</dhEmi></ide>";
    for (int i = 0; i < 20000; ++i) {
        xml += "<det nItem=\"" + std::to_string(i + 1) +
               "\"><prod><cProd>7891000</cProd><xProd>Parafuso sextavado</xProd>"
               "<vProd>10.00</vProd></prod></det>";
    }
    xml += std::string("<emit><CNPJ> ") + kEmit + "</CNPJ></emit></infNFe></NFe></nfeProc>";
    write_file(dir / "grande.xml", xml);
    ASSERT_GT(xml.size(), 2u * 1024 * 1024);
    EXPECT_EQ(extract_xml_info(utf8(dir / "grande.xml"), clock),
              (XmlInfo{std::string(" ") + kEmit, "NFe", "2024", "03"}));
}

// ---- hostile input ----

const char* const kNfeOpen =
    "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe><ide>"
    "<dhEmi>2024-03-15T10:20:30-03:00</dhEmi></ide>";

std::string file_uri(const fs::path& path) {
    return "file://" + utf8(path);
}

// A DOCTYPE that pulls a neighbouring file (holding a valid CNPJ element) into the emitter.
// Had the entity been loaded, the emitter's CNPJ would be that one. Unloaded, the emitter has
// no CNPJ child, the main file's bytes hold no CNPJ element and the path holds no CNPJ;
// the date proves the tree itself was read.
TEST(InspectHostile, ExternalGeneralEntityNotLoaded) {
    const FixedClock clock = make_fixed_clock();
    TempDir dir;
    write_file(dir / "segredo.xml", std::string("<CNPJ>") + kEmit + "</CNPJ>");
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE nfeProc [<!ENTITY ext SYSTEM \"" +
                            file_uri(dir / "segredo.xml") + "\">]>\n" + kNfeOpen +
                            "<emit>&ext;</emit></infNFe></NFe></nfeProc>";
    write_file(dir / "xxe.xml", xml);
    EXPECT_EQ(extract_xml_info(utf8(dir / "xxe.xml"), clock), (XmlInfo{"", "NFe", "2024", "03"}));
}

// The same through an external parameter entity that would declare the entity used in the
// body. It is not fetched, so the document is left with an undeclared entity and is refused;
// nothing of the outside file reaches the result.
TEST(InspectHostile, ExternalParameterEntityNotLoaded) {
    const FixedClock clock = make_fixed_clock();
    TempDir dir;
    write_file(dir / "decl.dtd", std::string("<!ENTITY inner \"<CNPJ>") + kEmit + "</CNPJ>\">");
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE nfeProc [<!ENTITY % ext SYSTEM \"" +
                            file_uri(dir / "decl.dtd") + "\"> %ext;]>\n" + kNfeOpen +
                            "<emit>&inner;</emit></infNFe></NFe></nfeProc>";
    write_file(dir / "xxe_pe.xml", xml);
    EXPECT_EQ(extract_xml_info(utf8(dir / "xxe_pe.xml"), clock).cnpj, "");
}

// Internal entities are not substituted either: an emitter CNPJ made of an entity reference
// has no text of its own, so the recipient's CNPJ is taken.
TEST(InspectHostile, InternalEntityNotExpanded) {
    const FixedClock clock = make_fixed_clock();
    const std::string xml = std::string("<!DOCTYPE nfeProc [<!ENTITY c \"") + kEmit + "\">]>" + kNfeOpen +
                            "<emit><CNPJ>&c;</CNPJ></emit><dest><CNPJ>" + kDest +
                            "</CNPJ></dest></infNFe></NFe></nfeProc>";
    EXPECT_EQ(inspect_xml_bytes(xml, "/notas/a.xml", clock), (XmlInfo{kDest, "NFe", "2024", "03"}));
}

// Ten levels of ten-fold entities (10^10 copies if expanded). The parser refuses it as a
// loop of amplification; the byte search still finds the emitter's element.
TEST(InspectHostile, ExponentialEntitiesFinish) {
    const FixedClock clock = make_fixed_clock();
    std::string dtd = "<!DOCTYPE nfeProc [<!ENTITY l0 \"1234\">";
    for (int level = 1; level <= 10; ++level) {
        dtd += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) dtd += "&l" + std::to_string(level - 1) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    const std::string xml = dtd + kNfeOpen + "<emit><xNome>&l10;</xNome><CNPJ>" + kEmit +
                            "</CNPJ></emit></infNFe></NFe></nfeProc>";
    const XmlInfo info = inspect_xml_bytes(xml, "/notas/a.xml", clock);
    EXPECT_EQ(info.cnpj, kEmit);
    EXPECT_EQ(info.tipo, "NFe");
}

TEST(InspectHostile, RandomBytesGiveDefaults) {
    const FixedClock clock = make_fixed_clock();
    std::mt19937 rng(20240315);
    for (int round = 0; round < 50; ++round) {
        std::string bytes(std::uniform_int_distribution<std::size_t>(0, 64 * 1024)(rng), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // A few rounds start like XML so the parser gets past the first byte.
        if (round % 5 == 0) bytes.insert(0, std::string("<?xml version=\"1.0\"?><nfeProc>"));
        EXPECT_EQ(inspect_xml_bytes(bytes, "/notas/aleatorio.xml", clock), (XmlInfo{"", "NFe", "2026", "12"}))
            << "round " << round;
    }
}

// What is left of an open file, read to its end unless it holds more than the bound.
TEST(ReadRestOf, ReadsToTheEndWithinTheBound) {
    TempDir dir;
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    struct Case {
        std::size_t size, skip, most;
        bool whole;
    };
    for (const Case c : {Case{0, 0, 10, true}, Case{5000, 0, 65536, true}, Case{65536, 0, 65536, true},
                         Case{65537, 0, 65536, false}, Case{68000, 4000, 65536, true},
                         Case{70000, 0, std::numeric_limits<std::size_t>::max(), true}}) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes after " + std::to_string(c.skip) + ", at most " +
                     std::to_string(c.most));
        const std::string content = bytes.substr(0, c.size);
        write_file(dir / "n.xml", content);
        std::optional<InputFile> file = InputFile::open(dir / "n.xml");
        ASSERT_TRUE(file.has_value());
        std::string skipped(c.skip, '\0');
        ASSERT_EQ(file->read(skipped.data(), skipped.size()), static_cast<std::ptrdiff_t>(c.skip));
        const std::optional<std::string> rest = read_rest_of(*file, c.size, c.most);
        if (c.whole) {
            ASSERT_TRUE(rest.has_value());
            EXPECT_EQ(*rest, content.substr(c.skip));
        } else {
            EXPECT_FALSE(rest.has_value());
        }
    }
}

}  // namespace
}  // namespace orvanta
