#include "uci/go.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "uci/text.h"

namespace orvane {

namespace {

// Has to hold each word that parse_go tests for: one left out would end a searchmoves list with a
// message and lose its effect.
constexpr const char* go_keywords[] = {"wtime",    "btime", "winc", "binc",     "movestogo",
                                       "depth",    "nodes", "mate", "movetime", "infinite",
                                       "ponder",   "searchmoves"};

// The words that take a number after them.
constexpr const char* valued_keywords[] = {"wtime", "btime", "winc",  "binc",    "movestogo",
                                           "depth", "nodes", "mate",  "movetime"};

int _listed(const char* word, const char* const* list, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::strcmp(word, list[i]) == 0) return 1;
  return 0;
}

int _is_go_keyword(const char* word) {
  return _listed(word, go_keywords, std::size(go_keywords));
}

int _is_valued_keyword(const char* word) {
  return _listed(word, valued_keywords, std::size(valued_keywords));
}

// A whole word of digits with an optional sign: "12x" is no number, nor is "-".
int _is_number(const char* word) {
  if (*word == '-' || *word == '+') ++word;
  if (*word == '\0') return 0;
  for (; *word != '\0'; ++word)
    if (*word < '0' || *word > '9') return 0;
  return 1;
}

// A count as written, negative as 0, beyond the type saturated.
u64 _read_count(const char* text) {
  if (*text == '-') return 0;
  return std::strtoull(text, nullptr, 10);
}

void _add_search_move(search_limits_t* limits, move_t move) {
  // A move named twice is stored once, so repeats cannot fill the array.
  for (int i = 0; i < limits->searchmoves_count; ++i)
    if (same_move(limits->searchmoves[i], move)) return;
  if (limits->searchmoves_count < MAX_MOVES) limits->searchmoves[limits->searchmoves_count++] = move;
}

// Stores the number after a valued keyword of the side to move; the other side's clock
// words are read as well, so that their numbers are not taken for words of their own.
void _store_value(search_limits_t* limits, const char* keyword, const char* value, int side) {
  const char* time_word = side == WHITE ? "wtime" : "btime";
  const char* inc_word = side == WHITE ? "winc" : "binc";
  if (std::strcmp(keyword, time_word) == 0) {
    limits->time_left = read_int(value);
  } else if (std::strcmp(keyword, inc_word) == 0) {
    limits->inc = read_int(value);
  } else if (std::strcmp(keyword, "movestogo") == 0) {
    limits->movestogo = read_int(value);
  } else if (std::strcmp(keyword, "depth") == 0) {
    limits->depth = read_int(value);
  } else if (std::strcmp(keyword, "nodes") == 0) {
    limits->nodes = _read_count(value);
  } else if (std::strcmp(keyword, "mate") == 0) {
    const i32 moves = read_int(value);
    limits->mate = moves > 0 ? moves : 0;
  } else if (std::strcmp(keyword, "movetime") == 0) {
    limits->movetime = read_int(value);
  }
}

}  // namespace

search_limits_t parse_go(char* text, const position_t* pos) {
  search_limits_t limits;
  bool searchmoves_given = false;
  bool reading_moves = false;

  char* at = text;
  char* word = next_word(&at);
  while (word != nullptr) {
    if (reading_moves) {
      if (const move_t move = legal_move_named(pos, word)) {
        _add_search_move(&limits, move);
        word = next_word(&at);
        continue;
      }
      reading_moves = false;
      if (!_is_go_keyword(word)) {
        std::printf("info string searchmoves: %s is not a legal move, the list ends there\n", word);
        word = next_word(&at);
        continue;
      }
    }
    if (_is_valued_keyword(word)) {
      char* value = next_word(&at);
      if (value == nullptr || _is_go_keyword(value)) {
        // A keyword standing where the number should be is read as the keyword it is.
        std::printf("info string go %s has no value, ignoring it\n", word);
        word = value;
        continue;
      }
      if (_is_number(value))
        _store_value(&limits, word, value, pos->side);
      else
        std::printf("info string go %s: %s is not a number, ignoring it\n", word, value);
    } else if (std::strcmp(word, "infinite") == 0) {
      limits.infinite = 1;
    } else if (std::strcmp(word, "ponder") == 0) {
      limits.ponder = 1;
    } else if (std::strcmp(word, "searchmoves") == 0) {
      searchmoves_given = reading_moves = true;
    }
    word = next_word(&at);
  }
  if (searchmoves_given && limits.searchmoves_count == 0)
    std::printf("info string searchmoves names no legal move, searching every move\n");
  return limits;
}

}  // namespace orvane
