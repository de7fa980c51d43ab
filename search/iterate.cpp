// The workers' iterative deepening. The workers share nothing but the transposition table,
// the pawn hash and the per-depth counters: the main worker (thread 0) reports, keeps the
// principal variation and decides on the soft limit; the others deepen on their own and
// fill the table, skipping the iterations that enough of them are already searching, so
// that they spread over two depths instead of all repeating the main worker's.
#include "search/iterate.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "board/make.h"
#include "movegen/gen.h"
#include "search/hash.h"
#include "search/mate.h"
#include "search/report.h"
#include "search/root_lines.h"
#include "search/search.h"
#include "search/tune.h"
#include "uci/util.h"

namespace orvane {

i32 shared_search_depth_cnt[MAX_SEARCH_DEPTH + 1];

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// The aspiration window starts ASPIRATION_DELTA wide on either side of the previous score
// from ASPIRATION_DEPTH on; shallower iterations are cheap, and their scores too unsettled
// to aim at, so they search the full window. Both are rows of search/tune.h.
constexpr int FULL_WINDOW = MATE_SCORE;
// A failed aspiration window is reported once the search has run this long: earlier, the
// lines would scroll past faster than anyone reads them.
constexpr u64 BOUND_REPORT_DELAY_MS = 1000;
// The first proof of a mate found for "go mate" may take this many nodes, later ones up to
// the maximum.
constexpr u64 MATE_PROOF_NODES = u64{1} << 20;
constexpr u64 MAX_MATE_PROOF_NODES = u64{1} << 26;

// "go mate": the last claim of the search that a proof refuted, and the proof's budget.
struct mate_claim_t {
  move_t move;
  int moves;
};
mate_claim_t refuted_mate;
u64 mate_proof_nodes;

i32 _read(i32& field) { return std::atomic_ref<i32>(field).load(relaxed); }
void _write(i32& field, i32 value) { std::atomic_ref<i32>(field).store(value, relaxed); }

// A failed window is a bound on the line's score: the root has published a fail high
// itself, a fail low it cannot (no move got above alpha), so the loop does.
void _failed_window(const search_data_t* sd, int depth, int score, int bound, int multipv) {
  if (sd->thread_id != 0) return;
  if (bound == BOUND_UPPER) {
    root_lines.failing_depth = depth;
    _write(search_status.score, score);
    _write(search_status.score_bound, BOUND_UPPER);
  }
  if (is_no_move(pv[0][0]) || reported_line_number(multipv) < 0) return;
  if (time_in_ms() - search_status.start_time < BOUND_REPORT_DELAY_MS) return;
  report_line(pv[0], _read(search_status.score), _read(search_status.score_bound),
              published_depth(), sd->seldepth, reported_line_number(multipv));
}

// The aspiration search of one iteration: a narrow window around the previous score,
// widened on the failing side until the score falls inside. Returns the last score.
// multipv: the line's number in the reports, 0 when only one line is searched.
int _aspiration_search(search_data_t* sd, int depth, int score, int multipv) {
  int delta = depth >= ASPIRATION_DEPTH ? ASPIRATION_DELTA : FULL_WINDOW;
  int alpha = std::max(score - delta, -FULL_WINDOW);
  int beta = std::min(score + delta, FULL_WINDOW);
  while (delta <= FULL_WINDOW) {
    score = pvs(sd, 1, 1, alpha, beta, depth, 0, 0, 0);
    if (search_status.stop.load(relaxed)) break;
    delta += delta / 2 + 2;
    if (score <= alpha) {
      // Failing low, the upper side comes in too: the true score is likely below the
      // old centre, and a tighter window searches faster.
      beta = (alpha + beta) / 2;
      alpha = std::max(score - delta, -FULL_WINDOW);
      _failed_window(sd, depth, score, BOUND_UPPER, multipv);
    } else if (score >= beta) {
      beta = std::min(score + delta, FULL_WINDOW);
      _failed_window(sd, depth, score, BOUND_LOWER, multipv);
    } else {
      break;
    }
  }
  return score;
}

// One iteration of the main worker over several lines: line k + 1 is searched with the first
// moves of lines 1..k left out at the root, in a window around its own last score. Returns
// the best line's score.
int _search_lines(search_data_t* sd, int depth) {
  root_lines_t& r = root_lines;
  int k = 0;
  bool stopped = false;
  for (; k < r.wanted; ++k) {
    sd->root_line = k;
    sd->seldepth = 0;
    // The root keeps pv[0] while no move gets above alpha: it must start as this line's
    // own, or empty when that move has been chosen already.
    if (k > 0) {
      if (k < r.count && !listed_move(r.chosen, k, r.lines[k].pv[0]))
        copy_line(pv[0], r.lines[k].pv);
      else
        pv[0][0] = 0;
    }
    const int previous = k < r.count ? r.lines[k].score : 0;
    const int score = _aspiration_search(sd, depth, previous, k + 1);
    if (search_status.stop.load(relaxed)) {
      stopped = true;
      break;
    }
    if (is_no_move(pv[0][0])) break;
    take_current_line(&r.fresh[k], sd);
    r.fresh[k].score = score;
    r.fresh[k].depth = depth;
    r.chosen[k] = pv[0][0];
  }
  sd->root_line = 0;
  settle_lines(sd, k, stopped);
  return r.count > 0 ? r.lines[0].score : 0;
}

// The report of an iteration, and the last one of the search.
void _report_iteration() {
  if (root_lines.several)
    report_lines();
  else
    report_published_line(pv[0]);
}

// Whether "go mate" has what it asks for: the best line claims a mate for the side to move
// in at most that many moves (a tablebase win is no mate, the opponent's mate no success),
// and the claim, its move and its length, stands a proof. A claim refuted is not tried
// again; one that ran out of nodes is tried again after the next iteration with twice as
// many, as a deeper search makes a false claim less likely and orders the proof better.
bool _mate_found(search_data_t* sd, int score) {
  const int wanted = search_status.mate_moves;
  if (wanted <= 0 || score <= MATE_BOUND) return false;
  const int claimed = (MATE_SCORE + 1 - score) / 2;
  const move_t move = pv[0][0];
  if (claimed > wanted || is_no_move(move)) return false;
  if (same_move(move, refuted_mate.move) && claimed == refuted_mate.moves) return false;
  const mate_proof_t proof = prove_mate(sd, move, claimed, mate_proof_nodes);
  if (proof == MATE_PROVEN) return true;
  if (proof == MATE_REFUTED) refuted_mate = {move, claimed};
  else mate_proof_nodes = std::min(2 * mate_proof_nodes, MAX_MATE_PROOF_NODES);
  return false;
}

// The line of a search that has none yet: the quick move, published like a root result of
// depth 0, so that the report shows the move "bestmove" will play.
void _set_quick_line(search_data_t* sd) {
  int score = 0;
  const move_t m = quick_move(sd, &score);
  if (is_no_move(m)) return;
  pv[0][0] = m;
  pv[0][1] = 0;
  _write(search_status.score, score);
  _write(search_status.score_bound, BOUND_EXACT);
  if (root_lines.several) {
    take_current_line(&root_lines.lines[0], sd);
    root_lines.count = 1;
  }
}

}  // namespace

void begin_iterations() {
  std::fill(std::begin(shared_search_depth_cnt), std::end(shared_search_depth_cnt), 0);
  refuted_mate = {0, 0};
  mate_proof_nodes = MATE_PROOF_NODES;
}

int skip_depth(u32 thread_id, int depth, int max_depth, int threads, int started) {
  if (thread_id == 0 || depth <= 1 || depth >= max_depth) return 0;
  const int limit = threads > 2 ? (threads + 1) / 2 : 2;
  return started > limit;
}

move_t quick_move(search_data_t* sd, int* score) {
  if (const u64 data = get_hash_data(sd)) {
    const move_t m = hash_entry_move(data);
    if (!is_no_move(m) && legal_move(sd->pos, m) && searchable_root_move(m)) {
      *score = hash_entry_score(data, 0);
      return m & MOVE_MASK;
    }
  }
  move_t moves[MAX_MOVES];
  const int count = legal_moves(sd->pos, moves);
  move_t best = 0;
  int best_score = -MATE_SCORE - 1;
  for (int i = 0; i < count; ++i) {
    const move_t m = moves[i];
    if (!searchable_root_move(m)) continue;
    make_move(sd, m);
    const int s = -qsearch(sd, 0, -MATE_SCORE, MATE_SCORE, 0, 1);
    undo_move(sd);
    if (s > best_score) {
      best_score = s;
      best = m;
    }
  }
  *score = best_score;
  return best;
}

void search_thread(search_data_t* sd) {
  search_status_t& s = search_status;
  const bool main_worker = sd->thread_id == 0;
  int previous = 0;
  int score = 0;
  // Whether the last report is of the last completed iteration, so that the final one
  // would only repeat it.
  bool reported = false;

  for (int depth = 1; depth <= s.max_depth; ++depth) {
    // Step 1. Count this worker in for the depth.
    int started;
    {
      std::lock_guard<std::mutex> lock(search_settings.mutex);
      started = ++shared_search_depth_cnt[depth];
    }

    // Step 2. Depth skipping: a secondary worker goes on to a depth that fewer workers are
    // searching, so that the table gets results from two depths at once.
    if (skip_depth(sd->thread_id, depth, s.max_depth, search_settings.max_threads, started))
      continue;

    // Step 3. The iteration, within an aspiration window; with several lines the main worker
    // searches them one after the other, the others search as for one.
    sd->seldepth = 0;
    reported = false;
    score = main_worker && root_lines.several ? _search_lines(sd, depth)
                                              : _aspiration_search(sd, depth, score, 0);
    if (s.stop.load(relaxed)) break;
    if (!main_worker) continue;

    // Step 4. The main worker reports, ends a mate search that has found its mate, and
    // asks the time policy whether another iteration is worth starting. Past the hard
    // limit it stops too, without waiting for the driver (see search_checkpoint).
    _report_iteration();
    reported = true;
    if (_mate_found(sd, score)) break;
    const bool ends = iteration_ends_search(depth, previous, score);
    previous = score;
    if (ends) break;
  }
  if (!main_worker) return;

  // Step 5. The main worker's last report, when it has something to add: the work of an
  // abandoned iteration, or a line at all (with a move even when the stop came before the
  // first iteration). Then the end of the search. While pondering the others go on filling
  // the table until "ponderhit" or "stop".
  if (is_no_move(pv[0][0])) {
    _set_quick_line(sd);
    reported = false;
  }
  if (!reported) _report_iteration();
  std::lock_guard<std::mutex> lock(search_settings.mutex);
  s.done.store(1, relaxed);
  if (!s.pondering.load(relaxed)) s.stop.store(1, relaxed);
  search_settings.stop_signal.notify_all();
}

}  // namespace orvane
