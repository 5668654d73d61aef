/*
 * Builds the data set that the service serves, from a JSON file, from a JSON value or from calls
 * that add to it. Loading goes through the same add and publish methods that other code can call,
 * except for pending entries, which it builds directly so that their extra fields are kept. XML
 * bodies are held apart from the listings of documents, while a pending entry carries its body
 * inside the listing as base64. Missing sections leave their lists empty, but an unreadable file
 * or malformed JSON throws.
 */
#include "standin_data.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvanta::standin {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Tells whether a field can serve as a key: null, "", false and 0 cannot. The string "0" can, and
// so can an array or object, even an empty one.
bool filled(const json& value) {
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value != 0;
    return true;
}

std::string key_text(const json& value) {
    // dump() would put quotes around a string, so strings are taken as they are; the number 42
    // becomes the text 42.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Text from `text_key`, or the bytes of the file named by `file_key`.
std::string inline_or_file(const json& entry, const char* text_key, const char* file_key,
                           const fs::path& base_dir) {
    // Inline text wins when both fields are present, and the file is then not opened. With
    // neither, the result is empty.
    if (entry.contains(text_key)) return entry.at(text_key).get<std::string>();
    if (entry.contains(file_key)) return read_whole(base_dir / entry.at(file_key).get<std::string>());
    return {};
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    // Hashing needs no random source; sodium_init only prepares the fastest implementation.
    if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        // High half first, so the byte 0xAF gives "af" and the 32-byte digest gives 64 characters.
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length includes the terminating NUL that libsodium writes: three input bytes need 5
    // characters here and leave 4 after the resize, and empty input leaves none.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

void StandinData::add_document(json listing, std::string xml) {
    Document doc;
    // The first filled field in this order becomes the key, so a listing with an empty chave and
    // an id of 42 gets the key "42".
    for (const char* name : {"chave", "chave_acesso", "id"}) {
        if (listing.contains(name) && filled(listing.at(name))) {
            doc.key = key_text(listing.at(name));
            break;
        }
    }
    doc.listing = std::move(listing);
    doc.xml = std::move(xml);
    documentos.push_back(std::move(doc));
}

void StandinData::generate_documents(int count, const std::vector<std::string>& cnpjs,
                                     std::size_t body_size) {
    static const char* const kTypes[] = {"NFe", "CTe", "NFSe"};
    // Checked before the loop, since the modulo below would divide by zero; it throws even when
    // count is 0.
    if (cnpjs.empty()) throw std::invalid_argument("generate_documents: no CNPJ");
    for (int i = 0; i < count; ++i) {
        // CNPJs and types rotate independently: with two CNPJs, i = 4 takes the first CNPJ and the
        // type CTe.
        const std::string& cnpj = cnpjs[static_cast<std::size_t>(i) % cnpjs.size()];
        const char* tipo = kTypes[i % 3];
        // 35 (state) + 14 digits of CNPJ (padded or cut) + the running number: 44 digits.
        std::string digits = cnpj;
        // Punctuation goes before the resize, so that the 14 places hold digits alone: "12.345"
        // becomes 12345 and then 12345000000000.
        digits.erase(std::remove_if(digits.begin(), digits.end(), [](char c) { return c < '0' || c > '9'; }),
                     digits.end());
        digits.resize(14, '0');
        std::string number = std::to_string(i + 1);
        // An int has at most 10 digits, so the subtraction stays positive. Document 1 ends in 27
        // zeros and a 1.
        std::string key = "35" + digits + std::string(28 - number.size(), '0') + number;
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<documento tipo=\"" +
                          std::string(tipo) + "\" chave=\"" + key + "\" cnpj=\"" + cnpj + "\">";
        const std::string closing = "</documento>\n";
        // Filler that differs per document, so no two bodies are alike.
        for (std::size_t n = 0; xml.size() + closing.size() < body_size; ++n) {
            // Whole items are added until the size is reached, so a body may exceed body_size by
            // less than one item; a small body_size gives none. The third item (n = 2) holds 7981
            // in document 1 and 15900 in document 2.
            xml += "<item n=\"" + std::to_string(n) + "\">" + std::to_string((i + 1) * 7919 + n * 31) +
                   "</item>";
        }
        xml += closing;
        add_document({{"chave", key}, {"cnpj_empresa", cnpj}, {"tipo_documento", tipo}}, std::move(xml));
    }
}

void StandinData::add_pending(std::string chave_acesso, std::string nome_arquivo, std::string xml) {
    json listing = {{"chave_acesso", chave_acesso}, {"xml_base64", base64_encode(xml)}};
    if (!nome_arquivo.empty()) listing["nome_arquivo"] = nome_arquivo;
    // The key is moved only here, after the listing has taken its own copy.
    gfe_pendentes.push_back({std::move(listing), std::move(chave_acesso)});
}

void StandinData::publish(std::string version, std::string executable) {
    Release r{std::move(version), std::move(executable), {}};
    // Hashes the member, because the parameter was moved from on the line above.
    r.sha256 = sha256_hex(r.executable);
    release = std::move(r);
}

StandinData StandinData::from_json(const json& root, const fs::path& base_dir) {
    StandinData data;
    for (const auto& a : root.value("accounts", json::array())) {
        data.accounts.push_back({a.at("username").get<std::string>(), a.at("password").get<std::string>()});
    }
    data.empresas = root.value("empresas", json::array());
    for (const auto& d : root.value("documentos", json::array())) {
        json listing = d;
        // The body fields are removed from the copy only; d keeps them for inline_or_file below.
        listing.erase("xml");
        listing.erase("xml_file");
        data.add_document(std::move(listing), inline_or_file(d, "xml", "xml_file", base_dir));
    }
    for (const auto& p : root.value("gfe_pendentes", json::array())) {
        json listing = p;
        listing.erase("xml");
        // An entry without xml keeps whatever xml_base64 it already carries.
        if (p.contains("xml")) listing["xml_base64"] = base64_encode(p.at("xml").get<std::string>());
        data.gfe_pendentes.push_back({std::move(listing), p.value("chave_acesso", std::string())});
    }
    if (root.contains("release") && !root.at("release").is_null()) {
        const json& r = root.at("release");
        data.publish(r.value("version", std::string()),
                     inline_or_file(r, "executable_text", "executable_file", base_dir));
        // A digest given in the data replaces the computed one, so a release can announce a hash
        // that differs from that of its bytes.
        if (r.contains("sha256")) data.release->sha256 = r.at("sha256").get<std::string>();
    }
    return data;
}

StandinData StandinData::load(const fs::path& file) {
    const json root = json::parse(read_whole(file));
    // File names inside the data are resolved against the folder of the data file, not the working
    // directory.
    return from_json(root, file.parent_path());
}

}  // namespace orvanta::standin
