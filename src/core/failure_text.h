#pragma once

#include <exception>
#include <string>

namespace orvanta {

// The text of a failure that left an operation, for its "Erro critico" line: what() of a
// standard exception, a fixed Portuguese text for anything else.
std::string failure_text(const std::exception_ptr& failure);

}  // namespace orvanta
