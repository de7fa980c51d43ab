// The search's side of the report seam: the figures every line carries, gathered here,
// and the receiver they go to.
#include "search/report.h"

#include "search/hash.h"
#include "search/records.h"
#include "uci/util.h"

namespace orvane {

namespace {

// Changed only while no search runs, so the workers read it without a lock.
const search_reports_t* receiver = nullptr;
// Set by the driver thread around the report of a root the tablebases answered.
bool table_root = false;

u64 _elapsed_ms() { return time_in_ms() - search_status.start_time; }

}  // namespace

const search_reports_t* set_search_reports(const search_reports_t* reports) {
  const search_reports_t* previous = receiver;
  receiver = reports;
  return previous;
}

void report_line(const move_t* line, int score, int bound, int depth, int seldepth, int multipv) {
  if (receiver == nullptr) return;
  const u64 time = _elapsed_ms();
  const int hashfull = hash_full();
  // The other workers' counters move on while they are read: the sums are a snapshot.
  const search_info_t info{depth,         seldepth,       multipv, score,
                           bound,         total_nodes(),  total_tbhits(), time,
                           hashfull,      line,           search_settings.root_data->pos,
                           table_root};
  receiver->info(info);
}

void report_current_move(int depth, move_t move, int number) {
  if (receiver == nullptr || _elapsed_ms() < CURRMOVE_DELAY_MS) return;
  receiver->current_move(depth, move, number);
}

void report_no_move(int mated) {
  if (receiver != nullptr) receiver->no_move(mated);
}

void report_best_move(move_t best, move_t ponder) {
  if (receiver != nullptr) receiver->best_move(best, ponder);
}

void set_table_root_report(bool on) { table_root = on; }

}  // namespace orvane
