/*
 * Turns the words of a go command into search limits in one pass from left to right, where a
 * keyword with a value takes the next word itself. A searchmoves list is a mode of that loop:
 * words are taken as moves until one is not, and a keyword that ends the list is handled in the
 * same turn. A repeated value overwrites the earlier one.
 */
#include "uci/go.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "uci/text.h"

namespace orvane {

namespace {

// Has to hold each word that parse_go tests for: one left out would end a searchmoves list with a
// message and lose its effect.
constexpr const char* go_keywords[] = {"wtime",    "btime", "winc", "binc",     "movestogo",
                                       "depth",    "nodes", "mate", "movetime", "infinite",
                                       "ponder",   "searchmoves"};

int _is_go_keyword(const char* word) {
  for (const char* keyword : go_keywords)
    if (std::strcmp(word, keyword) == 0) return 1;
  return 0;
}

// A count as written, negative or unreadable as 0, beyond the type saturated.
u64 _read_count(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  // strtoull accepts a sign and would turn -1 into the largest u64.
  if (*text == '-') return 0;
  return std::strtoull(text, nullptr, 10);
}

void _add_search_move(search_limits_t* limits, move_t move) {
  // A move named twice is stored once, so repeats cannot fill the array.
  for (int i = 0; i < limits->searchmoves_count; ++i)
    if (same_move(limits->searchmoves[i], move)) return;
  if (limits->searchmoves_count < MAX_MOVES) limits->searchmoves[limits->searchmoves_count++] = move;
}

}  // namespace

search_limits_t parse_go(char* text, const position_t* pos) {
  search_limits_t limits;
  const int side = pos->side;
  // The opponent's clock word has no branch of its own, and its number is then read as one more
  // word that names nothing.
  const char* time_word = side == WHITE ? "wtime" : "btime";
  const char* inc_word = side == WHITE ? "winc" : "binc";

  char* at = text;
  while (*at == ' ') ++at;
  // "ponder" and "infinite" count only as the first word; once one of them stands there,
  // every later word that is not a clock or depth word only repeats it.
  const bool ponder_first = starts_with(at, "ponder");
  const bool infinite_first = !ponder_first && starts_with(at, "infinite");
  bool searchmoves_given = false;
  bool reading_moves = false;

  while (char* word = next_word(&at)) {
    if (reading_moves) {
      if (const move_t move = legal_move_named(pos, word)) {
        _add_search_move(&limits, move);
        continue;
      }
      // In "searchmoves e2e4 depth 8" the word depth ends the list and goes on to the tests below,
      // so its value is still read.
      reading_moves = false;
      if (!_is_go_keyword(word)) {
        std::printf("info string searchmoves: %s is not a legal move, the list ends there\n", word);
        continue;
      }
    }
    if (std::strcmp(word, time_word) == 0) {
      limits.time_left = read_int(next_word(&at));
    } else if (std::strcmp(word, inc_word) == 0) {
      limits.inc = read_int(next_word(&at));
    } else if (std::strcmp(word, "movestogo") == 0) {
      limits.movestogo = read_int(next_word(&at));
    } else if (std::strcmp(word, "depth") == 0) {
      limits.depth = read_int(next_word(&at));
    } else if (std::strcmp(word, "nodes") == 0) {
      limits.nodes = _read_count(next_word(&at));
    } else if (std::strcmp(word, "mate") == 0) {
      const i32 moves = read_int(next_word(&at));
      limits.mate = moves > 0 ? moves : 0;
    } else if (std::strcmp(word, "searchmoves") == 0) {
      searchmoves_given = reading_moves = true;
    } else if (ponder_first) {
      limits.ponder = 1;
    } else if (infinite_first) {
      limits.infinite = 1;
    } else if (std::strcmp(word, "movetime") == 0) {
      // Reached only without ponder or infinite in front: in "infinite movetime 500" both later
      // words merely set infinite again.
      limits.movetime = read_int(next_word(&at));
    }
  }
  if (searchmoves_given && limits.searchmoves_count == 0)
    std::printf("info string searchmoves names no legal move, searching every move\n");
  return limits;
}

}  // namespace orvane
