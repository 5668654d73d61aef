#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvanta {

// What the service's refusal says: "erro" when it counts, else "error" when it counts, else
// "erro desconhecido". A value counts unless it is null, false, zero or empty; a value that is
// not text is written as its JSON text.
std::string refusal_message(const nlohmann::json& answer);

// The verdict on a body that came with a success status.
struct UploadVerdict {
    bool accepted = false;
    std::string line;  // the log line to write
};

// Judges a success answer: an object with "mensagem" (whatever its value) is accepted; any
// other JSON value is a refusal. Throws ReplyFormatError when the body is not UTF-8 or not
// JSON, which the caller logs as a network/read failure.
UploadVerdict judge_success_answer(std::string_view body, std::string_view arquivo, std::string_view cnpj,
                                   std::string_view tipo);

// The log line for an answer with an error status: with the refusal message when the body is a
// JSON object, without any detail otherwise.
std::string api_failure_line(long status, std::string_view body, std::string_view arquivo);

}  // namespace orvanta
