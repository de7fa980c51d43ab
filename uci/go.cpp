#include "uci/go.h"

#include <cstring>

#include "uci/text.h"

namespace orvane {

search_limits_t parse_go(char* text, int side) {
  search_limits_t limits;
  const char* time_word = side == WHITE ? "wtime" : "btime";
  const char* inc_word = side == WHITE ? "winc" : "binc";

  char* at = text;
  while (*at == ' ') ++at;
  // "ponder" and "infinite" count only as the first word; once one of them stands there,
  // every later word that is not a clock or depth word only repeats it.
  const bool ponder_first = starts_with(at, "ponder");
  const bool infinite_first = !ponder_first && starts_with(at, "infinite");

  while (char* word = next_word(&at)) {
    if (std::strcmp(word, time_word) == 0) {
      limits.time_left = read_int(next_word(&at));
    } else if (std::strcmp(word, inc_word) == 0) {
      limits.inc = read_int(next_word(&at));
    } else if (std::strcmp(word, "movestogo") == 0) {
      limits.movestogo = read_int(next_word(&at));
    } else if (std::strcmp(word, "depth") == 0) {
      limits.depth = read_int(next_word(&at));
    } else if (ponder_first) {
      limits.ponder = 1;
    } else if (infinite_first) {
      limits.infinite = 1;
    } else if (std::strcmp(word, "movetime") == 0) {
      limits.movetime = read_int(next_word(&at));
    }
  }
  return limits;
}

}  // namespace orvane
