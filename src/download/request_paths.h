#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// The document listing asks for pages of this many documents, and at most kMaxPages of them per
// queried CNPJ.
inline constexpr int kPageSize = 500;
inline constexpr int kMaxPages = 20;
// The single listing of the earlier build asks for this many documents at once.
inline constexpr int kSingleListingLimit = 5000;

// A value from the service made safe to stand inside a request address: every byte other than
// ASCII letters, digits and "-._~" is written as %XX, so a space, "/", "?", "#", "&", "%", a
// control or a non-ASCII character cannot change which resource or which parameter is meant.
// A value that is exactly "." or ".." has its dots encoded too, since clients and servers
// resolve those as path steps. Plain CNPJ digits and document keys go out unchanged.
std::string encode_address_value(std::string_view value);

// "/api/documentos?limit=500&page={page}", followed by "&filial={cnpj}" for a CNPJ.
std::string documentos_path(int page, std::string_view cnpj);

// "/api/documentos?limit=5000".
std::string single_listing_path();

// "/api/empresas/{cnpj}/filiais".
std::string filiais_path(std::string_view cnpj);

// "/download/{key}".
std::string download_path(std::string_view key);

}  // namespace orvanta
