// The upload's answer, success and error statuses alike, as the scan judges it.
#include <cstddef>
#include <cstdint>

#include "answer_fuzz_input.h"
#include "upload/upload_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = orvanta::fuzz::as_text(data, size);
    try {
        const orvanta::UploadVerdict verdict =
            orvanta::judge_success_answer(body, "n.xml", "11222333000181", "NFe");
        static_cast<void>(verdict);
    } catch (const orvanta::ReplyFormatError&) {
        // The scan's "Erro de rede/leitura" line.
    }
    static_cast<void>(orvanta::api_failure_line(500, body, "n.xml"));
    return 0;
}
