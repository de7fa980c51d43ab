// From "go" to "bestmove". The command thread starts one driver thread per search; the
// driver prepares one record per worker, starts the workers and watches the hard time
// limit. The workers share nothing but the transposition table, the pawn hash and the
// per-depth counters below: the main worker (thread 0) reports, keeps the principal
// variation and decides on the soft limit; the others deepen on their own and fill the
// table, skipping the iterations that enough of them are already searching, so that they
// spread over two depths instead of all repeating the main worker's.
#include "search/driver.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "board/bitboard.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/tables.h"
#include "movegen/gen.h"
#include "search/hash.h"
#include "search/mate.h"
#include "search/search.h"
#include "search/skill.h"
#include "search/tablebases.h"
#include "uci/report.h"
#include "uci/wdl.h"
#include "uci/util.h"

namespace orvane {

i32 shared_search_depth_cnt[MAX_SEARCH_DEPTH + 1];

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Every thread that searches gets this much stack, whatever the platform's default: the
// deepest line is MAX_SEARCH_PLY plies of main and quiescence search, each frame with its
// move list and its list of quiet moves, some plies twice (singular and internal
// iterative deepening searches run at the same ply), and sanitizer builds grow frames
// severalfold. It is address space only until a line really goes that deep.
constexpr size_t SEARCH_STACK_BYTES = size_t{32} << 20;

// The driver checks the hard limit at least this often.
constexpr u64 CLOCK_POLL_MS = 2;
// The main worker reads the clock itself every this many nodes of the main search, a small
// fraction of a millisecond.
constexpr u64 CLOCK_CHECK_NODES = 128;
// Neither limit stops a search before this iteration has completed, a shallower move being
// too often a blunder, unless the clock cannot afford it (cutoff_time).
constexpr int MIN_STOP_DEPTH = 4;
// The aspiration window starts ASPIRATION_DELTA wide on either side of the previous score
// from ASPIRATION_DEPTH on; shallower iterations are cheap, and their scores too unsettled
// to aim at, so they search the full window.
constexpr int ASPIRATION_DEPTH = 4;
constexpr int ASPIRATION_DELTA = 6;
constexpr int FULL_WINDOW = MATE_SCORE;
// A score drop extends the soft limit by its size over SCORE_DROP_UNIT, at most by
// MAX_DROP_FACTOR: a falling score means the search is finding trouble and needs time.
constexpr double SCORE_DROP_UNIT = 80.0;
constexpr double MAX_DROP_FACTOR = 2.0;
// A failed aspiration window is reported once the search has run this long: earlier, the
// lines would scroll past faster than anyone reads them.
constexpr u64 BOUND_REPORT_DELAY_MS = 1000;
// With several workers the main worker sums their node counts after this many of its own.
constexpr u64 NODE_POLL = 1024;
// The first proof of a mate found for "go mate" may take this many nodes, later ones up to
// the maximum.
constexpr u64 MATE_PROOF_NODES = u64{1} << 20;
constexpr u64 MAX_MATE_PROOF_NODES = u64{1} << 26;

pthread_t driver_handle;
int driver_started = 0;              // command thread only: started and not yet joined
std::atomic<int> driver_running{0};  // cleared by the driver as its last act
pthread_t worker_handles[MAX_THREADS];
int worker_started[MAX_THREADS];     // driver thread only
int search_reports = 1;              // changed only while no search runs
// Wakes the driver when stop is set, so that the answer follows at once: at fast controls a
// poll's delay on every move adds up to more than the clock has.
std::condition_variable stop_signal;
// The main worker's clock checks, for the searches the driver runs; a search called
// directly (as tests do) has no clock. Set before the workers start and cleared after they
// are joined, so the workers read it without a lock.
int clock_watched = 0;

// Several root lines (the MultiPV option). The driver sets them up before the workers start;
// then only the main worker touches them, until the driver reads them after joining it.
struct root_line_t {
  i32 score;
  i32 bound;
  i32 depth;
  i32 seldepth;
  move_t pv[MAX_PLY];
};
bool several_lines = false;          // the option asks for more than one line
int lines_wanted = 1;                // the option's count, at most the root moves
root_line_t lines[MAX_MULTI_PV];     // the lines of the last report, best first
int line_count = 0;
root_line_t fresh[MAX_MULTI_PV];     // this iteration's lines, in the order searched
move_t chosen[MAX_MULTI_PV];         // their first moves, left out of the next line
int failing_depth = 0;               // the iteration whose window failed low last
bool table_answer = false;           // the root was answered from the tablebases

// The strength plan of the next search, set by start_search. search() takes it and leaves
// the full search for the searches started otherwise (bench).
skill_plan_t pending_skill;

// "go mate": the last claim of the search that a proof refuted, and the proof's budget.
struct mate_claim_t {
  move_t move;
  int moves;
};
mate_claim_t refuted_mate;
u64 mate_proof_nodes;

// std::thread cannot choose a stack size. When the large stack cannot be had, the
// platform's default is still better than no thread at all.
int _start_thread(pthread_t* handle, void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    const bool ok = pthread_attr_setstacksize(&attr, SEARCH_STACK_BYTES) == 0 &&
                    pthread_create(handle, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    if (ok) return 1;
  }
  return pthread_create(handle, nullptr, body, arg) == 0;
}

void* _driver_entry(void*) {
  search();
  driver_running.store(0, relaxed);
  return nullptr;
}

void* _worker_entry(void* arg) {
  search_thread(static_cast<search_data_t*>(arg));
  return nullptr;
}

i32 _read(i32& field) { return std::atomic_ref<i32>(field).load(relaxed); }
void _write(i32& field, i32 value) { std::atomic_ref<i32>(field).store(value, relaxed); }

// Ends the search: the flags that would keep it alive are cleared with stop set.
void _request_stop() {
  std::lock_guard<std::mutex> lock(search_settings.mutex);
  search_status.stop.store(1, relaxed);
  search_status.infinite.store(0, relaxed);
  search_status.pondering.store(0, relaxed);
  stop_signal.notify_all();
}

void _join_driver() {
  if (!driver_started) return;
  pthread_join(driver_handle, nullptr);
  driver_started = 0;
}

// A root the tablebases cover is answered from them at once: the table's move keeps the
// win (or saves the draw) by the fifty-move rule, which the search could not promise.
// Several lines or a choice of root moves ask for a search: the table knows only its move.
int _answer_from_tablebases(search_data_t* root) {
  const position_t* pos = root->pos;
  const int largest = tb_largest();
  if (largest <= 0 || pos->c_flag != 0 || several_lines || search_status.searchmoves_count > 0)
    return 0;
  if (_popcnt(pos->occ[WHITE] | pos->occ[BLACK]) > largest) return 0;
  const u32 answer = tablebases_probe_root(pos);
  if ((answer & MOVE_MASK) == 0) return 0;

  pv[0][0] = move_t(answer);
  pv[0][1] = 0;
  _write(search_status.depth, 1);
  _write(search_status.score, i16(answer >> 16));
  search_settings.threads_data[0].tbhits = 1;
  search_settings.threads_data[0].seldepth = 1;
  table_answer = true;
  uci_info(pv[0]);
  table_answer = false;
  return 1;
}

// The root moves the search may play: the "searchmoves" (legal when they were read), else
// every legal move.
int _count_root_moves(const position_t* pos) {
  if (search_status.searchmoves_count > 0) return search_status.searchmoves_count;
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(pos, moves, &count);
  int legal = 0;
  for (int i = 0; i < count; ++i) legal += legal_move(pos, moves[i]);
  return legal;
}

// UCI wants "bestmove" only after "stop" or "ponderhit" while the interface has the engine
// think without end ("go infinite") or on the opponent's time ("go ponder"), whatever ended
// the search: the answer waits. With done set, "ponderhit" ends the wait at once.
void _hold_answer() {
  std::unique_lock<std::mutex> lock(search_settings.mutex);
  search_status.done.store(1, relaxed);
  // Both flags are cleared under the lock, with the signal.
  stop_signal.wait(lock, [] {
    return !search_status.infinite.load(relaxed) && !search_status.pondering.load(relaxed);
  });
}

void _report(const move_t* line, int score, int bound, int depth, int seldepth, int multipv) {
  if (!search_reports) return;
  // The other workers' counters move on while they are read: the sums are a snapshot.
  search_info_t info{depth, seldepth, multipv, score, bound, 0, 0,
                     time_in_ms() - search_status.start_time, hash_full(), line};
  info.material = wdl_material(search_settings.root_data->pos);
  info.table_root = table_answer;
  for (int i = 0; i < search_settings.max_threads; ++i) {
    search_data_t& sd = search_settings.threads_data[i];
    info.nodes += std::atomic_ref<u64>(sd.nodes).load(relaxed);
    info.tbhits += std::atomic_ref<u64>(sd.tbhits).load(relaxed);
  }
  report_info(info);
}

// The depth of the published score: an upper bound from a failed window belongs to the
// iteration that failed, not yet to the last one the root improved in.
int _published_depth() {
  return _read(search_status.score_bound) == BOUND_UPPER ? failing_depth
                                                         : _read(search_status.depth);
}

void _copy_line(move_t* to, const move_t* from) {
  int i = 0;
  for (; i < MAX_PLY - 1 && from[i] != 0; ++i) to[i] = from[i];
  to[i] = 0;
}

// The line pv[0] holds, with what the root has published for it.
void _take_current_line(root_line_t* line, const search_data_t* sd) {
  line->score = _read(search_status.score);
  line->bound = _read(search_status.score_bound);
  line->depth = _published_depth();
  line->seldepth = sd->seldepth;
  _copy_line(line->pv, pv[0]);
}

int _listed(const move_t* moves, int count, move_t move) {
  for (int i = 0; i < count; ++i)
    if (same_move(moves[i], move)) return 1;
  return 0;
}

// A failed window is a bound on the line's score: the root has published a fail high
// itself, a fail low it cannot (no move got above alpha), so the loop does.
void _failed_window(const search_data_t* sd, int depth, int score, int bound, int multipv) {
  if (sd->thread_id != 0) return;
  if (bound == BOUND_UPPER) {
    failing_depth = depth;
    _write(search_status.score, score);
    _write(search_status.score_bound, BOUND_UPPER);
  }
  if (is_no_move(pv[0][0])) return;
  if (time_in_ms() - search_status.start_time < BOUND_REPORT_DELAY_MS) return;
  _report(pv[0], _read(search_status.score), _read(search_status.score_bound),
          _published_depth(), sd->seldepth, multipv);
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

// The lines after an iteration, or after a stop inside one: fresh[0..searched) are this
// iteration's. A complete iteration is ordered by score, best first. A stopped one keeps
// what it has: the lines searched (or the best line as far as the root got, when the stop
// came in it), then the earlier lines whose moves they have not taken.
void _settle_lines(const search_data_t* sd, int searched, bool stopped) {
  int count = searched;
  if (stopped) {
    if (searched == 0) {
      if (is_no_move(pv[0][0])) return;
      _take_current_line(&fresh[0], sd);
      chosen[0] = pv[0][0];
      count = 1;
    }
    const int kept = count;
    for (int i = 0; i < line_count && count < lines_wanted; ++i) {
      if (_listed(chosen, kept, lines[i].pv[0])) continue;
      fresh[count++] = lines[i];
    }
    for (int i = 0; i < count; ++i) lines[i] = fresh[i];
  } else {
    // Insertion sort of indices: stable, and nothing to allocate.
    int order[MAX_MULTI_PV];
    for (int i = 0; i < count; ++i) {
      int j = i;
      for (; j > 0 && fresh[order[j - 1]].score < fresh[i].score; --j) order[j] = order[j - 1];
      order[j] = i;
    }
    for (int i = 0; i < count; ++i) lines[i] = fresh[order[i]];
    // A later line that overtook the first makes the best move change like any other.
    if (count > 0 && order[0] != 0) _write(search_status.instability, ROOT_INSTABILITY);
  }
  line_count = count;
  if (line_count == 0) return;
  _copy_line(pv[0], lines[0].pv);
  _write(search_status.score, lines[0].score);
  _write(search_status.score_bound, lines[0].bound);
  failing_depth = lines[0].depth;
}

// One iteration of the main worker over several lines: line k + 1 is searched with the first
// moves of lines 1..k left out at the root, in a window around its own last score. Returns
// the best line's score.
int _search_lines(search_data_t* sd, int depth) {
  int k = 0;
  bool stopped = false;
  for (; k < lines_wanted; ++k) {
    sd->root_line = k;
    sd->seldepth = 0;
    // The root keeps pv[0] while no move gets above alpha: it must start as this line's
    // own, or empty when that move has been chosen already.
    if (k > 0) {
      if (k < line_count && !_listed(chosen, k, lines[k].pv[0]))
        _copy_line(pv[0], lines[k].pv);
      else
        pv[0][0] = 0;
    }
    const int previous = k < line_count ? lines[k].score : 0;
    const int score = _aspiration_search(sd, depth, previous, k + 1);
    if (search_status.stop.load(relaxed)) {
      stopped = true;
      break;
    }
    if (is_no_move(pv[0][0])) break;
    _take_current_line(&fresh[k], sd);
    fresh[k].score = score;
    fresh[k].depth = depth;
    chosen[k] = pv[0][0];
  }
  sd->root_line = 0;
  _settle_lines(sd, k, stopped);
  return line_count > 0 ? lines[0].score : 0;
}

void _report_lines() {
  for (int i = 0; i < line_count; ++i)
    _report(lines[i].pv, lines[i].score, lines[i].bound, lines[i].depth, lines[i].seldepth, i + 1);
}

// The report of an iteration, and the last one of the search.
void _report_iteration() {
  if (several_lines)
    _report_lines();
  else
    uci_info(pv[0]);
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

// A weakened search plays the line its plan chooses, seeded by the root position and the
// game's length, so that the same game gives the same moves.
void _apply_skill_choice(const skill_plan_t& plan, search_data_t* root) {
  if (!plan.active || line_count <= 1) return;
  skill_line_t choice[MAX_MULTI_PV];
  for (int i = 0; i < line_count; ++i)
    choice[i] = {lines[i].score, lines[i].depth, skill_quick_score(root, lines[i].pv[0])};
  const u64 seed = root->key ^ (u64(root->key_history_top) << 48);
  const int k = skill_pick_line(plan, choice, line_count, seed);
  if (k > 0) _copy_line(pv[0], lines[k].pv);
}

// A search stopped before its first root move was searched has no line. The table's move
// for the root, if it is legal, comes from an earlier search; else the move with the best
// quiescence score after it, a quick look that sees a hanging piece or a mate in one.
// Returns 0 without a legal move.
bool _searchable(move_t move) {
  const search_status_t& s = search_status;
  return s.searchmoves_count == 0 || _listed(s.searchmoves, s.searchmoves_count, move);
}

move_t _quick_move(search_data_t* sd, int* score) {
  if (const u64 data = get_hash_data(sd)) {
    const move_t m = move_t(u32(data) & 0xffff);
    if (!is_no_move(m) && legal_move(sd->pos, m) && _searchable(m)) {
      *score = adjust_hash_score(i16(u16(data >> 16)), 0);
      return m & MOVE_MASK;
    }
  }
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(sd->pos, moves, &count);
  move_t best = 0;
  int best_score = -MATE_SCORE - 1;
  for (int i = 0; i < count; ++i) {
    const move_t m = moves[i] & 0xffff;
    if (!legal_move(sd->pos, m) || !_searchable(m)) continue;
    make_move(sd, m);
    const int s = -qsearch(sd, 0, -MATE_SCORE, MATE_SCORE, 0, 1);
    undo_move(sd);
    if (s > best_score) {
      best_score = s;
      best = m & MOVE_MASK;
    }
  }
  *score = best_score;
  return best;
}

// The line of a search that has none yet: the quick move, published like a root result of
// depth 0, so that the report shows the move "bestmove" will play.
void _set_quick_line(search_data_t* sd) {
  int score = 0;
  const move_t m = _quick_move(sd, &score);
  if (is_no_move(m)) return;
  pv[0][0] = m;
  pv[0][1] = 0;
  _write(search_status.score, score);
  _write(search_status.score_bound, BOUND_EXACT);
  if (several_lines) {
    _take_current_line(&lines[0], sd);
    line_count = 1;
  }
}

// Soft limit after an iteration: by the instability of the best move, stretched when
// the score has dropped since the last iteration.
u64 _soft_limit(int previous, int score) {
  u64 t = search_status.soft_time[_read(search_status.instability)];
  if (previous > score) {
    const double factor = std::min(1.0 + (previous - score) / SCORE_DROP_UNIT, MAX_DROP_FACTOR);
    t = u64(double(t) * factor);
  }
  return t;
}

// Whether a limit reached after elapsed ms may stop the search: only once the minimum depth
// is done, or when the clock can no longer wait for it.
bool _limit_may_stop(int depth, u64 elapsed) {
  return depth >= MIN_STOP_DEPTH || elapsed >= search_status.cutoff_time;
}

// The hard limit, as the driver and the main worker both test it. It is suspended while the
// interface has the engine think on the opponent's time or without end.
bool _past_hard_limit() {
  const search_status_t& s = search_status;
  if (s.infinite.load(relaxed) || s.pondering.load(relaxed)) return false;
  const u64 elapsed = time_in_ms() - s.start_time;
  return elapsed >= s.max_time && _limit_may_stop(_read(search_status.depth), elapsed);
}

}  // namespace

int skip_depth(u32 thread_id, int depth, int max_depth, int threads, int started) {
  if (thread_id == 0 || depth <= 1 || depth >= max_depth) return 0;
  const int limit = threads > 2 ? (threads + 1) / 2 : 2;
  return started > limit;
}

void set_search_reports(int on) { search_reports = on; }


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
    score = main_worker && several_lines ? _search_lines(sd, depth)
                                         : _aspiration_search(sd, depth, score, 0);
    if (s.stop.load(relaxed)) break;
    if (!main_worker) continue;

    // Step 4. The main worker reports, ends a mate search that has found its mate, and
    // decides on the soft limit: another iteration would most likely not finish within the
    // time left for the move. Past the hard limit it stops too, without waiting for the
    // driver (see search_checkpoint).
    _report_iteration();
    reported = true;
    if (_mate_found(sd, score)) break;
    const u64 soft = _soft_limit(previous, score);
    previous = score;
    const u64 elapsed = time_in_ms() - s.start_time;
    if (!s.pondering.load(relaxed) && soft != 0 && elapsed >= soft &&
        _limit_may_stop(depth, elapsed))
      break;
    if (_past_hard_limit()) break;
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
  stop_signal.notify_all();
}

void search() {
  search_status_t& s = search_status;
  search_data_t* root = search_settings.root_data;

  // Step 1. A new search: its clock, the table's age, fresh sums for the root.
  _write(s.instability, 0);
  s.start_time = time_in_ms();
  set_hash_iteration();
  reevaluate_position(root->pos);

  // Step 2. Nothing of the previous search's line and depth counts survives.
  std::memset(pv, 0, sizeof pv);
  std::fill(std::begin(shared_search_depth_cnt), std::end(shared_search_depth_cnt), 0);

  // Step 3. Every worker starts from the game position with its keys.
  const int threads = search_settings.max_threads;
  for (int i = 0; i < threads; ++i) init_search_data(&search_settings.threads_data[i], root, u32(i));

  // Step 4. A root without a legal move has nothing to search: one line says mate or
  // stalemate. A root inside the tablebases needs no search.
  const int root_moves = _count_root_moves(root->pos);
  const skill_plan_t skill = std::exchange(pending_skill, skill_plan_t{});
  const int lines_asked = skill_root_lines(skill, search_settings.multi_pv);
  several_lines = lines_asked > 1;
  lines_wanted = std::max(1, std::min(lines_asked, root_moves));
  line_count = 0;
  refuted_mate = {0, 0};
  mate_proof_nodes = MATE_PROOF_NODES;
  if (root_moves == 0) {
    if (search_reports) report_no_move(root->pos->in_check);
    _hold_answer();
    print_best_move(root);
    return;
  }
  if (_answer_from_tablebases(root)) {
    _hold_answer();
    print_best_move(root);
    return;
  }

  // Step 5. The workers, main worker first; it looks at its limits from its first node on.
  // Under a node limit the others look too: a main worker that the system leaves waiting
  // must not let them run on past the limit.
  clock_watched = 1;
  for (int i = 0; i < threads; ++i)
    search_settings.threads_data[i].node_check =
        i == 0 || search_status.max_nodes > 0 ? 0 : NO_NODE_CHECK;
  for (int i = 0; i < threads; ++i)
    worker_started[i] =
        _start_thread(&worker_handles[i], _worker_entry, &search_settings.threads_data[i]);
  if (!worker_started[0]) {
    // Without the main worker nothing would ever end the search.
    std::lock_guard<std::mutex> lock(search_settings.mutex);
    s.done.store(1, relaxed);
    s.stop.store(1, relaxed);
  }

  // Step 6. The hard limit. It waits for a result of iteration MIN_STOP_DEPTH, so the
  // search does not give up before its answer is worth something, but never beyond the
  // cut-off. The main worker tests it too, from inside its search, since the driver may
  // wake late; this test is the backstop. The wait ends early at the next deadline and
  // when stop is set.
  {
    std::unique_lock<std::mutex> lock(search_settings.mutex);
    while (!s.stop.load(relaxed)) {
      if (_past_hard_limit()) {
        s.stop.store(1, relaxed);
        break;
      }
      const u64 elapsed = time_in_ms() - s.start_time;
      const bool timed = !s.infinite.load(relaxed) && !s.pondering.load(relaxed);
      const u64 deadline = elapsed < s.max_time ? s.max_time : s.cutoff_time;
      const u64 wait = timed && deadline > elapsed ? std::min(deadline - elapsed, CLOCK_POLL_MS)
                                                   : CLOCK_POLL_MS;
      stop_signal.wait_for(lock, std::chrono::milliseconds(wait));
    }
  }

  // Step 7. The answer, once every worker has come home: the line is then final.
  for (int i = 0; i < threads; ++i)
    if (worker_started[i]) pthread_join(worker_handles[i], nullptr);
  clock_watched = 0;
  _apply_skill_choice(skill, root);
  _hold_answer();
  print_best_move(root);
}

void uci_info(const move_t* line) {
  _report(line, _read(search_status.score), _read(search_status.score_bound), _published_depth(),
          search_settings.threads_data[0].seldepth, 0);
}

void uci_current_move(int depth, move_t move, int number) {
  if (!search_reports || time_in_ms() - search_status.start_time < CURRMOVE_DELAY_MS) return;
  report_current_move(depth, move, number);
}

int skip_root_move(const search_data_t* sd, move_t move) {
  if (!_searchable(move)) return 1;
  return sd->thread_id == 0 && sd->root_line > 0 && _listed(chosen, sd->root_line, move);
}

int search_checkpoint(search_data_t* sd) {
  u64 next = NO_NODE_CHECK;

  // The node limit, over all workers.
  const u64 limit = search_status.max_nodes;
  if (limit > 0) {
    u64 total = 0;
    for (int i = 0; i < search_settings.max_threads; ++i)
      total += std::atomic_ref<u64>(search_settings.threads_data[i].nodes).load(relaxed);
    if (total >= limit) {
      std::lock_guard<std::mutex> lock(search_settings.mutex);
      search_status.stop.store(1, relaxed);
      stop_signal.notify_all();
      return 1;
    }
    // On one worker the next check falls exactly on the limit: the stop comes at the same
    // node in every run.
    next = std::min(NODE_POLL, limit - total);
  }

  // The hard limit, read here too because the driver may wake late when it shares a
  // processor with a busy worker.
  if (clock_watched) {
    if (_past_hard_limit()) {
      std::lock_guard<std::mutex> lock(search_settings.mutex);
      search_status.stop.store(1, relaxed);
      stop_signal.notify_all();
      return 1;
    }
    next = std::min(next, CLOCK_CHECK_NODES);
  }
  sd->node_check = next == NO_NODE_CHECK ? NO_NODE_CHECK : sd->nodes + next;
  return 0;
}

void print_best_move(search_data_t* sd) {
  int unused = 0;
  const move_t best = is_no_move(pv[0][0]) ? _quick_move(sd, &unused) : pv[0][0];
  // An empty line has no reply either, whatever the slot behind its 0 still holds.
  move_t ponder = is_no_move(pv[0][0]) ? 0 : pv[0][1];
  // A line cut short (by a hash cut-off at the second ply, or by the stop) leaves the
  // reply in the table, if anywhere.
  if (is_no_move(ponder) && !is_no_move(best)) {
    make_move(sd, best);
    if (const u64 data = get_hash_data(sd)) {
      ponder = move_t(u32(data));
      if (is_no_move(ponder) || !legal_move(sd->pos, ponder)) ponder = 0;
    }
    undo_move(sd);
  }
  if (search_reports) report_best_move(best, ponder);
}

void start_search(const search_limits_t& limits) {
  // A search still running would keep the loop waiting, and deaf to "stop" and "quit",
  // until it ends: for an infinite or pondering search never, for a deep one after hours.
  // It is stopped instead and prints its "bestmove"; a finished one is only joined.
  if (driver_started) finish_search();
  pending_skill = current_skill_plan();
  search_limits_t limited = limits;
  limited.nodes = skill_node_limit(pending_skill, limits.nodes);
  set_search_limits(limited);
  driver_running.store(1, relaxed);
  if (_start_thread(&driver_handle, _driver_entry, nullptr)) {
    driver_started = 1;
    return;
  }
  // No thread to spare: search on this one; the loop waits for the answer. Nobody can send
  // "stop" meanwhile, so the search may not wait for one.
  search_status.infinite.store(0, relaxed);
  search_status.pondering.store(0, relaxed);
  search();
  driver_running.store(0, relaxed);
}

void finish_search() {
  _request_stop();
  _join_driver();
}

void ponderhit() {
  {
    std::lock_guard<std::mutex> lock(search_settings.mutex);
    search_status.pondering.store(0, relaxed);
    // The main worker is done and the search was only waiting for this.
    if (search_status.done.load(relaxed)) search_status.stop.store(1, relaxed);
    stop_signal.notify_all();
  }
  if (search_status.stop.load(relaxed)) _join_driver();
}

void quit_search() {
  // Nothing is flushed: output is unbuffered, and the running threads need no goodbye.
  if (driver_started && driver_running.load(relaxed)) std::_Exit(0);
  _join_driver();
}

}  // namespace orvane
