// Micro-benchmarks of the move generators and of perft on two standard positions.
#include <benchmark/benchmark.h>

#include <memory>

#include "movegen/gen.h"
#include "movegen/perft.h"
#include "search/records.h"
#include "uci/uci.h"

namespace {

using namespace orvane;

constexpr const char* kiwipete =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";

// The caller owns the record. It is reset before the position is read in, so the position is set
// up on a cleared record.
std::unique_ptr<search_data_t> record_at(const char* fen) {
  std::unique_ptr<search_data_t> sd(new search_data_t());
  reset_search_data(sd.get());
  read_fen(sd.get(), fen);
  return sd;
}

void perft_at(benchmark::State& state, const char* fen) {
  auto sd = record_at(fen);
  const int depth = static_cast<int>(state.range(0));
  u64 nodes = 0;
  // Every iteration reuses the same record, so perft has to leave the position as it found it.
  // Building the record stays outside the timed loop.
  for (auto _ : state) nodes += perft(sd.get(), depth, 0);
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_perft_start(benchmark::State& state) { perft_at(state, initial_fen); }
void BM_perft_kiwipete(benchmark::State& state) { perft_at(state, kiwipete); }

void BM_get_all_moves(benchmark::State& state) {
  auto sd = record_at(kiwipete);
  move_t moves[MAX_MOVES];
  int count = 0;
  for (auto _ : state) {
    get_all_moves(sd->pos, moves, &count);
    // Marks the move list as used, so that the compiler cannot discard the generator's work.
    benchmark::DoNotOptimize(moves);
  }
}

void BM_checks_and_material_moves(benchmark::State& state) {
  auto sd = record_at(kiwipete);
  move_t moves[MAX_MOVES];
  int count = 0;
  for (auto _ : state) {
    checks_and_material_moves(sd->pos, moves, &count);
    benchmark::DoNotOptimize(moves);
  }
}

// Arg is the perft depth that perft_at reads through state.range(0). Depth 5 here and depth 4
// below both reach between four and five million leaves, so the two times are of similar size.
BENCHMARK(BM_perft_start)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_perft_kiwipete)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_moves);
BENCHMARK(BM_checks_and_material_moves);

}  // namespace

// A hand-written main lets init_tables run once before any benchmark reads a position, and outside
// all timing.
int main(int argc, char** argv) {
  orvane::init_tables();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
