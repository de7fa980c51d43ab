// Time policy. A search has a hard limit, which the driver enforces on its clock, and
// soft limits, which the main worker checks between iterations: starting an iteration it
// cannot finish wastes the time, so the main worker stops early, and stops earlier still
// while its best move is stable (instability low). Both wait for a minimum depth, but only
// until the cut-off time: past it the search stops at whatever depth it has reached.
//
// The Move Overhead is the lag of one move, which the interface's clock counts and the
// engine's does not. It comes off the clock once for every move the time is spread over, and
// no limit goes beyond what is left then. The reserve is never spent on purpose: the moves
// still to play cost the engine's own time and the lag whatever they search, so once the
// clock is down to the reserve the search may take only what lies above it, and the
// minimum depth gives way.
#include "search/time.h"

#include <algorithm>
#include <atomic>

#include "board/bitboard.h"
#include "search/records.h"
#include "search/tune.h"
#include "uci/util.h"

namespace orvane {

namespace {

// Moves the remaining time is spread over when "movestogo" does not say: DEFAULT_MOVES_TO_GO,
// a row of search/tune.h as are the other factors a tuner may move.
// Kept back from the clock for the moves after this one. RESERVE_BASE pays for the engine's
// own time (threads, position, reply) over the many quick moves that end a sudden-death game.
constexpr int SHORT_CLOCK = 19999;        // up to here the reserve grows with the clock
constexpr int RESERVE_FRACTION = 20;      // reserve = clock / RESERVE_FRACTION + RESERVE_BASE
constexpr int RESERVE_BASE = 150;
constexpr int RESERVE_LONG_CLOCK = 1150;  // the reserve once the clock exceeds SHORT_CLOCK
// The least a fixed move time leaves the search, however large the overhead.
constexpr int MIN_MOVE_TIME = 1;
// The hard limit may spend the clock over HARD_LIMIT_MOVES moves on one (fewer moves to go:
// more). Soft limit factors run from SOFT_TIME_LOW at instability 0 to SOFT_TIME_LOW +
// SOFT_TIME_SPAN at the most unstable, in hundredths. With pondering the opponent's time is
// ours too, so each move may take PONDER_FACTOR hundredths of it.
// More pieces than this on a side's first two ranks means the opening: moves there are
// rarely critical and the time is better kept for later.
constexpr int OPENING_PIECES = 10;

// Neither limit stops a search before this iteration has completed, a shallower move being
// too often a blunder, unless the clock cannot afford it (cutoff_time).
constexpr int MIN_STOP_DEPTH = 4;
// A score drop extends the soft limit by its size over SCORE_DROP_UNIT, at most by
// MAX_DROP_FACTOR hundredths: a falling score means the search is finding trouble and needs
// time.
// The driver checks the hard limit at least this often.
constexpr u64 CLOCK_POLL_MS = 2;
// The main worker reads the clock itself every this many nodes of the main search, a small
// fraction of a millisecond.
constexpr u64 CLOCK_CHECK_NODES = 128;
// Under a node limit a worker sums the workers' node counts after this many of its own.
constexpr u64 NODE_POLL = 1024;

constexpr auto relaxed = std::memory_order_relaxed;

// The main worker's clock checks, for the searches the driver runs. Set before the workers
// start and cleared after they are joined, so the workers read it without a lock.
int clock_watched = 0;

constexpr u64 WHITE_HOME_RANKS = 0xffff000000000000ULL;  // ranks 1 and 2
constexpr u64 BLACK_HOME_RANKS = 0x000000000000ffffULL;  // ranks 7 and 8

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
  // The clock less the lag of this move and of the others it must last for.
  const i64 clock = i64{s.time_left} - moves_to_go * search_settings.move_overhead;
  const i64 reserve =
      clock <= SHORT_CLOCK ? clock / RESERVE_FRACTION + RESERVE_BASE : RESERVE_LONG_CLOCK;
  const i64 avail = clock - reserve >= 1 ? clock - reserve : 1;

  i64 base = avail / moves_to_go + s.inc;
  if (_opening(pos)) base /= 2;

  const double ponder_factor = search_settings.ponder ? PONDER_FACTOR / 100.0 : 1.0;
  const double soft_low = SOFT_TIME_LOW / 100.0, soft_span = SOFT_TIME_SPAN / 100.0;
  for (int i = 0; i < SOFT_TIME_LEVELS; ++i) {
    const double factor = (soft_low + soft_span * i / (SOFT_TIME_LEVELS - 1)) * ponder_factor;
    double x = double(base) * factor;
    if (x >= double(avail)) x = double(avail);
    // A negative increment could drive the limit below zero: it then means "at once".
    s.soft_time[i] = x > 0 ? u64(x) : 0;
  }

  const i64 hard_moves = moves_to_go < HARD_LIMIT_MOVES ? moves_to_go : HARD_LIMIT_MOVES;
  const i64 hard = avail / hard_moves + s.inc;
  const i64 max_time = hard < avail ? hard : avail;
  s.max_time = max_time > 0 ? u64(max_time) : 0;

  // The minimum depth may use what lies above the reserve, never the reserve itself. A "go"
  // without any clock of ours keeps it whole: there is nothing to run out of.
  const bool no_clock = s.time_left == 0 && s.inc == 0;
  s.cutoff_time = no_clock ? NO_TIME_LIMIT : u64(avail);
}

i32 _read(i32& field) { return std::atomic_ref<i32>(field).load(relaxed); }

u64 _elapsed_ms() { return time_in_ms() - search_status.start_time; }

// Soft limit after an iteration: by the instability of the best move, stretched when
// the score has dropped since the last iteration.
u64 _soft_limit(int previous, int score) {
  u64 t = search_status.soft_time[_read(search_status.instability)];
  if (previous > score) {
    const double factor =
        std::min(1.0 + (previous - score) / double(SCORE_DROP_UNIT), MAX_DROP_FACTOR / 100.0);
    t = u64(double(t) * factor);
  }
  return t;
}

// Whether a limit reached after elapsed ms may stop the search: only once the minimum depth
// is done, or when the clock can no longer wait for it.
bool _limit_may_stop(int depth, u64 elapsed) {
  return depth >= MIN_STOP_DEPTH || elapsed >= search_status.cutoff_time;
}

}  // namespace

void set_search_limits(const search_limits_t& limits) {
  clear_search_status();
  search_status_t& s = search_status;
  s.time_left = limits.time_left;
  s.inc = limits.inc;
  s.movestogo = limits.movestogo;
  s.go_depth = limits.depth;
  s.movetime = limits.movetime;
  s.infinite.store(limits.infinite, relaxed);
  s.pondering.store(limits.ponder, relaxed);
  s.max_nodes = limits.nodes;
  s.soft_nodes = limits.soft_nodes;
  s.mate_moves = limits.mate;
  s.searchmoves_count = std::clamp(limits.searchmoves_count, 0, MAX_MOVES);
  std::copy(limits.searchmoves, limits.searchmoves + s.searchmoves_count, s.searchmoves);

  s.max_time = NO_TIME_LIMIT;
  s.cutoff_time = NO_TIME_LIMIT;
  s.max_depth = MAX_SEARCH_DEPTH;
  if (limits.infinite) return;
  // A depth caps the search; a clock or a move time given beside it still counts, and
  // whichever is reached first ends the search (a GUI may add a depth to a timed game).
  if (s.go_depth >= 1) s.max_depth = s.go_depth < MAX_SEARCH_DEPTH ? s.go_depth : MAX_SEARCH_DEPTH;
  if (s.movetime >= 1) {
    // The time asked for is spent, less the lag, and at any depth: the interface chose it.
    const i64 t = i64{s.movetime} - search_settings.move_overhead;
    s.max_time = t >= MIN_MOVE_TIME ? u64(t) : MIN_MOVE_TIME;
    s.cutoff_time = s.max_time;
    return;
  }
  // Without a clock "go depth", "go nodes" and "go mate" search until they reach their
  // goal: the clock rules would take the missing clock for no time at all.
  const bool clock = limits.time_left > 0 || limits.inc > 0;
  if ((s.go_depth >= 1 || limits.nodes > 0 || limits.soft_nodes > 0 || limits.mate > 0) && !clock)
    return;
  _set_clock_limits(search_settings.root_data->pos);
}

void start_limit_checks(int threads) {
  clock_watched = 1;
  for (int i = 0; i < threads; ++i)
    search_settings.threads_data[i].node_check =
        i == 0 || search_status.max_nodes > 0 ? 0 : NO_NODE_CHECK;
}

void end_limit_checks() { clock_watched = 0; }

int search_checkpoint(search_data_t* sd) {
  u64 next = NO_NODE_CHECK;

  // The node limit, over all workers.
  const u64 limit = search_status.max_nodes;
  if (limit > 0) {
    const u64 total = total_nodes();
    if (total >= limit) {
      request_stop();
      return 1;
    }
    // On one worker the next check falls exactly on the limit: the stop comes at the same
    // node in every run.
    next = std::min(NODE_POLL, limit - total);
  }

  // The hard limit, read here too because the driver may wake late when it shares a
  // processor with a busy worker.
  if (clock_watched) {
    if (past_hard_limit()) {
      request_stop();
      return 1;
    }
    next = std::min(next, CLOCK_CHECK_NODES);
  }
  sd->node_check = next == NO_NODE_CHECK ? NO_NODE_CHECK : sd->nodes + next;
  return 0;
}

bool iteration_ends_search(int depth, int previous, int score) {
  const search_status_t& s = search_status;
  const u64 soft = _soft_limit(previous, score);
  const u64 elapsed = _elapsed_ms();
  if (!s.pondering.load(relaxed) && soft != 0 && elapsed >= soft && _limit_may_stop(depth, elapsed))
    return true;
  if (s.soft_nodes > 0 && total_nodes() >= s.soft_nodes) return true;
  return past_hard_limit();
}

bool past_hard_limit() {
  const search_status_t& s = search_status;
  if (s.infinite.load(relaxed) || s.pondering.load(relaxed)) return false;
  const u64 elapsed = _elapsed_ms();
  return elapsed >= s.max_time && _limit_may_stop(_read(search_status.depth), elapsed);
}

u64 hard_limit_wait_ms() {
  const search_status_t& s = search_status;
  const u64 elapsed = _elapsed_ms();
  const bool timed = !s.infinite.load(relaxed) && !s.pondering.load(relaxed);
  const u64 deadline = elapsed < s.max_time ? s.max_time : s.cutoff_time;
  return timed && deadline > elapsed ? std::min(deadline - elapsed, CLOCK_POLL_MS) : CLOCK_POLL_MS;
}

}  // namespace orvane
