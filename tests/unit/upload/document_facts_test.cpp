// What the inspection reads, in its one pass, to identify each document sent.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_agent.h"
#include "text/digest.h"
#include "upload/xml_inspect.h"

namespace orvanta {

void PrintTo(const DocumentFacts& f, std::ostream* os) {
    *os << "{chave=" << f.chave << ", emitente=" << f.cnpj_emitente << ", " << f.tipo << "/" << f.modelo
        << ", serie=" << (f.serie ? std::to_string(*f.serie) : "-")
        << ", numero=" << (f.numero ? std::to_string(*f.numero) : "-") << ", emissao=" << f.data_emissao
        << "}";
}

namespace {

using testing::make_fixed_clock;

std::string fixture(const std::string& relative) {
    return std::string(ORVANTA_FIXTURES_DIR) + "/xml/" + relative;
}

struct FactsCase {
    const char* name;
    const char* file;
    DocumentFacts expected;
    const char* upload_tipo;  // what the upload files it under, for contrast
};

class ReadsFacts : public ::testing::TestWithParam<FactsCase> {};

TEST_P(ReadsFacts, FromTheSamePassAsTheUpload) {
    const FixedClock clock = make_fixed_clock();
    const std::string path = fixture(GetParam().file);
    const InspectedDocument document = inspect_document_bytes(testing::read_file(path), path, clock);
    DocumentFacts expected = GetParam().expected;
    // A document filed under its own issue month.
    expected.mes_arquivado = expected.data_emissao.substr(0, 7);
    EXPECT_EQ(document.facts, expected);
    EXPECT_EQ(document.info.tipo, GetParam().upload_tipo);
    // The upload's own fields are exactly what the plain inspection gives.
    EXPECT_EQ(document.info, extract_xml_info(path, clock));
    EXPECT_EQ(document.sha256, sha256_hex(testing::read_file(path)));
}

constexpr const char* kEmit = "11222333000181";

INSTANTIATE_TEST_SUITE_P(
    Samples, ReadsFacts,
    ::testing::Values(
        FactsCase{"nfe_in_protocol_wrapper",
                  "nfe_proc_ns.xml",
                  {"35240311222333000181550010000012341000012345", kEmit, "NFe", "55", 1, 1234, "2024-03-15"},
                  "NFe"},
        FactsCase{"nfce_without_wrapper",
                  "documents/nfce_65.xml",
                  {"35240411222333000181650030000004561000004567", kEmit, "NFe", "65", 3, 456, "2024-04-30"},
                  "NFe"},
        // No Id: the key of the authorisation protocol, after the document. Prefixed names,
        // zero-padded numbers, an issuer identified by CPF.
        FactsCase{"nfe_key_from_protocol",
                  "documents/nfe_key_from_protocol.xml",
                  {"35240312345678909000550010000010571000010570", "12345678909", "NFe", "55", 1, 1057,
                   "2024-03-01"},
                  "NFe"},
        // An Id that holds no key and no protocol: a document without a key; the old layout's
        // dEmi gives the day.
        FactsCase{"nfe_without_key",
                  "documents/nfe_v2_no_key.xml",
                  {"", "45781236000140", "NFe", "55", 0, 88, "2010-11-05"},
                  "NFe"},
        // The NF-e key carried inside a CT-e is not the CT-e's.
        FactsCase{"cte_without_wrapper",
                  "documents/cte_57.xml",
                  {"35240511222333000181570020000000771000000772", kEmit, "CTe", "57", 2, 77, "2024-05-02"},
                  "CTe"},
        // A CT-e in its cteProc wrapper: the upload files it as what its facts say it is.
        FactsCase{"cte_in_protocol_wrapper",
                  "documents/cte_57_proc.xml",
                  {"35240711222333000181570010000000091000000099", kEmit, "CTe", "57", 1, 9, "2024-07-01"},
                  "CTe"},
        FactsCase{"cte_os_in_protocol_wrapper",
                  "documents/cteos_67_proc.xml",
                  {"35240611222333000181670010000000051000000051", kEmit, "CTe", "67", 1, 5, "2024-06-10"},
                  "CTe"},
        // NFS-e: no key, no model, no series; the issuer is the CNPJ the upload found.
        FactsCase{"nfse_abrasf",
                  "nfse_compnfse_indented.xml",
                  {"", kEmit, "NFSe", "", {}, 101, "2024-03-15"},
                  "NFSe"},
        FactsCase{"nfse_national",
                  "documents/nfse_national.xml",
                  {"", kEmit, "NFSe", "", {}, 2043, "2024-03-31"},
                  "NFSe"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is no document at all still gets what the upload knows of it.
TEST(ReadsFacts, ABrokenFileKeepsOnlyWhatTheUploadFound) {
    const FixedClock clock = make_fixed_clock();
    const std::string bytes =
        "<NFe><infNFe Id=\"NFe35240311222333000181550010000012341000012345\"><ide>"
        "<nNF>5</nNF></ide><emit><CNPJ>11222333000181</CNPJ></emit>";  // cut short
    const InspectedDocument document = inspect_document_bytes(bytes, "/x/nota.xml", clock);
    EXPECT_EQ(document.facts, (DocumentFacts{"", kEmit, "NFe", "", {}, {}, "", true, "2026-12"}));
    EXPECT_EQ(document.sha256, sha256_hex(bytes));
}

// The key is the Id attribute as the document's tree holds it: references in it resolved, and
// no value a DTD would only supply by default.
TEST(ReadsFacts, TheKeyIsTheIdAsTheTreeHoldsIt) {
    const FixedClock clock = make_fixed_clock();
    const std::string key = "35240311222333000181550010000012341000012345";
    const std::string body = "<ide><nNF>5</nNF></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe>";
    const struct {
        const char* name;
        std::string bytes;
        std::string chave;
    } cases[] = {
        {"character reference", "<NFe><infNFe Id=\"NFe&#51;" + key.substr(1) + "\">" + body, key},
        {"internal entity", "<!DOCTYPE NFe [<!ENTITY k \"" + key + "\">]><NFe><infNFe Id=\"NFe&k;\">" + body,
         key},
        {"default from the DTD",
         "<!DOCTYPE NFe [<!ATTLIST infNFe Id CDATA \"NFe" + key + "\">]><NFe><infNFe>" + body, ""},
    };
    for (const auto& c : cases) {
        const InspectedDocument document = inspect_document_bytes(c.bytes, "/x/nota.xml", clock);
        EXPECT_EQ(document.facts.chave, c.chave) << c.name;
        EXPECT_EQ(document.facts.cnpj_emitente, kEmit) << c.name;
    }
}

// Messages about documents by their roots' names, as the layouts spell them; the documents'
// own roots and the NFS-e returns that carry the NFS-e are documents.
TEST(ReadsFacts, MessagesAreToldByTheirRoot) {
    for (const char* message : {"EnviarLoteRpsEnvio",
                                "EnviarLoteRpsSincronoEnvio",
                                "GerarNfseEnvio",
                                "CancelarNfseEnvio",
                                "SubstituirNfseEnvio",
                                "PedidoEnvioLoteRPS",
                                "ReqEnvioLoteRPS",
                                "LoteRps",
                                "DPS",
                                "Rps",
                                "enviNFe",
                                "enviCTe",
                                "envEvento",
                                "evento",
                                "eventoCTe",
                                "procEventoNFe",
                                "procEventoCTe",
                                "retEnviNFe",
                                "retConsSitNFe",
                                "retEvento",
                                "inutNFe",
                                "procInutNFe",
                                "consSitNFe"}) {
        EXPECT_TRUE(is_message_root(message)) << message;
    }
    for (const char* document : {"nfeProc", "NFe", "CTe", "cteProc", "CTeOS", "cteOSProc", "NFSe", "CompNfse",
                                 "ConsultarLoteRpsResposta", "ConsultarNfseResposta", "GerarNfseResposta",
                                 "ListaNfse", "Nfse", "Envelope"}) {
        EXPECT_FALSE(is_message_root(document)) << document;
    }
}

// A batch that carries whole NF-e is still a request: filed as the rules file it (the first
// NF-e inside gives CNPJ and month), never a document of the report.
TEST(ReadsFacts, ABatchCarryingDocumentsIsNoDocument) {
    const FixedClock clock = make_fixed_clock();
    const std::string bytes =
        "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>1</idLote>"
        "<indSinc>1</indSinc><NFe><infNFe Id=\"NFe35240311222333000181550010000012341000012345\">"
        "<ide><mod>55</mod><serie>1</serie><nNF>1234</nNF><dhEmi>2024-03-15T10:00:00-03:00</dhEmi></ide>"
        "<emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></enviNFe>";
    const InspectedDocument document = inspect_document_bytes(bytes, "/x/lote.xml", clock);
    EXPECT_EQ(document.info, (XmlInfo{kEmit, "NFe", "2024", "03"}));
    EXPECT_FALSE(document.facts.documento);
    EXPECT_EQ(document.facts.mes_arquivado, "2024-03");
}

TEST(ReadsFacts, KeysAndDaysAreTakenOnlyWhole) {
    EXPECT_EQ(access_key_from("NFe35240311222333000181550010000012341000012345"),
              "35240311222333000181550010000012341000012345");
    EXPECT_EQ(access_key_from(" 35240311222333000181550010000012341000012345\n"),
              "35240311222333000181550010000012341000012345");
    EXPECT_EQ(access_key_from("NFe3524031122233300018155001000001234100001234"), "");  // 43 digits
    EXPECT_EQ(access_key_from("XYZ35240311222333000181550010000012341000012345"), "");
    EXPECT_EQ(issue_day_from("2024-02-29T10:00:00-03:00"), "2024-02-29");
    EXPECT_EQ(issue_day_from("2023-02-29"), "");
    EXPECT_EQ(issue_day_from("15/03/2024"), "");
}

}  // namespace
}  // namespace orvanta
