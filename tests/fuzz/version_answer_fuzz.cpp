// The version answer: the verdict, the published version as the update compares it, the digest.
#include <cstddef>
#include <cstdint>

#include "answer_fuzz_input.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = orvanta::fuzz::as_text(data, size);
    // The comparison on its own, on any text, against this agent's version both ways.
    static_cast<void>(orvanta::_versao_maior(text, orvanta::AGENT_VERSION));
    static_cast<void>(orvanta::_versao_maior(orvanta::AGENT_VERSION, text));
    static_cast<void>(orvanta::is_clean_version_text(text));

    const auto answer = orvanta::fuzz::parsed_answer(text);
    if (!answer || !answer->is_object()) return 0;
    for (const char* key : {"version", "sha256", "error"}) {
        const auto it = answer->find(key);
        if (it == answer->end() || it->is_null()) continue;
        const std::string value = it->is_string() ? it->get<std::string>() : it->dump();
        if (orvanta::is_clean_version_text(value)) static_cast<void>(orvanta::_versao_maior(value, "1.2.0"));
    }
    return 0;
}
