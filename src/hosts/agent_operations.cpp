/*
 * Translates a parsed --once operation into the runtime's own enum, case by case.
 */
#include "hosts/agent_operations.h"

namespace orvanta {

Operation runtime_operation(OnceOperation operation) {
    switch (operation) {
        case OnceOperation::Upload:
            return Operation::Upload;
        case OnceOperation::Download:
            return Operation::Download;
        case OnceOperation::Gfe:
            return Operation::GfeDelivery;
        case OnceOperation::Update:
            return Operation::UpdateCheck;
    }
    // Reached only by a value that matches no enumerator, since each case returns.
    return Operation::Upload;
}

}  // namespace orvanta
