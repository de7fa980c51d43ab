// Evaluations per second over a fixed set of positions, once with the pawn hash warm
// (every pawn structure is found in the table) and once with every lookup missing, plus
// the pawn-structure computation on its own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "board/position.h"
#include "eval/eval.h"
#include "eval/pawn_eval.h"
#include "eval/phash.h"
#include "search/records.h"
#include "uci/uci.h"

namespace {

using namespace orvane;

const char* const bench_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r2q1rk1/pp2bppp/2n1bn2/2pp4/3P4/2NBPN2/PP3PPP/R1BQ1RK1 w - -",
    "r1bq1rk1/pppp1ppp/2n2n2/2b1p1N1/2B1P3/3P4/PPP2PPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "2kr3r/ppp2ppp/2n1b3/2b1q3/4N3/2PB4/PP3PPP/R1BQR1K1 b - -",
    "2r3k1/pp3ppp/4p3/3pP3/3P4/P4N2/1P3PPP/2R3K1 b - -",
    "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - -",
    "8/2k5/1p6/p1p5/P1P1K3/1P6/8/8 w - -",
    "6k1/5ppp/8/8/8/8/5PPP/3QR1K1 w - -",
    "8/8/2b5/3k4/8/2N1K3/6P1/8 b - -",
    "4k3/1Q6/8/8/8/8/6q1/Q3K3 w - -",
    "8/P5k1/8/8/8/8/5p2/K7 b - -",
    "8/8/4k3/8/2P5/8/5K2/8 w - -",
};

const std::vector<position_t>& bench_positions() {
  static const std::vector<position_t> list = [] {
    init_tables();
    init_phash(1);
    std::vector<position_t> v;
    auto* sd = new search_data_t();
    for (const char* fen : bench_fens) {
      read_fen(sd, fen);
      v.push_back(*sd->pos);
    }
    delete sd;
    return v;
  }();
  return list;
}

void report_rate(benchmark::State& state, size_t per_iteration) {
  state.counters["evals/s"] = benchmark::Counter(
      double(state.iterations()) * double(per_iteration), benchmark::Counter::kIsRate);
}

void BM_eval_pawn_hash_hits(benchmark::State& state) {
  const auto& list = bench_positions();
  for (const auto& p : list) eval(&p);  // warm the pawn hash
  for (auto _ : state) {
    for (const auto& p : list) benchmark::DoNotOptimize(eval(&p));
  }
  report_rate(state, list.size());
}

// Spoils each position's pawn-hash entry just before evaluating it (the cost of spoiling,
// one key computation and one store, is included).
void BM_eval_pawn_hash_misses(benchmark::State& state) {
  const auto& list = bench_positions();
  for (auto _ : state) {
    for (const auto& p : list) {
      std::atomic<u64>& check = phash_store.table[pawn_hash_key(&p) & phash_store.mask].check;
      check.store(check.load(std::memory_order_relaxed) ^ 1, std::memory_order_relaxed);
      benchmark::DoNotOptimize(eval(&p));
    }
  }
  report_rate(state, list.size());
}

void BM_pawn_structure(benchmark::State& state) {
  const auto& list = bench_positions();
  for (auto _ : state) {
    for (const auto& p : list) {
      pawn_data_t pd;
      benchmark::DoNotOptimize(compute_pawn_eval(&pd, &p));
    }
  }
  report_rate(state, list.size());
}

BENCHMARK(BM_eval_pawn_hash_hits);
BENCHMARK(BM_eval_pawn_hash_misses);
BENCHMARK(BM_pawn_structure);

}  // namespace

BENCHMARK_MAIN();
