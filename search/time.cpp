// Time allocation. A search has a hard limit, which the driver enforces on its clock, and
// soft limits, which the main worker checks between iterations: starting an iteration it
// cannot finish wastes the time, so the main worker stops early, and stops earlier still
// while its best move is stable (instability low).
#include "search/time.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/bitboard.h"
#include "search/records.h"
#include "uci/uci.h"

namespace orvane {

namespace {

// Moves the remaining time is spread over when "movestogo" does not say.
constexpr int DEFAULT_MOVES_TO_GO = 25;
// Kept back from the clock against the interface's and the system's own delays.
constexpr int SHORT_CLOCK = 19999;        // up to here the reserve grows with the clock
constexpr int RESERVE_FRACTION = 20;      // reserve = time_left / RESERVE_FRACTION + RESERVE_BASE
constexpr int RESERVE_BASE = 150;
constexpr int RESERVE_LONG_CLOCK = 1150;  // the reserve once the clock exceeds SHORT_CLOCK
constexpr int MOVETIME_MARGIN = 150;      // taken off a fixed move time for the same reason
// The hard limit may spend up to a third of the clock on one move (fewer moves to go: more).
constexpr int HARD_LIMIT_MOVES = 3;
// Soft limit factors run from SOFT_LOW at instability 0 to SOFT_LOW + SOFT_SPAN at 9.
constexpr double SOFT_LOW = 0.5;
constexpr double SOFT_SPAN = 0.7;
// With pondering the opponent's time is ours too, so each move may take more.
constexpr double PONDER_FACTOR = 1.25;
// More pieces than this on a side's first two ranks means the opening: moves there are
// rarely critical and the time is better kept for later.
constexpr int OPENING_PIECES = 10;

constexpr u64 WHITE_HOME_RANKS = 0xffff000000000000ULL;  // ranks 1 and 2
constexpr u64 BLACK_HOME_RANKS = 0x000000000000ffffULL;  // ranks 7 and 8

// Decimal value as the usual integer conversion reads it, saturated to the i32 range.
i32 _read_int(const char* word) {
  if (word == nullptr) return 0;
  long v = std::strtol(word, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return i32(v);
}

// The next word of a text split in place at single blanks, or nullptr at the end.
char* _next_word(char** at) {
  if (*at == nullptr) return nullptr;
  char* word = *at;
  char* blank = std::strchr(word, ' ');
  if (blank != nullptr) {
    *blank = '\0';
    *at = blank + 1;
  } else {
    *at = nullptr;
  }
  return word;
}

void _read_parameters(char* text, int side) {
  search_status_t& s = search_status;
  constexpr auto relaxed = std::memory_order_relaxed;
  text[std::strcspn(text, "\r\n")] = '\0';

  const char* time_word = side == WHITE ? "wtime" : "btime";
  const char* inc_word = side == WHITE ? "winc" : "binc";
  // "ponder" and "infinite" count only as the first word; once one of them stands there,
  // every later word that is not a clock or depth word only repeats it.
  const bool ponder_first = starts_with(text, "ponder");
  const bool infinite_first = !ponder_first && starts_with(text, "infinite");

  char* at = text;
  while (char* word = _next_word(&at)) {
    if (std::strcmp(word, time_word) == 0) {
      s.time_left = _read_int(_next_word(&at));
    } else if (std::strcmp(word, inc_word) == 0) {
      s.inc = _read_int(_next_word(&at));
    } else if (std::strcmp(word, "movestogo") == 0) {
      s.movestogo = _read_int(_next_word(&at));
    } else if (std::strcmp(word, "depth") == 0) {
      s.go_depth = _read_int(_next_word(&at));
    } else if (ponder_first) {
      s.pondering.store(1, relaxed);
    } else if (infinite_first) {
      s.infinite.store(1, relaxed);
    } else if (std::strcmp(word, "movetime") == 0) {
      s.movetime = _read_int(_next_word(&at));
    }
  }
}

// True in the opening, while either side still has most of its pieces at home.
bool _opening(const position_t* pos) {
  return _popcnt(pos->occ[WHITE] & WHITE_HOME_RANKS) > OPENING_PIECES ||
         _popcnt(pos->occ[BLACK] & BLACK_HOME_RANKS) > OPENING_PIECES;
}

void _set_clock_limits(const position_t* pos) {
  search_status_t& s = search_status;
  const i64 moves_to_go = s.movestogo >= 1 && s.movestogo <= DEFAULT_MOVES_TO_GO
                              ? s.movestogo
                              : DEFAULT_MOVES_TO_GO;
  const i64 time_left = s.time_left;
  const i64 reserve =
      time_left <= SHORT_CLOCK ? time_left / RESERVE_FRACTION + RESERVE_BASE : RESERVE_LONG_CLOCK;
  const i64 avail = time_left - reserve >= 1 ? time_left - reserve : 1;

  i64 base = avail / moves_to_go + s.inc;
  if (_opening(pos)) base /= 2;

  const double ponder_factor = search_settings.ponder ? PONDER_FACTOR : 1.0;
  for (int i = 0; i < SOFT_TIME_LEVELS; ++i) {
    const double factor = (SOFT_LOW + SOFT_SPAN * i / (SOFT_TIME_LEVELS - 1)) * ponder_factor;
    double x = double(base) * factor;
    if (x >= double(avail)) x = double(avail);
    // A negative increment could drive the limit below zero: it then means "at once".
    s.soft_time[i] = x > 0 ? u64(x) : 0;
  }

  const i64 hard_moves = moves_to_go < HARD_LIMIT_MOVES ? moves_to_go : HARD_LIMIT_MOVES;
  const i64 hard = avail / hard_moves + s.inc;
  const i64 max_time = hard < avail ? hard : avail;
  s.max_time = max_time > 0 ? u64(max_time) : 0;
}

}  // namespace

void parse_go_cmd(char* text) {
  clear_search_status();
  const position_t* pos = search_settings.root_data->pos;
  _read_parameters(text, pos->side);

  search_status_t& s = search_status;
  s.max_time = NO_TIME_LIMIT;
  s.max_depth = MAX_SEARCH_DEPTH;
  if (s.infinite.load(std::memory_order_relaxed)) return;
  if (s.go_depth >= 1) {
    s.max_depth = s.go_depth < MAX_SEARCH_DEPTH ? s.go_depth : MAX_SEARCH_DEPTH;
    return;
  }
  if (s.movetime >= 1) {
    const i64 t = i64{s.movetime} - MOVETIME_MARGIN;
    s.max_time = t >= 1 ? u64(t) : 1;
    return;
  }
  _set_clock_limits(pos);
}

void set_ponder(const char* text) {
  search_settings.ponder = starts_with(text, "true");
  std::printf("ponder=%d\n", search_settings.ponder);
}

}  // namespace orvane
