#include "platform/console_output.h"

namespace orvanta {

void attach_parent_console() {}

}  // namespace orvanta
