// The millisecond clock and sleep.
#pragma once

#include "board/types.h"

namespace orvane {

u64 time_in_ms();
void sleep_ms(u64 ms);

}  // namespace orvane
