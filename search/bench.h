// "bench": a fixed set of searches whose total node count is the search's signature.
#pragma once

#include "board/types.h"

namespace orvane {

constexpr int BENCH_POSITIONS = 41;
extern const char* const bench_positions[BENCH_POSITIONS];

// Depth of each search when the command names none.
constexpr int BENCH_DEPTH = 14;

struct bench_result_t {
  u64 nodes;
  u64 ms;
  int answers;  // searches that gave a best move (or found none to give)
};

// Searches the first count positions (all when count is out of range) to depth with up
// to threads workers (at most the Threads option's count), each from a new game with the
// keys of a fixed seed, in a table of its own size. The reports go to the bench's own
// receiver, which prints nothing and counts the answers. With one worker the node count
// depends only on the search itself. Leaves the engine as after "ucinewgame", with the
// table of the Hash option and the receiver it had. Must run while no search runs.
bench_result_t run_bench(int depth, int count, int threads);

}  // namespace orvane
