// The bench: searches over a fixed list of positions from the opening, the middlegame
// and the endgame, with some tactics and promotions. Every search starts from a new game
// with keys drawn from a fixed seed (the keys decide which positions share a table slot),
// so that with one worker the total node count is the same from run to run and on every
// build: a change meant to leave the search alone must leave it unchanged.
#include "search/bench.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "board/castling.h"
#include "board/make.h"
#include "board/position.h"
#include "search/driver.h"
#include "search/hash.h"
#include "search/records.h"
#include "search/report.h"
#include "search/time.h"
#include "uci/util.h"

namespace orvane {

const char* const bench_positions[BENCH_POSITIONS] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/3P1B2/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rn1qkb1r/1p3ppp/p2pbn2/4p3/4P3/1NN1BP2/PPP3PP/R2QKB1R b KQkq - 0 8",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - - 0 12",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "rnbq1rk1/p1p1bpp1/1p2pn1p/3p4/2PP3B/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - - 0 13",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1",
    "r1bq1rk1/ppp1npbp/3p1np1/3Pp3/2P1P3/2N2N2/PP2BPPP/R1BQ1RK1 w - - 1 9",
    "r4rk1/1b2qppp/p2bpn2/1p6/3N4/P1N1B3/1PP1QPPP/R4RK1 w - - 0 15",
    "4k3/8/8/3PK3/8/8/r7/7R b - - 0 1",
    "rnb2rk1/pp1nqppp/4p3/2ppP3/3P1P2/2N2N2/PPP3PP/R2QKB1R w KQ - 0 9",
    "2r2rk1/1p1qbppp/p2pbn2/4p3/4P3/1NN1BP2/PPPQ2PP/2KR1B1R w - - 0 14",
    "8/8/8/3k4/8/8/2r5/K5Q1 w - - 0 1",
    "r2qkbnr/pp1npppb/2p4p/7P/3P4/5NN1/PPP2PP1/R1BQKB1R w KQkq - 1 9",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/5k2/3b2p1/1p1P3p/1P3P1P/4B1P1/6K1/8 w - - 0 1",
    "r1bqk2r/ppp1bppp/1nn5/4p3/8/2N2NP1/PP1PPPBP/R1BQ1RK1 w kq - 4 8",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/pp3kpp/2p5/8/3r4/P4P2/1P3KPP/2R5 w - - 0 1",
    "rnbq1rk1/1pp1bppp/p3pn2/8/2pP4/5NP1/PPQ1PPBP/RNB2RK1 w - - 0 8",
    "6rk/6pp/8/6N1/8/8/6PP/6K1 w - - 0 1",
    "8/3k1p2/2p1p1p1/1pP1P1P1/1P1N4/3K4/8/5b2 w - - 0 1",
    "r1bq1rk1/1pp2ppp/p1np1n2/2b1p3/P1B1P3/2PP1N2/1P3PPP/RNBQR1K1 b - - 2 8",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/6P1/8/8/8/8/1p6/k5K1 w - - 0 1",
    "rnb1k2r/pp2ppbp/3p1np1/2q5/4PP2/2NB1N2/PPP1Q1PP/R1B1K2R b KQkq - 1 8",
    "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "rn1q1rk1/pp3ppp/2p1pn2/5b2/PbBP4/2N1PN2/1P2QPPP/R1B2RK1 b - - 4 9",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "8/PPP4k/8/8/8/8/4Kppp/8 w - - 0 1",
    "rnbqk2r/ppp2p1p/3b1n2/3PN3/2B2ppP/8/PPPP2P1/RNBQK2R w KQkq - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/6k1/6p1/3Q4/7P/6P1/q4PK1/8 b - - 0 1",
    "r1bq1rk1/pp2npbp/2npp1p1/2p5/4PP2/2NP1NP1/PPP3BP/R1BQ1RK1 w - - 4 9",
    "8/8/8/4k3/8/8/8/4KBN1 w - - 0 1",
    "rnb2rk1/ppp1b1pp/3pp1q1/8/2PPn2N/6P1/PP3PBP/R1BQR1K1 b - - 1 11",
    "8/8/p1p5/1p5p/1P5p/8/PPP2K1k/8 w - - 0 1",
};

namespace {

constexpr u32 BENCH_SEED = 20240613;
// The table size is part of the signature, so the bench brings its own.
constexpr int BENCH_HASH_MB = 16;

// The bench's receiver of the reports: it prints nothing and counts the answers.
int answers = 0;
void _count_info(const search_info_t&) {}
void _count_current_move(int, move_t, int) {}
void _count_no_move(int) { ++answers; }
void _count_best_move(move_t, move_t) { ++answers; }
constexpr search_reports_t counting_reports = {_count_info, _count_current_move, _count_no_move,
                                               _count_best_move};

// "ucinewgame" with the fixed seed in place of the clock.
void _new_seeded_game() {
  search_data_t* root = search_settings.root_data;
  reset_search_data(root);
  reset_hash_key_seeded(root, BENCH_SEED);
  reset_threads_search_data();
}

}  // namespace

bench_result_t run_bench(int depth, int count, int threads) {
  search_data_t* root = search_settings.root_data;
  const int saved_threads = search_settings.max_threads;
  const int saved_mb = int(hash_store.size >> 20);
  const int saved_lines = search_settings.multi_pv;
  if (count <= 0 || count > BENCH_POSITIONS) count = BENCH_POSITIONS;
  if (depth < 1) depth = 1;

  init_hash(BENCH_HASH_MB);
  // The signature is that of the one-line search the engine plays with, and a figure of
  // standard chess whatever the Chess960 setting.
  search_settings.multi_pv = 1;
  const bool chess960 = chess960_mode();
  set_chess960_mode(false);
  search_settings.max_threads = threads < 1 ? 1 : threads < saved_threads ? threads : saved_threads;
  const search_reports_t* saved_reports = set_search_reports(&counting_reports);
  answers = 0;

  bench_result_t result{0, 0, 0};
  const u64 start = time_in_ms();
  for (int i = 0; i < count; ++i) {
    _new_seeded_game();
    read_fen(root, bench_positions[i]);
    search_limits_t limits;
    limits.depth = depth;
    set_search_limits(limits);
    search();
    result.nodes += total_nodes();
  }
  result.ms = time_in_ms() - start;
  result.answers = answers;

  set_search_reports(saved_reports);
  search_settings.max_threads = saved_threads;
  search_settings.multi_pv = saved_lines;
  init_hash(saved_mb);
  set_chess960_mode(chess960);
  full_reset_search_data();
  read_fen(root, initial_fen);
  return result;
}

}  // namespace orvane
