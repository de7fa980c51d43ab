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

#include "board/bitboard.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/tables.h"
#include "movegen/gen.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/tablebases.h"
#include "uci/report.h"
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
constexpr int CLOCK_CHECK_NODES = 128;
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
int clock_countdown = CLOCK_CHECK_NODES;  // main worker only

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
int _answer_from_tablebases(search_data_t* root) {
  const position_t* pos = root->pos;
  const int largest = tb_largest();
  if (largest <= 0 || pos->c_flag != 0) return 0;
  if (_popcnt(pos->occ[WHITE] | pos->occ[BLACK]) > largest) return 0;
  const u32 answer = tablebases_probe_root(pos);
  if ((answer & MOVE_MASK) == 0) return 0;

  pv[0][0] = move_t(answer);
  pv[0][1] = 0;
  _write(search_status.depth, 1);
  _write(search_status.score, i16(answer >> 16));
  search_settings.threads_data[0].tbhits = 1;
  uci_info(pv[0]);
  print_best_move(root);
  return 1;
}

// The aspiration search of one iteration: a narrow window around the previous score,
// widened on the failing side until the score falls inside. Returns the last score.
int _aspiration_search(search_data_t* sd, int depth, int score) {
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
    } else if (score >= beta) {
      beta = std::min(score + delta, FULL_WINDOW);
    } else {
      break;
    }
  }
  return score;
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

int out_of_time(const search_data_t* sd) {
  if (sd->thread_id != 0 || !clock_watched || --clock_countdown > 0) return 0;
  clock_countdown = CLOCK_CHECK_NODES;
  std::lock_guard<std::mutex> lock(search_settings.mutex);
  if (!_past_hard_limit()) return 0;
  search_status.stop.store(1, relaxed);
  stop_signal.notify_all();
  return 1;
}

void search_thread(search_data_t* sd) {
  search_status_t& s = search_status;
  const bool main_worker = sd->thread_id == 0;
  int previous = 0;
  int score = 0;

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

    // Step 3. The iteration, within an aspiration window.
    score = _aspiration_search(sd, depth, score);
    if (s.stop.load(relaxed)) break;
    if (!main_worker) continue;

    // Step 4. The main worker reports and decides on the soft limit: another iteration
    // would most likely not finish within the time left for the move. Past the hard limit
    // it stops too, without waiting for the driver (see out_of_time).
    uci_info(pv[0]);
    const u64 soft = _soft_limit(previous, score);
    previous = score;
    const u64 elapsed = time_in_ms() - s.start_time;
    if (!s.pondering.load(relaxed) && soft != 0 && elapsed >= soft &&
        _limit_may_stop(depth, elapsed))
      break;
    if (_past_hard_limit()) break;
  }
  if (!main_worker) return;

  // Step 5. The main worker's last report, also of an abandoned iteration, then the end
  // of the search. While pondering the others go on filling the table until "ponderhit"
  // or "stop".
  uci_info(pv[0]);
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

  // Step 4. A root inside the tablebases needs no search.
  if (_answer_from_tablebases(root)) return;

  // Step 5. The workers, main worker first.
  clock_watched = 1;
  clock_countdown = CLOCK_CHECK_NODES;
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
  print_best_move(root);
}

void uci_info(const move_t* line) {
  if (!search_reports) return;
  // The other workers' counters move on while they are read: the sums are a snapshot.
  search_info_t info{_read(search_status.depth), _read(search_status.score), 0, 0,
                     time_in_ms() - search_status.start_time, line};
  for (int i = 0; i < search_settings.max_threads; ++i) {
    search_data_t& sd = search_settings.threads_data[i];
    info.nodes += std::atomic_ref<u64>(sd.nodes).load(relaxed);
    info.tbhits += std::atomic_ref<u64>(sd.tbhits).load(relaxed);
  }
  report_info(info);
}

// A search stopped before its first root move was searched has no line. The interface
// still needs a legal move whenever one exists: the table's move for the root if it is
// legal, else the first legal move.
move_t _fallback_move(search_data_t* sd) {
  if (const u64 data = get_hash_data(sd)) {
    const move_t m = move_t(u32(data) & 0xffff);
    if (!is_no_move(m) && legal_move(sd->pos, m)) return m & MOVE_MASK;
  }
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(sd->pos, moves, &count);
  for (int i = 0; i < count; ++i)
    if (legal_move(sd->pos, moves[i])) return moves[i] & MOVE_MASK;
  return 0;
}

void print_best_move(search_data_t* sd) {
  const move_t best = is_no_move(pv[0][0]) ? _fallback_move(sd) : pv[0][0];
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
  set_search_limits(limits);
  driver_running.store(1, relaxed);
  if (_start_thread(&driver_handle, _driver_entry, nullptr)) {
    driver_started = 1;
    return;
  }
  // No thread to spare: search on this one; the loop waits for the answer.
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
