#include "uci/perft_job.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "movegen/gen.h"
#include "movegen/perft.h"
#include "search/records.h"
#include "uci/util.h"

namespace orvane {

namespace {

// Started and joined by the command thread only; the flag is the one thing both threads
// touch while the count runs.
std::thread counter;
std::atomic<bool> stop_count{false};
std::atomic<bool> counting{false};  // cleared by the count as its last act

// The depth of a perft command, or 0 when it was refused (and the refusal printed).
int _perft_depth(const char* text, const search_data_t* sd) {
  const long parsed = std::strtol(text, nullptr, 10);
  const int depth = parsed < 0 ? 0 : parsed > INT_MAX ? INT_MAX : static_cast<int>(parsed);
  if (depth <= 0) {
    std::printf("specify depth\n");
    std::fflush(stdout);
    return 0;
  }
  const int limit = perft_depth_limit(sd);
  if (depth > limit) {
    std::printf("info string perft depth %d is too deep, the limit is %d\n", depth, limit);
    std::fflush(stdout);
    return 0;
  }
  return depth;
}

bool _stopped() { return stop_count.load(std::memory_order_relaxed); }

void _count(int depth) {
  search_data_t* sd = search_settings.root_data;
  const u64 t0 = time_in_ms();
  const u64 n = perft(sd, depth, 0, &stop_count);
  const u64 elapsed = time_in_ms() - t0;
  const u64 nps = n * 1000 / (elapsed + 1);
  std::printf("perft(%d)=%" PRIu64 "%s, time: %" PRIu64 "ms, nps: %" PRIu64
              " (no hashing, bulk counting)\n",
              depth, n, _stopped() ? " (stopped)" : "", elapsed, nps);
  std::fflush(stdout);
}

// A root move cut short by the stop has no row, which would be compared with another
// program's full count; the total holds everything counted.
void _divide(int depth) {
  search_data_t* sd = search_settings.root_data;
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(sd->pos, moves, &count);
  struct divided_t {
    std::string move;
    u64 nodes;
  };
  std::vector<divided_t> rows;
  u64 total = 0;
  for (int i = 0; i < count && !_stopped(); ++i) {
    if (!legal_move(sd->pos, moves[i])) continue;
    u64 nodes = 1;
    if (depth > 1) {
      make_move(sd, moves[i]);
      nodes = perft(sd, depth - 1, 0, &stop_count);
      undo_move(sd);
      if (_stopped()) {
        total += nodes;
        break;
      }
    }
    rows.push_back({m_to_str(moves[i]), nodes});
    total += nodes;
  }
  // In the order of the move texts, so that two programs' lists compare line by line.
  std::sort(rows.begin(), rows.end(),
            [](const divided_t& a, const divided_t& b) { return a.move < b.move; });
  std::string out;
  for (const divided_t& row : rows) out += row.move + ": " + std::to_string(row.nodes) + "\n";
  out += "\nNodes searched: " + std::to_string(total) + (_stopped() ? " (stopped)" : "") + "\n\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

void start_perft(const char* text, bool divide) {
  stop_perft();
  const int depth = _perft_depth(text, search_settings.root_data);
  if (depth == 0) return;
  stop_count.store(false, std::memory_order_relaxed);
  try {
    counting.store(true, std::memory_order_relaxed);
    counter = std::thread(
        [](bool by_move, int d) {
          by_move ? _divide(d) : _count(d);
          counting.store(false, std::memory_order_relaxed);
        },
        divide, depth);
  } catch (const std::system_error&) {
    counting.store(false, std::memory_order_relaxed);
    // No thread to spare: the count runs here, and nothing can stop it meanwhile.
    divide ? _divide(depth) : _count(depth);
  }
}

void stop_perft() {
  stop_count.store(true, std::memory_order_relaxed);
  if (counter.joinable()) counter.join();
}

bool perft_running() { return counting.load(std::memory_order_relaxed); }

}  // namespace orvane
