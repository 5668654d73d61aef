#pragma once

namespace orvanta {

// The two deliverables built from this tree: the current build and the earlier one.
enum class Variant { Current, Earlier };

}  // namespace orvanta
