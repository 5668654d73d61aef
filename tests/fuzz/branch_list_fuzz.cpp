// The company and branch list answers: the `data` list, each entry's CNPJ and name, and the
// folder names made of them.
#include <cstddef>
#include <cstdint>

#include "answer_fuzz_input.h"
#include "download/folder_names.h"
#include "download/service_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = orvanta::fuzz::parsed_answer(orvanta::fuzz::as_text(data, size));
    if (!answer) return 0;
    try {
        for (const nlohmann::json& entry : orvanta::data_list(*answer)) {
            if (!entry.is_object()) continue;
            // An UnexpectedAnswer is caught here per entry, so the names below are still tried
            // after a bad CNPJ. When the first read throws, the second is skipped for that entry.
            try {
                static_cast<void>(orvanta::cnpj_field(entry, "cnpj"));
                static_cast<void>(orvanta::cnpj_field(entry, "cnpj_empresa"));
            } catch (const orvanta::UnexpectedAnswer&) {
            }
            for (const char* name : {"razao_social", "nome", "nome_fantasia"}) {
                const auto it = entry.find(name);
                // Outside the inner try: an UnexpectedAnswer from here would end the loop, leaving
                // later entries unread. An exception of a type not caught below escapes and counts
                // as a crash.
                if (it != entry.end())
                    static_cast<void>(orvanta::sanitizar_nome_pasta(orvanta::answer_text(*it)));
            }
        }
    } catch (const orvanta::NotAnObject&) {
    } catch (const orvanta::UnexpectedAnswer&) {
    }
    return 0;
}
