#include "uci/commands.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "board/position.h"
#include "eval/eval.h"
#include "eval/nnue.h"
#include "movegen/perft.h"
#include "search/bench.h"
#include "search/records.h"
#include "uci/text.h"
#include "uci/util.h"

namespace orvane {

namespace {

// A bench argument: absent or unreadable gives the fallback, others are held to 0..1000.
int _bench_number(const char* text, const char** end, int fallback) {
  char* stop = nullptr;
  const long v = std::strtol(text, &stop, 10);
  *end = stop;
  if (stop == text) return fallback;
  return v < 0 ? 0 : v > 1000 ? 1000 : int(v);
}

}  // namespace

void set_position(const char* text) {
  search_data_t* root = search_settings.root_data;
  while (*text == ' ') ++text;
  if (starts_with(text, "fen")) {
    text += 3;
    if (*text != '\0') ++text;
    read_fen(root, text);
  } else if (starts_with(text, "startpos")) {
    read_fen(root, initial_fen);
    play_moves(root, text + 8);
  }
}

void perft_command(const char* text) {
  const long parsed = std::strtol(text, nullptr, 10);
  const int depth = parsed < 0 ? 0 : parsed > INT_MAX ? INT_MAX : static_cast<int>(parsed);
  if (depth <= 0) {
    std::printf("specify depth\n");
    std::fflush(stdout);
    return;
  }
  search_data_t* sd = search_settings.root_data;
  const int limit = perft_depth_limit(sd);
  if (depth > limit) {
    std::printf("info string perft depth %d is too deep, the limit is %d\n", depth, limit);
    std::fflush(stdout);
    return;
  }
  const u64 t0 = time_in_ms();
  const u64 n = perft(sd, depth, 0);
  const u64 elapsed = time_in_ms() - t0;
  const u64 nps = n * 1000 / (elapsed + 1);
  std::printf("perft(%d)=%" PRIu64 ", time: %" PRIu64 "ms, nps: %" PRIu64
              " (no hashing, bulk counting)\n",
              depth, n, elapsed, nps);
  std::fflush(stdout);
}

void bench_command(const char* text) {
  const char* at = text;
  const int depth = _bench_number(at, &at, BENCH_DEPTH);
  const int count = _bench_number(at, &at, BENCH_POSITIONS);
  const int threads = _bench_number(at, &at, 1);
  const bench_result_t r = run_bench(depth, count, threads);
  std::printf("bench time: %" PRIu64 " ms\n", r.ms);
  std::printf("bench: %" PRIu64 " nodes %" PRIu64 " nps\n", r.nodes, r.nodes * 1000 / (r.ms + 1));
}

void eval_command() {
  const position_t* pos = search_settings.root_data->pos;
  eval_trace_t t;
  const int total = eval_traced(pos, &t);
  int mid = 0, end = 0;
  std::printf("%16s %7s %7s   (white minus black)\n", "term", "mid", "end");
  for (int i = 0; i < TERM_COUNT; ++i) {
    std::printf("%16s %7d %7d\n", eval_term_names[i], t.mid[i], t.end[i]);
    mid += t.mid[i];
    end += t.end[i];
  }
  std::printf("%16s %7d %7d\n", "sum", mid, end);
  const int white_view = pos->side == WHITE ? total - TEMPO : -(total - TEMPO);
  std::printf("phase %d, blended %d for white; eval %d for %s to move (tempo %d included)\n",
              t.phase, white_view, total, pos->side == WHITE ? "white" : "black", TEMPO);
  if (!nnue_loaded()) {
    std::printf("network: none loaded\n");
    return;
  }
  nnue_accumulator_t acc;
  nnue_refresh(nnue_net, pos, &acc);
  const int net_total = nnue_evaluate(nnue_net, acc, pos->side);
  std::printf("network %s: %d for white; eval %d for %s to move (%s)\n", nnue_net.name,
              pos->side == WHITE ? net_total : -net_total, net_total,
              pos->side == WHITE ? "white" : "black", nnue_in_use() ? "in use" : "not in use");
}

}  // namespace orvane
