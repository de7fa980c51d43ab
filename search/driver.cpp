// The driver. The command thread starts one driver thread per search; the driver prepares
// one record per worker, starts the workers and watches the hard time limit, and once they
// are home gives the answer. The workers' own loop is iterate.cpp, the limits time.cpp.
#include "search/driver.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "board/bitboard.h"
#include "board/make.h"
#include "board/position.h"
#include "eval/tables.h"
#include "movegen/gen.h"
#include "search/hash.h"
#include "search/iterate.h"
#include "search/report.h"
#include "search/root_lines.h"
#include "search/skill.h"
#include "search/search.h"
#include "search/tablebases.h"
#include "search/time.h"
#include "uci/util.h"

namespace orvane {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// Every thread that searches gets this much stack, whatever the platform's default: the
// deepest line is MAX_SEARCH_PLY plies of main and quiescence search, each frame with its
// move list and its list of quiet moves, some plies twice (singular and internal
// iterative deepening searches run at the same ply), and sanitizer builds grow frames
// severalfold. It is address space only until a line really goes that deep.
constexpr size_t SEARCH_STACK_BYTES = size_t{32} << 20;

pthread_t driver_handle;
int driver_started = 0;              // command thread only: started and not yet joined
std::atomic<int> driver_running{0};  // cleared by the driver as its last act
pthread_t worker_handles[MAX_THREADS];
int worker_started[MAX_THREADS];     // driver thread only
// The strength plan of the next search, set by start_search. search() takes it, so that
// searches started otherwise (bench) are the full search.
skill_plan_t pending_skill;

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
  if (largest <= 0 || pos->c_flag != 0 || root_lines.several ||
      search_status.searchmoves_count > 0)
    return 0;
  if (_popcnt(pos->occ[WHITE] | pos->occ[BLACK]) > largest) return 0;
  const u32 answer = tablebases_probe_root(pos);
  if ((answer & MOVE_MASK) == 0) return 0;

  pv[0][0] = move_t(answer);
  pv[0][1] = 0;
  std::atomic_ref<i32>(search_status.depth).store(1, relaxed);
  std::atomic_ref<i32>(search_status.score).store(i16(answer >> 16), relaxed);
  search_settings.threads_data[0].tbhits = 1;
  search_settings.threads_data[0].seldepth = 1;
  set_table_root_report(true);
  report_published_line(pv[0]);
  set_table_root_report(false);
  return 1;
}

// A weakened search plays the line its plan chooses, seeded by the root position and the
// game's length, so that the same game gives the same moves.
void _apply_skill_choice(const skill_plan_t& plan, search_data_t* root) {
  const root_lines_t& r = root_lines;
  if (!plan.active || r.count <= 1) return;
  skill_line_t choice[MAX_MULTI_PV];
  for (int i = 0; i < r.count; ++i)
    choice[i] = {r.lines[i].score, r.lines[i].depth, skill_quick_score(root, r.lines[i].pv[0])};
  const u64 seed = root->key ^ (u64(root->key_history_top) << 48);
  const int k = skill_pick_line(plan, choice, r.count, seed);
  if (k > 0) copy_line(pv[0], r.lines[k].pv);
}

// The root moves the search may play: the "searchmoves" (legal when they were read), else
// every legal move.
int _count_root_moves(const position_t* pos) {
  if (search_status.searchmoves_count > 0) return search_status.searchmoves_count;
  move_t moves[MAX_MOVES];
  return legal_moves(pos, moves);
}

// UCI wants "bestmove" only after "stop" or "ponderhit" while the interface has the engine
// think without end ("go infinite") or on the opponent's time ("go ponder"), whatever ended
// the search: the answer waits. With done set, "ponderhit" ends the wait at once.
void _hold_answer() {
  std::unique_lock<std::mutex> lock(search_settings.mutex);
  search_status.done.store(1, relaxed);
  // Both flags are cleared under the lock, with the signal.
  search_settings.stop_signal.wait(lock, [] {
    return !search_status.infinite.load(relaxed) && !search_status.pondering.load(relaxed);
  });
}

}  // namespace

void search() {
  search_status_t& s = search_status;
  search_data_t* root = search_settings.root_data;

  // Step 1. A new search: its clock, the table's age, fresh sums for the root.
  std::atomic_ref<i32>(s.instability).store(0, relaxed);
  s.start_time = time_in_ms();
  set_hash_iteration();
  reevaluate_position(root->pos);

  // Step 2. Nothing of the previous search's line and depth counts survives.
  std::memset(pv, 0, sizeof pv);
  begin_iterations();

  // Step 3. Every worker starts from the game position with its keys.
  const int threads = search_settings.max_threads;
  for (int i = 0; i < threads; ++i) init_search_data(&search_settings.threads_data[i], root, u32(i));

  // Step 4. A root without a legal move has nothing to search: one line says mate or
  // stalemate. A root inside the tablebases needs no search.
  const int root_moves = _count_root_moves(root->pos);
  const skill_plan_t skill = std::exchange(pending_skill, skill_plan_t{});
  begin_root_lines(root_moves, skill_root_lines(skill, search_settings.multi_pv));
  if (root_moves == 0) {
    report_no_move(root->pos->in_check);
    _hold_answer();
    answer_best_move(root);
    return;
  }
  if (_answer_from_tablebases(root)) {
    _hold_answer();
    answer_best_move(root);
    return;
  }

  // Step 5. The workers, main worker first, each with its limit checks armed.
  start_limit_checks(threads);
  for (int i = 0; i < threads; ++i)
    worker_started[i] =
        _start_thread(&worker_handles[i], _worker_entry, &search_settings.threads_data[i]);
  if (!worker_started[0]) {
    // Without the main worker nothing would ever end the search.
    std::lock_guard<std::mutex> lock(search_settings.mutex);
    s.done.store(1, relaxed);
    s.stop.store(1, relaxed);
  }

  // Step 6. The hard limit. The main worker tests it too, from inside its search, since
  // the driver may wake late; this test is the backstop. The wait ends early at the next
  // deadline and when stop is set.
  {
    std::unique_lock<std::mutex> lock(search_settings.mutex);
    while (!s.stop.load(relaxed)) {
      if (past_hard_limit()) {
        s.stop.store(1, relaxed);
        break;
      }
      search_settings.stop_signal.wait_for(lock, std::chrono::milliseconds(hard_limit_wait_ms()));
    }
  }

  // Step 7. The answer, once every worker has come home: the line is then final.
  for (int i = 0; i < threads; ++i)
    if (worker_started[i]) pthread_join(worker_handles[i], nullptr);
  end_limit_checks();
  _apply_skill_choice(skill, root);
  _hold_answer();
  answer_best_move(root);
}

void answer_best_move(search_data_t* sd) {
  int unused = 0;
  const move_t best = is_no_move(pv[0][0]) ? quick_move(sd, &unused) : pv[0][0];
  // An empty line has no reply either, whatever the slot behind its 0 still holds.
  move_t ponder = is_no_move(pv[0][0]) ? 0 : pv[0][1];
  // A line cut short (by a hash cut-off at the second ply, or by the stop) leaves the
  // reply in the table, if anywhere.
  if (is_no_move(ponder) && !is_no_move(best)) {
    make_move(sd, best);
    if (const u64 data = get_hash_data(sd)) {
      ponder = hash_entry_move(data);
      if (is_no_move(ponder) || !legal_move(sd->pos, ponder)) ponder = 0;
    }
    undo_move(sd);
  }
  report_best_move(best, ponder);
}

void start_search(const search_limits_t& limits) {
  // A search still running would keep the loop waiting, and deaf to "stop" and "quit",
  // until it ends: for an infinite or pondering search never, for a deep one after hours.
  // It is stopped instead and gives its "bestmove"; a finished one is only joined.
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
  request_stop(true);
  _join_driver();
}

void ponderhit() {
  bool answering = false;
  {
    std::lock_guard<std::mutex> lock(search_settings.mutex);
    search_status.pondering.store(0, relaxed);
    // An infinite search holds its answer for "stop" whatever this says; joining it here
    // would leave the loop deaf for good.
    const bool held = search_status.infinite.load(relaxed) != 0;
    // The main worker is done and the search was only waiting for this.
    if (search_status.done.load(relaxed) && !held) search_status.stop.store(1, relaxed);
    answering = search_status.stop.load(relaxed) && !held;
    search_settings.stop_signal.notify_all();
  }
  if (answering) _join_driver();
}

void quit_search() {
  // Nothing is flushed: output is unbuffered, and the running threads need no goodbye.
  if (driver_started && driver_running.load(relaxed)) std::_Exit(0);
  _join_driver();
}

}  // namespace orvane
