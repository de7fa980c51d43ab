// The MultiPV bookkeeping: which lines a stopped or completed iteration leaves, in which
// order, and what the root publishes for the best of them.
#include "search/root_lines.h"

#include <algorithm>
#include <atomic>

#include "search/report.h"
#include "search/search.h"

namespace orvane {

root_lines_t root_lines;

namespace {

i32 _read(i32& field) { return std::atomic_ref<i32>(field).load(std::memory_order_relaxed); }
void _write(i32& field, i32 value) {
  std::atomic_ref<i32>(field).store(value, std::memory_order_relaxed);
}

}  // namespace

void begin_root_lines(int root_moves, int lines_asked) {
  root_lines.several = lines_asked > 1;
  root_lines.wanted = std::max(1, std::min(lines_asked, root_moves));
  root_lines.shown = std::max(1, std::min(search_settings.multi_pv, root_lines.wanted));
  root_lines.count = 0;
}

int reported_line_number(int line) {
  if (line > root_lines.shown) return -1;
  return root_lines.shown > 1 ? line : 0;
}

bool searchable_root_move(move_t move) {
  const search_status_t& s = search_status;
  return s.searchmoves_count == 0 || listed_move(s.searchmoves, s.searchmoves_count, move);
}

bool skip_root_move(const search_data_t* sd, move_t move) {
  if (!searchable_root_move(move)) return true;
  return sd->thread_id == 0 && sd->root_line > 0 &&
         listed_move(root_lines.chosen, sd->root_line, move);
}

void copy_line(move_t* to, const move_t* from) {
  int i = 0;
  for (; i < MAX_PLY - 1 && from[i] != 0; ++i) to[i] = from[i];
  to[i] = 0;
}

int published_depth() {
  return _read(search_status.score_bound) == BOUND_UPPER ? root_lines.failing_depth
                                                         : _read(search_status.depth);
}

void take_current_line(root_line_t* line, const search_data_t* sd) {
  line->score = _read(search_status.score);
  line->bound = _read(search_status.score_bound);
  line->depth = published_depth();
  line->seldepth = sd->seldepth;
  copy_line(line->pv, pv[0]);
}

void report_published_line(const move_t* line) {
  report_line(line, _read(search_status.score), _read(search_status.score_bound),
              published_depth(), search_settings.threads_data[0].seldepth, 0);
}

// A complete iteration is ordered by score, best first. A stopped one keeps what it has:
// the lines searched (or the best line as far as the root got, when the stop came in
// it), then the earlier lines whose moves they have not taken.
void settle_lines(const search_data_t* sd, int searched, bool stopped) {
  root_lines_t& r = root_lines;
  int count = searched;
  if (stopped) {
    if (searched == 0) {
      if (is_no_move(pv[0][0])) return;
      take_current_line(&r.fresh[0], sd);
      r.chosen[0] = pv[0][0];
      count = 1;
    }
    const int kept = count;
    for (int i = 0; i < r.count && count < r.wanted; ++i) {
      if (listed_move(r.chosen, kept, r.lines[i].pv[0])) continue;
      r.fresh[count++] = r.lines[i];
    }
    for (int i = 0; i < count; ++i) r.lines[i] = r.fresh[i];
  } else {
    // Insertion sort of indices: stable, and nothing to allocate.
    int order[MAX_MULTI_PV];
    for (int i = 0; i < count; ++i) {
      int j = i;
      for (; j > 0 && r.fresh[order[j - 1]].score < r.fresh[i].score; --j) order[j] = order[j - 1];
      order[j] = i;
    }
    for (int i = 0; i < count; ++i) r.lines[i] = r.fresh[order[i]];
    // A later line that overtook the first makes the best move change like any other.
    if (count > 0 && order[0] != 0) _write(search_status.instability, ROOT_INSTABILITY);
  }
  r.count = count;
  if (r.count == 0) return;
  copy_line(pv[0], r.lines[0].pv);
  _write(search_status.score, r.lines[0].score);
  _write(search_status.score_bound, r.lines[0].bound);
  r.failing_depth = r.lines[0].depth;
}

void report_lines() {
  const root_lines_t& r = root_lines;
  for (int i = 0; i < r.count; ++i) {
    const int number = reported_line_number(i + 1);
    if (number < 0) break;
    report_line(r.lines[i].pv, r.lines[i].score, r.lines[i].bound, r.lines[i].depth,
                r.lines[i].seldepth, number);
  }
}

}  // namespace orvane
