#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Reading the pending CT-e answer of the service and the confirmation answers.
namespace orvanta {

// A member the service sends as text: empty when missing or null. Throws std::runtime_error for
// any other type (an answer of the wrong shape).
std::string pending_text(const nlohmann::json& item, const char* name);

// Whether an object answer's member is the JSON value true.
bool answer_is_true(const nlohmann::json& answer, const char* name);

// The `error` member of an answer, or nullopt when it has none.
std::optional<std::string> answer_error(const nlohmann::json& answer);

// Checks the whole pending list before anything is written: throws std::runtime_error when it
// is not a list, an element is not an object, or a member of one is not a text.
void check_pending_shape(const nlohmann::json& pendentes);

}  // namespace orvanta
