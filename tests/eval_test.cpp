// The static evaluation: the same values on every build, colour symmetry, and the terms
// whose edges are easy to get wrong.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/eval.h"
#include "eval/phash.h"
#include "search/records.h"

namespace orvane {
namespace {

// The colour-flipped vertical mirror: ranks in reverse order, piece colours swapped, the
// other side to move, castling rights and the en-passant square mirrored with them.
std::string mirror_fen(const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side, castling = "-", ep = "-";
  in >> board >> side >> castling >> ep;
  std::vector<std::string> ranks;
  std::string rank;
  for (char ch : board) {
    if (ch == '/') {
      ranks.push_back(rank);
      rank.clear();
    } else {
      rank += ch;
    }
  }
  ranks.push_back(rank);
  auto swap_case = [](std::string text) {
    for (char& ch : text) {
      if (std::isupper(static_cast<unsigned char>(ch)))
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
      else if (std::islower(static_cast<unsigned char>(ch)))
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    return text;
  };
  std::string out;
  for (size_t i = ranks.size(); i-- > 0;) {
    out += swap_case(ranks[i]);
    if (i > 0) out += '/';
  }
  out += side == "w" ? " b " : " w ";
  out += castling == "-" ? "-" : swap_case(castling);
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  out += " " + ep;
  return out;
}

class EvalTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sd = new search_data_t();
    init_phash(1);
  }
  static void TearDownTestSuite() {
    delete sd;
    sd = nullptr;
  }
  const position_t* setup(const std::string& fen) {
    read_fen(sd, fen.c_str());
    return sd->pos;
  }
  int eval_fen(const std::string& fen) { return eval(setup(fen)); }
  eval_trace_t trace_fen(const std::string& fen) {
    eval_trace_t t;
    eval_traced(setup(fen), &t);
    return t;
  }
  static search_data_t* sd;
};

search_data_t* EvalTest::sd = nullptr;

TEST(MirrorFen, FlipsBoardSideCastlingAndEnPassant) {
  EXPECT_EQ(mirror_fen("r3k2r/8/8/3pP3/8/8/8/R3K2R w Kq d6"),
            "r3k2r/8/8/8/3Pp3/8/8/R3K2R b kQ d3");
}

// ---------------------------------------------------------------------------------------
// The same value on every build. The values were produced once by the engine; the three
// test programs all check this one table, so any difference between the popcount and
// slider-indexing variants shows up as a failure on one of them.

struct fen_value {
  const char* fen;
  int value;
};

const fen_value reference_values[] = {
    // openings
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 10},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -", 10},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3", -53},
    {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -", 5},
    {"rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -", 37},
    {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq -", -14},
    // middlegames
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", -28},
    {"r2q1rk1/pp2bppp/2n1bn2/2pp4/3P4/2NBPN2/PP3PPP/R1BQ1RK1 w - -", -26},
    {"r1bq1rk1/pppp1ppp/2n2n2/2b1p1N1/2B1P3/3P4/PPP2PPP/RNBQK2R w KQ -", -61},
    {"2r3k1/pp3ppp/4p3/3pP3/3P4/P4N2/1P3PPP/2R3K1 b - -", -337},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 10},
    {"2kr3r/ppp2ppp/2n1b3/2b1q3/4N3/2PB4/PP3PPP/R1BQR1K1 b - -", 1},
    // endgames
    {"8/8/4k3/8/2P5/8/5K2/8 w - -", 103},
    {"8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - -", 10},
    {"8/8/8/3k4/8/8/3K4/4R3 w - -", 493},
    {"8/2k5/1p6/p1p5/P1P1K3/1P6/8/8 w - -", -8},
    {"6k1/5ppp/8/8/8/8/5PPP/3QR1K1 w - -", 1648},
    {"8/8/2b5/3k4/8/2N1K3/6P1/8 b - -", 10},
    // promotions to a second queen, and pawns about to promote
    {"4k3/1Q6/8/8/8/8/6q1/Q3K3 w - -", 2035},
    {"1k6/8/8/8/8/8/q1q5/4K1Q1 b - -", 2983},
    {"8/P5k1/8/8/8/8/5p2/K7 b - -", 151},
    {"rnbqkbnr/ppp2ppp/8/8/8/8/PPP2PPP/RNBQKQNR w KQkq -", 633},
};

TEST_F(EvalTest, SameValuesOnEveryBuild) {
  for (const auto& c : reference_values) EXPECT_EQ(eval_fen(c.fen), c.value) << c.fen;
}

// A second pass over the same positions reads the pawn results from the table.
TEST_F(EvalTest, CachedPawnResultsDoNotChangeTheValue) {
  for (const auto& c : reference_values) {
    int first = eval_fen(c.fen);
    EXPECT_EQ(eval_fen(c.fen), first) << c.fen;
    eval_trace_t scratch;
    EXPECT_EQ(eval_traced(sd->pos, &scratch), first) << c.fen;
  }
}

// ---------------------------------------------------------------------------------------
// Colour symmetry

TEST_F(EvalTest, StartPositionIsTheTempoForEitherSide) {
  EXPECT_EQ(eval_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"), TEMPO);
  EXPECT_EQ(eval_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"), TEMPO);
  // Any placement that is its own colour-flipped mirror cancels out the same way.
  EXPECT_EQ(eval_fen("r3k2r/ppp2ppp/2n1bn2/3qp3/3QP3/2N1BN2/PPP2PPP/R3K2R w KQkq -"), TEMPO);
}

TEST_F(EvalTest, MirroredPositionWithTheOtherSideToMoveScoresTheSame) {
  for (const auto& c : reference_values) {
    // With two queens on one side only the first one on the board is looked at for
    // queen threats, which breaks the mirror.
    const position_t* pos = setup(c.fen);
    u64 queens = pos->piece_occ[QUEEN];
    if (_popcnt(queens & pos->occ[WHITE]) > 1 || _popcnt(queens & pos->occ[BLACK]) > 1) continue;
    int value = eval(pos);
    EXPECT_EQ(eval_fen(mirror_fen(c.fen)), value) << c.fen;
  }
}

// ---------------------------------------------------------------------------------------
// The blend, the initiative and king safety

TEST(EvalFormulas, PhaseBlend) {
  const struct {
    int mid, end, phase, expected;
  } cases[] = {
      {100, -100, 0, 100},   {100, -100, 64, 0},   {100, 0, 127, 0},     {0, 100, 127, 99},
      {-3, 0, 64, -2},  // the shift rounds towards minus infinity
      {-1, -1, 64, -1},      {100, -100, 128, -100}, {500, 7, 156, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(blend_phase(c.mid, c.end, c.phase), c.expected)
        << c.mid << " " << c.end << " " << c.phase;
}

TEST(EvalFormulas, InitiativeNeverChangesTheSign) {
  const struct {
    int end, c, expected;
  } cases[] = {
      {5, -89, 0},    {-5, -89, 0},  {0, 50, 0},       {0, -89, 0},    {100, 30, 130},
      {-100, 30, -130}, {100, -30, 70}, {-100, -30, -70}, {50, -50, 0},  {1, 1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply_initiative(c.end, c.c), c.expected) << c.end << " " << c.c;
}

TEST(EvalFormulas, KingSafetyTruncatesAndCapsTheMultiplier) {
  const struct {
    int weight, attackers, expected;
  } cases[] = {
      {10, 0, 0},   {10, 1, 37},  {10, 2, 87},   {3, 2, 7},    {10, 7, 250},
      {10, 8, 250}, {10, 30, 250}, {0, 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(king_safety(c.weight, c.attackers), c.expected) << c.weight << " " << c.attackers;
}

// The value is the blend of the terms; from phase 128 on the midgame sum has no say.
TEST_F(EvalTest, TotalIsTheBlendOfTheTerms) {
  const char* fens[] = {
      "8/8/8/3k4/8/8/3K4/4R3 w - -",             // phase 143
      "3r4/5k2/8/8/8/8/2K5/3R4 b - -",           // 130: one rook each
      "8/5pk1/6p1/8/3R4/6P1/5PK1/3r4 w - -",     // 130
      "r3k3/8/8/8/8/8/8/R3K3 w - -",             // 130
      "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b - -",  // 104: below the cut
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
  };
  for (const char* fen : fens) {
    eval_trace_t t = trace_fen(fen);
    int mid = 0, end = 0;
    for (int i = 0; i < TERM_COUNT; ++i) {
      mid += t.mid[i];
      end += t.end[i];
    }
    if (sd->pos->side == BLACK) mid = -mid, end = -end;
    EXPECT_EQ(t.total, eval(sd->pos)) << fen;
    if (t.phase >= PHASE_ENDGAME)
      EXPECT_EQ(t.total, end + TEMPO) << fen;
    else
      EXPECT_EQ(t.total, blend_phase(mid, end, t.phase) + TEMPO) << fen;
  }
}

// ---------------------------------------------------------------------------------------
// Single terms

// With two enemy queens only the one on the lower square number is examined: here the
// boxed-in queen on a8, so the knight's squares against the e4 queen score nothing until
// the a8 queen is gone.
TEST_F(EvalTest, QueenThreatsLookAtTheLowestQueenOnly) {
  eval_trace_t both = trace_fen("qb5k/pp4pp/8/8/4q3/8/8/KN6 w - -");
  EXPECT_EQ(both.mid[TERM_QUEEN_THREATS], 0);
  EXPECT_EQ(both.end[TERM_QUEEN_THREATS], 0);
  // c3 and d2 hit e4 and are safe: 2 * (16, -9)
  eval_trace_t one = trace_fen("1b5k/pp4pp/8/8/4q3/8/8/KN6 w - -");
  EXPECT_EQ(one.mid[TERM_QUEEN_THREATS], 32);
  EXPECT_EQ(one.end[TERM_QUEEN_THREATS], -18);
}

// Threats count only on squares of the mobility area: a piece defended by a pawn is not a
// target for the knight.
TEST_F(EvalTest, PawnDefendedPiecesAreNoKnightTargets) {
  eval_trace_t defended = trace_fen("4k3/7p/6b1/4N3/8/8/8/4K3 w - -");
  EXPECT_EQ(defended.mid[TERM_THREATS], 0);
  EXPECT_EQ(defended.end[TERM_THREATS], 0);
  eval_trace_t loose = trace_fen("4k3/8/6b1/4N3/8/8/8/4K3 w - -");
  EXPECT_EQ(loose.mid[TERM_THREATS], 26);
  EXPECT_EQ(loose.end[TERM_THREATS], 32);
}

// The enemy king is among the pieces a safe pawn threatens.
TEST_F(EvalTest, CheckingPawnCountsAsASafePawnThreat) {
  // d7 is covered by the c6 king, so the pawn is safe and attacks e8.
  eval_trace_t check = trace_fen("4k3/3P4/2K5/8/8/8/8/8 b - -");
  EXPECT_EQ(check.mid[TERM_PAWN_PLAY], 55);
  EXPECT_EQ(check.end[TERM_PAWN_PLAY], 45);
  // Without the check the pawn only has a safe push to d8.
  eval_trace_t quiet = trace_fen("5k2/3P4/2K5/8/8/8/8/8 w - -");
  EXPECT_EQ(quiet.mid[TERM_PAWN_PLAY], 1);
  EXPECT_EQ(quiet.end[TERM_PAWN_PLAY], 7);
}

TEST_F(EvalTest, BishopPairAndRookFiles) {
  // White: two bishops, rooks on an open, a half-open and a closed file. Black: one bishop,
  // a rook behind its own pawn.
  eval_trace_t t = trace_fen("1b2k3/4p2r/7p/8/8/4R3/1P5P/2BBKR1R w - -");
  EXPECT_EQ(t.mid[TERM_BISHOP_PAIR], 40);
  EXPECT_EQ(t.end[TERM_BISHOP_PAIR], 42);
  // f1 open (27, 5), e3 half-open against e7 (13, 2), h1 closed by its own h2 pawn
  EXPECT_EQ(t.mid[TERM_ROOK_FILES], 27 + 13);
  EXPECT_EQ(t.end[TERM_ROOK_FILES], 5 + 2);
}

}  // namespace
}  // namespace orvane
