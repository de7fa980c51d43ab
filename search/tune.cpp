/*
 * Looks up a search number's row by option name and reads or sets its value, held in a writable
 * table in tuning builds and constant otherwise.
 */
#include "search/tune.h"

#include <algorithm>
#include <cctype>

#include "search/search.h"

namespace orvane {

#if ORVANE_TUNE
#define ORVANE_TUNABLE_VALUE(id, name, value, ...) value,
int tuned_values[TUNABLE_COUNT] = {ORVANE_TUNABLES(ORVANE_TUNABLE_VALUE)};
#undef ORVANE_TUNABLE_VALUE
#endif

namespace {

bool _same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // True only if both ended together: "Lmr" does not match "LmrBase".
  return *a == *b;
}

}  // namespace

const tunable_t* find_tunable(const char* name) {
  for (const tunable_t& row : tunables)
    if (_same_name(row.name, name)) return &row;
  return nullptr;
}

int tunable_value(const tunable_t& row) {
#if ORVANE_TUNE
  // The index comes from the row's address, so row must be an element of tunables, not a copy.
  return tuned_values[&row - tunables];
#else
  return row.value;
#endif
}

int set_tunable(const tunable_t& row, int value) {
#if ORVANE_TUNE
  // RazorDepth set to 9 is stored as 6.
  tuned_values[&row - tunables] = std::clamp(value, row.min, row.max);
  init_lmr();
#else
  (void)value;
#endif
  return tunable_value(row);
}

}  // namespace orvane
