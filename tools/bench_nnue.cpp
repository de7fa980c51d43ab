// The network's kernels at each width the engine plays, in every form this program can
// run on this processor: a quiet move's update of both sides (two rows each), the output
// with squared units, and a refresh of both sides from scratch, over a fixed set of
// positions. Weights are random within the format's limits; the cost does not depend on
// their values.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/nnue.h"
#include "search/records.h"
#include "uci/uci.h"

namespace {

using namespace orvane;

// From the full 32 pieces down to 8, so the averaged rates mix crowded and sparse boards.
const char* const bench_fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "2r3k1/pp3ppp/4p3/3pP3/3P4/P4N2/1P3PPP/2R3K1 b - -",
    "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - -",
};

// The list is built on the first call and shared by all the benchmarks after that; the reference
// stays valid because the vector is static. The tables are set up here, before the first FEN is
// read.
const std::vector<position_t>& bench_positions() {
  static const std::vector<position_t> list = [] {
    init_tables();
    std::vector<position_t> v;
    auto sd = std::make_unique<search_data_t>();
    for (const char* fen : bench_fens) {
      read_fen(sd.get(), fen);
      // Copied out of the record, which the next FEN overwrites and which is freed when the list
      // is done.
      v.push_back(*sd->pos);
    }
    return v;
  }();
  return list;
}

std::unique_ptr<nnue_net_t> random_net(int hidden) {
  auto net = std::make_unique<nnue_net_t>();
  // Seeded with the width, so every kernel and every form measured at one width works on identical
  // weights.
  std::mt19937 rng{static_cast<unsigned>(hidden)};
  std::uniform_int_distribution<int> ft(-80, 80), out(-NNUE_OUT_MAX, NNUE_OUT_MAX);
  for (auto& w : net->ft_weight) w = i16(ft(rng));
  // The shift by 100 puts the biases between 20 and 180, all of them positive.
  for (auto& b : net->ft_bias) b = i16(ft(rng) + 100);
  for (auto& w : net->out_weight) w = i16(out(rng));
  for (auto& b : net->out_bias) b = 0;
  net->hidden = hidden;
  net->buckets = NNUE_MAX_BUCKETS;
  net->mirrored = false;
  net->eval_scale = 150;
  net->activation = nnue_activation::screlu;
  return net;
}

// One call is one position, whatever the kernel does for it: 1000 iterations over 5 positions
// count as 5000 calls, which the library divides by the measured time.
void report_rate(benchmark::State& state, std::size_t per_iteration) {
  state.counters["calls/s"] = benchmark::Counter(
      double(state.iterations()) * double(per_iteration), benchmark::Counter::kIsRate);
}

template <nnue_form F>
void bm_update(benchmark::State& state, int hidden) {
  const auto net = random_net(hidden);
  const auto& list = bench_positions();
  std::vector<nnue_accumulator_t> acc(list.size());
  // The parents are refreshed before the timed loop, so only the updates are measured.
  for (std::size_t i = 0; i < list.size(); ++i) nnue_refresh<F>(*net, &list[i], &acc[i]);
  nnue_delta_t d{};
  d.removed = 1;
  d.added = 1;
  d.removed_code[0] = d.added_code[0] = u8(piece_code(WHITE, KNIGHT));
  // Squares count from a8 = 0 along each rank down to h1 = 63: g1 is 7 * 8 + 6 = 62, f3 is 5 * 8 +
  // 5 = 45. The same knight move is applied to every position, whether or not a knight stands on
  // g1.
  d.removed_sq[0] = 62;  // g1
  d.added_sq[0] = 45;    // f3
  nnue_accumulator_t child;
  for (auto _ : state) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Each update starts from the unchanged parent and overwrites the child, so nothing adds up
      // over the iterations and values stay in the same range.
      for (int p = WHITE; p <= BLACK; ++p)
        nnue_update_side<F>(*net, acc[i].v[p], d, p, false, child.v[p]);
      benchmark::DoNotOptimize(child);
    }
  }
  report_rate(state, list.size());
}

template <nnue_form F>
void bm_output(benchmark::State& state, int hidden) {
  const auto net = random_net(hidden);
  const auto& list = bench_positions();
  std::vector<nnue_accumulator_t> acc(list.size());
  // Filled once outside the timing; the loop below only reads them.
  for (std::size_t i = 0; i < list.size(); ++i) nnue_refresh<F>(*net, &list[i], &acc[i]);
  for (auto _ : state) {
    for (std::size_t i = 0; i < list.size(); ++i)
      benchmark::DoNotOptimize(nnue_evaluate<F>(*net, acc[i], &list[i]));
  }
  report_rate(state, list.size());
}

template <nnue_form F>
void bm_refresh(benchmark::State& state, int hidden) {
  const auto net = random_net(hidden);
  const auto& list = bench_positions();
  // One accumulator serves all positions, since a refresh does not build on what it held before.
  nnue_accumulator_t acc;
  for (auto _ : state) {
    for (const auto& p : list) {
      nnue_refresh<F>(*net, &p, &acc);
      benchmark::DoNotOptimize(acc);
    }
  }
  report_rate(state, list.size());
}

template <nnue_form F>
void register_form() {
  // A form that is not available registers nothing, so its kernels are never run.
  if (!nnue_form_available(F)) return;
  for (int hidden : {128, 256, 384, 512, 768, 1024}) {
    const std::string suffix = std::string("/") + nnue_form_name(F) + "/" + std::to_string(hidden);
    // The width is passed on to the benchmark function as its second argument. Six widths and
    // three kernels give 18 benchmarks for each available form.
    benchmark::RegisterBenchmark(("nnue_update" + suffix).c_str(), bm_update<F>, hidden);
    benchmark::RegisterBenchmark(("nnue_output" + suffix).c_str(), bm_output<F>, hidden);
    benchmark::RegisterBenchmark(("nnue_refresh" + suffix).c_str(), bm_refresh<F>, hidden);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before the run below, which picks from the benchmarks known by then.
  register_form<nnue_form::scalar>();
  register_form<nnue_form::sse2>();
  register_form<nnue_form::avx2>();
  register_form<nnue_form::avx512>();
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever remains is an error and ends
  // the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
