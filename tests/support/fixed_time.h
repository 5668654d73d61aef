#pragma once

#include "core/clock.h"

namespace orvanta::testing {

// 15/12/2026 10:20:30 local time unless a test moves it.
FixedClock make_fixed_clock(int year = 2026, int month = 12, int day = 15, int hour = 10, int minute = 20,
                            int second = 30);

}  // namespace orvanta::testing
