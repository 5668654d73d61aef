#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The last path component of a name: the text after its last slash, backslash or colon, so a
// name such as "..\..\x.xml", "a/b/x.xml" or "C:x.xml" keeps only "x.xml".
std::string last_path_component(std::string_view name);

// The name a pending CT-e is written under, directly in the GFE folder: the last component of
// `nome_arquivo`, or of "{chave}.xml" when the name is empty or nothing remains of it.
std::string cte_file_name(std::string_view nome_arquivo, std::string_view chave);

// The name a CT-e is written under when `arquivo` is already taken by another document: its
// access key before the name, so the ERP still sees the service's name and the ".xml" ending.
// `attempt` 1 gives "{chave}_{arquivo}", later attempts "{chave}_{attempt}_{arquivo}". Reduced to
// its last path component like any other name.
std::string distinct_cte_file_name(std::string_view arquivo, std::string_view chave, int attempt);

// Why a reduced name cannot be written as a file of the folder, or nullopt when it can. Names
// that are only dots or spaces ("." and ".." among them) name the folder or its parent, and
// Windows device names (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with or without an
// extension, in any case) open the device instead of a file; control characters are refused
// by Windows and would cut the name short elsewhere.
std::optional<std::string> unusable_file_name(std::string_view name);

}  // namespace orvanta
