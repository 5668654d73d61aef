#include "support/fixed_time.h"

#include <ctime>

namespace orvanta::testing {

FixedClock make_fixed_clock(int year, int month, int day, int hour, int minute, int second) {
    std::tm local = make_local_tm(year, month, day, hour, minute, second);
    std::tm copy = local;
    // The instant only matters for millisecond stamps; derive it from the local fields.
    auto instant = std::chrono::system_clock::from_time_t(std::mktime(&copy));
    return FixedClock(instant, local);
}

}  // namespace orvanta::testing
