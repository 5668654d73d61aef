// The pending CT-e answer, read as the delivery round reads it before writing anything: the
// verdict, the error text, the list's shape, each CT-e's name and decoded content.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "answer_fuzz_input.h"
#include "gfe/cte_content.h"
#include "gfe/cte_file_name.h"
#include "gfe/pending_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = orvanta::fuzz::parsed_answer(orvanta::fuzz::as_text(data, size));
    if (!answer || !answer->is_object()) return 0;
    static_cast<void>(orvanta::answer_error(*answer));
    if (!orvanta::answer_is_true(*answer, "success")) return 0;
    const auto found = answer->find("pendentes");
    if (found == answer->end() || found->is_null()) return 0;
    try {
        orvanta::check_pending_shape(*found);
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const nlohmann::json& item : *found) {
        const std::string chave = orvanta::pending_text(item, "chave_acesso");
        const std::string arquivo =
            orvanta::cte_file_name(orvanta::pending_text(item, "nome_arquivo"), chave);
        static_cast<void>(orvanta::unusable_file_name(arquivo));
        std::string why;
        static_cast<void>(orvanta::decode_cte_content(orvanta::pending_text(item, "xml_base64"), &why));
    }
    return 0;
}
