/*
 * Milliseconds from a monotonic clock, which wall-clock changes don't move, and a sleep.
 */
#include "uci/util.h"

#include <ctime>

namespace orvane {

u64 time_in_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return u64(t.tv_sec) * 1000 + u64(t.tv_nsec) / 1000000;
}

void sleep_ms(u64 ms) {
  timespec t{};
  t.tv_sec = time_t(ms / 1000);
  // tv_nsec must stay below a second: 1500 ms gives 1 s and 500000000 ns.
  t.tv_nsec = long(ms % 1000) * 1000000L;
  nanosleep(&t, nullptr);
}

}  // namespace orvane
