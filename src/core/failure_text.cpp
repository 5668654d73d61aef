/*
 * Rethrows a stored exception to learn its type and text; `failure` must be non-null.
 */
#include "core/failure_text.h"

namespace orvanta {

std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "falha desconhecida";
    }
}

}  // namespace orvanta
