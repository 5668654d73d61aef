/*
 * Builds one synthetic NF-e, wrapped with its authorisation record, as a single XML string held in
 * memory. All the variation comes from one Mersenne Twister seeded by the caller and passed by
 * reference to the small helpers, so each draw moves the sequence on for every later field. The
 * issuer, date and access key are settled first because several sections further down repeat them.
 * The rest is appended strictly in document order, with elements opened in one append and closed
 * in another. Nothing is kept between calls.
 */
#include "nfe_generator.h"

#include <cstdio>
#include <random>
#include <string>

namespace orvanta::bench {
namespace {

// Takes raw generator output modulo 10 instead of a standard distribution, whose results may
// differ between library implementations. The result is text, so leading zeros survive and the
// length is exactly the count; zero gives an empty string.
std::string digits(std::mt19937& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + rng() % 10));
    return s;
}

// A CNPJ with correct check digits, so the documents look like real ones to every reader.
std::string cnpj(std::mt19937& rng) {
    // Eight random digits plus the fixed 0001 make the 12-digit base; the two checks bring it to
    // 14.
    std::string s = digits(rng, 8) + "0001";
    // Appends one modulo-11 digit to the string it reads. For the base 112223330001 the first
    // weighted sum is 102, remainder 3, digit 8; the second sum, which includes that 8, is 120,
    // remainder 10, digit 1, giving 11222333000181.
    auto check = [&s](const int* weights, int n) {
        int sum = 0;
        for (int i = 0; i < n; ++i) sum += (s[static_cast<std::size_t>(i)] - '0') * weights[i];
        // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both map to 0.
        const int r = sum % 11;
        s.push_back(static_cast<char>('0' + (r < 2 ? 0 : 11 - r)));
    };
    static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    // The order matters: the second call reads 13 digits, the last being the one this call
    // appends.
    check(w1, 12);
    check(w2, 13);
    return s;
}

std::string base64ish(std::mt19937& rng, int count) {
    // The array also holds a terminating null at index 64, which the modulo never reaches.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(kAlphabet[rng() % 64]);
    return s;
}

// The format must consume exactly one double. The decimal separator follows the C locale, so the
// amounts have a point only while the numeric locale uses one.
std::string fmt(const char* format, double value) {
    char buffer[512];  // room for any double in any of the formats used here
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// The same seed gives the same text within one build. Adding, removing or moving a draw changes
// the fields drawn after it, and so the documents that existing seeds stand for.
std::string make_nfe(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::string emit = cnpj(rng);
    const std::string dest = cnpj(rng);
    const int month = static_cast<int>(rng() % 12) + 1;
    // Stopping at 28 keeps the date valid in every month.
    const int day = static_cast<int>(rng() % 28) + 1;
    const int hour = static_cast<int>(rng() % 24);
    const int minute = static_cast<int>(rng() % 60);
    const int second = static_cast<int>(rng() % 60);
    char date[80];
    std::snprintf(date, sizeof date, "2024-%02d-%02dT%02d:%02d:%02d-03:00", month, day, hour, minute, second);
    // The key is 44 characters: 2 + 2 (year) + 2 (month) + 14 (issuer) + 5 + 9 + 1 + 9. The
    // offsets into the date rely on its fixed layout: 2024-03-15 yields 24 and 03.
    const std::string key = "35" + std::string(date + 2, 2) + std::string(date + 5, 2) + emit + "55001" +
                            digits(rng, 9) + "1" + digits(rng, 9);

    std::string x;
    x.reserve(6000);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    x += "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe>";
    // The signature's reference and the protocol's chNFe repeat this key, so all three must change
    // together.
    x += "<infNFe Id=\"NFe" + key + "\" versao=\"4.00\">";
    // Position 43 is the key's last character, so cDV agrees with the key by being copied from it.
    x += "<ide><cUF>35</cUF><cNF>" + digits(rng, 8) +
         "</cNF><natOp>VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS</natOp><mod>55</mod>"
         "<serie>1</serie><nNF>" +
         std::to_string(rng() % 999999 + 1) + "</nNF><dhEmi>" + date + "</dhEmi><dhSaiEnt>" + date +
         "</dhSaiEnt><tpNF>1</tpNF><idDest>1</idDest>"
         "<cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>" +
         key.substr(43) +
         "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres>"
         "<procEmi>0</procEmi><verProc>ERP 5.2.1</verProc></ide>";
    x += "<emit><CNPJ>" + emit +
         "</CNPJ><xNome>COMERCIO DE FERRAGENS E ACESSORIOS LTDA</xNome>"
         "<xFant>FERRAGENS</xFant><enderEmit><xLgr>RUA DAS INDUSTRIAS</xLgr><nro>" +
         std::to_string(rng() % 3000) +
         "</nro><xBairro>DISTRITO INDUSTRIAL</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun>"
         "<UF>SP</UF><CEP>0" +
         digits(rng, 7) +
         "</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>"
         "<fone>11" +
         digits(rng, 8) + "</fone></enderEmit><IE>" + digits(rng, 12) + "</IE><CRT>3</CRT></emit>";
    x += "<dest><CNPJ>" + dest +
         "</CNPJ><xNome>CONSTRUTORA HORIZONTE SA</xNome><enderDest>"
         "<xLgr>AVENIDA BRASIL</xLgr><nro>" +
         std::to_string(rng() % 3000) +
         "</nro><xBairro>CENTRO</xBairro><cMun>3304557</cMun><xMun>RIO DE JANEIRO</xMun><UF>RJ</UF>"
         "<CEP>2" +
         digits(rng, 7) +
         "</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderDest>"
         "<indIEDest>1</indIEDest><IE>" +
         digits(rng, 8) + "</IE></dest>";
    const int items = 1;
    double total = 0;
    for (int i = 1; i <= items; ++i) {
        const double qty = static_cast<double>(rng() % 50 + 1);
        // Unit prices run from 1.00 to 100.99. A draw of 1150 gives 12.50; with quantity 3 the
        // line is 37.50 and its ICMS 6.75.
        const double unit = static_cast<double>(rng() % 10000) / 100.0 + 1.0;
        const double value = qty * unit;
        total += value;
        x += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>" + digits(rng, 6) + "</cProd><cEAN>789" +
             digits(rng, 10) +
             "</cEAN><xProd>PARAFUSO SEXTAVADO ACO INOX M8 X 40MM</xProd><NCM>73181500</NCM>"
             "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>" +
             fmt("%.4f", qty) + "</qCom><vUnCom>" + fmt("%.10f", unit) + "</vUnCom><vProd>" +
             fmt("%.2f", value) + "</vProd><cEANTrib>789" + digits(rng, 10) +
             "</cEANTrib><uTrib>UN</uTrib><qTrib>" + fmt("%.4f", qty) + "</qTrib><vUnTrib>" +
             fmt("%.10f", unit) +
             "</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
             "<modBC>3</modBC><vBC>" +
             fmt("%.2f", value) + "</vBC><pICMS>18.00</pICMS><vICMS>" + fmt("%.2f", value * 0.18) +
             "</vICMS></ICMS00></ICMS><PIS><PISAliq><CST>01</CST><vBC>" + fmt("%.2f", value) +
             "</vBC><pPIS>1.65</pPIS><vPIS>" + fmt("%.2f", value * 0.0165) +
             "</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>" + fmt("%.2f", value) +
             "</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>" + fmt("%.2f", value * 0.076) +
             "</vCOFINS></COFINSAliq></COFINS></imposto></det>";
    }
    // Taxes here are taken from the unrounded total, not by adding the printed line amounts. With
    // one item the two agree; with more, rounding could separate them by cents.
    x += "<total><ICMSTot><vBC>" + fmt("%.2f", total) + "</vBC><vICMS>" + fmt("%.2f", total * 0.18) +
         "</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST>"
         "<vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>" +
         fmt("%.2f", total) +
         "</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
         "<vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>" +
         fmt("%.2f", total * 0.0165) + "</vPIS><vCOFINS>" + fmt("%.2f", total * 0.076) +
         "</vCOFINS><vOutro>0.00</vOutro><vNF>" + fmt("%.2f", total) + "</vNF></ICMSTot></total>";
    x += "<transp><modFrete>0</modFrete><vol><qVol>" + std::to_string(rng() % 20 + 1) +
         "</qVol><esp>CAIXA</esp></vol></transp><pag><detPag><tPag>15</tPag><vPag>" + fmt("%.2f", total) +
         "</vPag></detPag></pag>";
    x += "<infAdic><infCpl>PEDIDO " + digits(rng, 6) +
         " - DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL NAO GERA DIREITO A "
         "CREDITO FISCAL DE IPI</infCpl></infAdic></infNFe>";
    // Digest, signature and certificate are random characters of fixed length, not computed from
    // the document, so it suits timing a reader but would not pass signature verification.
    x += "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
         "<Reference URI=\"#NFe" +
         key +
         "\"><Transforms>"
         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
         "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue>" +
         base64ish(rng, 28) + "</DigestValue></Reference></SignedInfo><SignatureValue>" +
         base64ish(rng, 344) + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
         base64ish(rng, 1400) + "</X509Certificate></X509Data></KeyInfo></Signature></NFe>";
    // The protocol follows the closed NFe element as its sibling, and the last append closes the
    // root opened at the start.
    x += "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
         "<chNFe>" +
         key + "</chNFe><dhRecbto>" + date + "</dhRecbto><nProt>1352" + digits(rng, 11) + "</nProt><digVal>" +
         base64ish(rng, 28) +
         "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>"
         "</nfeProc>";
    return x;
}

}  // namespace orvanta::bench
