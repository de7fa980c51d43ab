#include "tools/match/rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/chess960.h"

namespace orvane::match {
namespace {

// Plays a list of moves in long form; fails the test at the first one that is not legal.
void play_all(game_board* board, const std::string& moves) {
  std::istringstream words(moves);
  std::string word;
  while (words >> word) {
    const move_t m = board->parse_uci(word);
    ASSERT_NE(m, 0) << word << " is not legal here";
    board->play(m);
  }
}

game_board board_at(const std::string& fen, const std::string& moves = "") {
  game_board board;
  EXPECT_TRUE(board.set_fen(fen)) << fen;
  play_all(&board, moves);
  return board;
}

// ---- SAN ---------------------------------------------------------------------------

struct san_case {
  const char* fen;
  const char* san;  // as a book might write it
  const char* uci;  // the move it must name
  const char* out;  // how we write that move
};

const san_case san_cases[] = {
    // castling, both sides, both colours, with O and with zero
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1", "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O-O", "e1c1", "O-O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "0-0", "e8g8", "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "0-0-0+", "e8c8", "O-O-O"},
    // disambiguation by file, by rank, by both
    {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "b1d2", "Nbd2"},
    {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nfd2", "f3d2", "Nfd2"},
    {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", "a1a3", "R1a3"},
    {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", "a5a3", "R5a3"},
    {"2k5/8/8/8/4Q2Q/8/8/K6Q w - - 0 1", "Qh4e1", "h4e1", "Qh4e1"},
    {"2k5/8/8/8/4Q2Q/8/8/K6Q w - - 0 1", "Qhxe1", "", ""},  // h4 and h1 both fit
    // a pinned knight is no rival, so no disambiguation is written
    {"4k3/4r3/8/8/8/8/2N1N3/4K3 w - - 0 1", "Nd4", "c2d4", "Nd4"},
    // captures and check marks
    {"4k3/8/8/8/8/8/3p4/4KB2 w - - 0 1", "Kxd2", "e1d2", "Kxd2"},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "exd5", "e4d5", "exd5"},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "Bb5+", "f1b5", "Bb5+"},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "Bb5+!?", "f1b5", "Bb5+"},
    // en passant
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6", "exd6"},
    {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", "dxe3", "d4e3", "dxe3"},
    // promotions, with and without "=", with capture and check
    {"3rk3/4P3/8/8/8/8/8/K7 w - - 0 1", "exd8=Q+", "e7d8q", "exd8=Q+"},
    {"3rk3/4P3/8/8/8/8/8/K7 w - - 0 1", "exd8N", "e7d8n", "exd8=N"},
    {"6k1/P7/8/8/8/8/8/K7 w - - 0 1", "a8=R+", "a7a8r", "a8=R+"},
    {"6k1/P7/8/8/8/8/8/K7 w - - 0 1", "a8", "", ""},  // must name the piece
    // mate mark
    {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "Qh4#", "d8h4", "Qh4#"},
    // text that names nothing legal
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e5", "", ""},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "O-O", "", ""},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Nf3e4", "", ""},
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Zz9", "", ""},
};

void PrintTo(const san_case& c, std::ostream* os) { *os << c.san << " in " << c.fen; }

class SanTest : public ::testing::TestWithParam<san_case> {};

TEST_P(SanTest, ReadsAndWrites) {
  const san_case& c = GetParam();
  const game_board board = board_at(c.fen);
  const move_t m = board.parse_san(c.san);
  if (*c.uci == '\0') {
    EXPECT_EQ(m, 0) << c.san << " read as " << uci_text(m);
    return;
  }
  ASSERT_NE(m, 0) << c.san;
  EXPECT_EQ(uci_text(m), c.uci);
  EXPECT_EQ(board.san(m), c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, SanTest, ::testing::ValuesIn(san_cases));

// Every legal move written as SAN must read back as itself, in positions crowded with
// promotions, castling, en passant and rival pieces.
TEST(San, EveryLegalMoveRoundTrips) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      "4k3/8/8/2pP4/8/8/8/Q3K2Q w - c6 0 1",
  };
  for (const char* fen : fens) {
    const game_board board = board_at(fen);
    for (move_t m : board.legal_moves()) {
      const std::string san = board.san(m);
      EXPECT_EQ(board.parse_san(san), m) << fen << ": " << uci_text(m) << " as " << san;
    }
  }
}

TEST(Uci, NeedsExactSquaresAndPromotion) {
  const game_board board = board_at("4k3/P7/8/8/8/8/8/R3K2R w KQ - 0 1");
  EXPECT_EQ(uci_text(board.parse_uci("a7a8q")), "a7a8q");
  EXPECT_EQ(uci_text(board.parse_uci("a7a8n")), "a7a8n");
  EXPECT_EQ(board.parse_uci("a7a8"), 0);   // a promotion must name its piece
  EXPECT_EQ(board.parse_uci("a7a8k"), 0);
  EXPECT_EQ(board.parse_uci("e1e2q"), 0);  // and nothing else may
  EXPECT_EQ(uci_text(board.parse_uci("e1g1")), "e1g1");
  EXPECT_EQ(uci_text(board.parse_uci("e1c1")), "e1c1");
  EXPECT_EQ(board.parse_uci("(none)"), 0);
  EXPECT_EQ(board.parse_uci("0000"), 0);
  EXPECT_EQ(board.parse_uci("e1i1"), 0);
  EXPECT_EQ(board.parse_uci(""), 0);
}

// ---- Chess960 ----------------------------------------------------------------------

TEST(Chess960, CastlingInSanAndInBothLongForms) {
  testing_support::chess960_setting on(true);
  game_board board = board_at("rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1");
  const move_t short_castling = board.parse_uci("b1h1");
  ASSERT_NE(short_castling, 0);
  EXPECT_EQ(board.parse_uci("b1g1"), short_castling);  // the king's destination names it too
  EXPECT_EQ(board.parse_san("O-O"), short_castling);
  EXPECT_EQ(board.san(short_castling), "O-O");
  EXPECT_EQ(uci_text(short_castling), "b1h1");
  const move_t long_castling = board.parse_uci("b1a1");
  EXPECT_EQ(board.parse_san("O-O-O"), long_castling);
  EXPECT_EQ(board.san(long_castling), "O-O-O");
  EXPECT_EQ(board.san(board.parse_uci("b1c1")), "Kc1");  // one file: a king move

  // Castling takes nothing, so the fifty-move count goes on.
  play_all(&board, "a2a3 a7a6 b1h1 b8a8");
  EXPECT_EQ(board.halfmove_clock(), 2);
  EXPECT_EQ(board.position().board[62], piece_code(WHITE, KING));
  EXPECT_EQ(board.position().board[61], piece_code(WHITE, ROOK));
  EXPECT_EQ(board.position().board[2], piece_code(BLACK, KING));
  EXPECT_EQ(board.position().board[3], piece_code(BLACK, ROOK));

  // On the standard squares too, castling is the king taking its rook.
  board = board_at("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  EXPECT_EQ(uci_text(board.parse_uci("e1g1")), "e1h1");
  EXPECT_EQ(uci_text(board.parse_san("O-O-O")), "e1a1");
}

TEST(Chess960, EveryLegalMoveRoundTripsThroughSan) {
  testing_support::chess960_setting on(true);
  for (const char* fen : {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1",
                          "2rk1r2/8/8/8/8/8/8/2RK1R2 w KQkq - 0 1",
                          "r4kr1/8/8/8/8/8/8/R4KR1 b KQkq - 0 1"}) {
    const game_board board = board_at(fen);
    for (move_t m : board.legal_moves()) {
      const std::string san = board.san(m);
      EXPECT_EQ(board.parse_san(san), m) << fen << ": " << uci_text(m) << " as " << san;
      EXPECT_EQ(board.parse_uci(uci_text(m)), m) << fen << ": " << uci_text(m);
    }
  }
}

// ---- end of the game ---------------------------------------------------------------

TEST(Judge, CheckmateAndStalemate) {
  game_board fools = board_at(
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "f2f3 e7e5 g2g4 d8h4");
  EXPECT_EQ(fools.judge(0).result, result_t::black_wins);
  EXPECT_EQ(fools.judge(0).reason, end_reason::checkmate);

  const game_board back_rank = board_at("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8");
  EXPECT_EQ(back_rank.judge(0).result, result_t::white_wins);

  const game_board stalemate = board_at("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
  EXPECT_EQ(stalemate.judge(0).result, result_t::draw);
  EXPECT_EQ(stalemate.judge(0).reason, end_reason::stalemate);

  // In check but with a way out: the game goes on.
  const game_board check = board_at("7k/8/6K1/8/8/8/8/7R b - - 0 1");
  EXPECT_EQ(check.judge(0).result, result_t::none);
}

struct material_case {
  const char* fen;
  bool dead;
};

const material_case material_cases[] = {
    {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", true},        // K v K
    {"8/8/4k3/8/8/3K4/5N2/8 w - - 0 1", true},      // K+N v K
    {"8/8/4k3/8/8/3K4/5b2/8 b - - 0 1", true},      // K v K+B
    {"8/8/4k1b1/8/8/3K4/8/5B2 w - - 0 1", true},    // both bishops on light squares
    {"8/8/4kb2/8/8/3K4/8/5B2 w - - 0 1", false},    // opposite colours: mate is possible
    {"8/8/4k3/8/8/3K4/4BB2/8 w - - 0 1", false},    // bishop pair
    {"8/8/4k3/8/8/3K4/3B1B2/8 w - - 0 1", true},    // two bishops on one colour
    {"8/8/4k3/8/8/3K4/4NN2/8 w - - 0 1", false},    // two knights
    {"8/8/4k1n1/8/8/3K4/5N2/8 w - - 0 1", false},   // knight each
    {"8/8/4k3/8/8/3K4/4BN2/8 w - - 0 1", false},    // bishop and knight
    {"8/8/4k3/8/8/3K4/5P2/8 w - - 0 1", false},     // a pawn
    {"8/8/4k3/8/8/3K4/5R2/8 w - - 0 1", false},     // a rook
};

void PrintTo(const material_case& c, std::ostream* os) { *os << c.fen; }

class MaterialTest : public ::testing::TestWithParam<material_case> {};

TEST_P(MaterialTest, DeadPositions) {
  const game_board board = board_at(GetParam().fen);
  EXPECT_EQ(board.insufficient_material(), GetParam().dead);
  const verdict_t v = board.judge(0);
  EXPECT_EQ(v.reason == end_reason::insufficient_material, GetParam().dead);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaterialTest, ::testing::ValuesIn(material_cases));

TEST(Judge, FiftyMoveRule) {
  // The FEN's clock counts: one more quiet move reaches a hundred plies.
  game_board board = board_at("4k3/8/8/8/8/8/8/R3K3 w - - 99 80");
  EXPECT_EQ(board.judge(0).result, result_t::none);
  play_all(&board, "a1a2");
  EXPECT_EQ(board.halfmove_clock(), 100);
  EXPECT_EQ(board.judge(0).reason, end_reason::fifty_moves);

  // A pawn move resets the count.
  game_board pawn = board_at("4k3/8/8/8/8/8/P7/R3K3 w - - 99 80", "a2a3");
  EXPECT_EQ(pawn.halfmove_clock(), 0);
  EXPECT_EQ(pawn.judge(0).result, result_t::none);

  // Mate on the hundredth ply is still mate.
  const game_board mate = board_at("6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80", "a1a8");
  EXPECT_EQ(mate.judge(0).reason, end_reason::checkmate);
}

TEST(Judge, MaximumLength) {
  game_board board;
  play_all(&board, "g1f3 g8f6 b1c3");
  EXPECT_EQ(board.judge(4).result, result_t::none);
  play_all(&board, "b8c6");
  EXPECT_EQ(board.judge(4).reason, end_reason::max_length);
  EXPECT_EQ(board.judge(0).result, result_t::none);
}

struct repetition_case {
  const char* name;
  const char* fen;
  const char* moves;
  int expected;  // occurrences of the final position
};

constexpr const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr const char* shuffle = " g8f6 g1f3 f6g8 f3g1";

const repetition_case repetition_cases[] = {
    {"KnightsTwice", start, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 3},
    {"OnceIsTwo", start, "g1f3 g8f6 f3g1 f6g8", 2},
    // After e2e4 no black pawn can take en passant, so the marked e3 does not count.
    {"DeadEnPassantIgnored", start, "e2e4 g8f6 g1f3 f6g8 f3g1 g8f6 g1f3 f6g8 f3g1", 3},
    // Here d4 can take on e3: the position right after e2e4 differs from its repeats.
    {"LiveEnPassantCounts", "rnbqkbnr/ppp1pppp/8/8/3p4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "e2e4 g8f6 g1f3 f6g8 f3g1 g8f6 g1f3 f6g8 f3g1", 2},
    // Kings that walk out and back return to a position without castling rights.
    {"CastlingRightsDiffer", start, "e2e4 e7e5 e1e2 e8e7 e2e1 e7e8", 1},
    // A pawn move in between makes the earlier positions unreachable.
    {"PawnMoveCuts", start, "g1f3 g8f6 f3g1 f6g8 e2e3 e7e6 g1f3 g8f6 f3g1 f6g8", 2},
};

void PrintTo(const repetition_case& c, std::ostream* os) { *os << c.name; }

class RepetitionTest : public ::testing::TestWithParam<repetition_case> {};

TEST_P(RepetitionTest, CountsEqualPositions) {
  const repetition_case& c = GetParam();
  const game_board board = board_at(c.fen, c.moves);
  EXPECT_EQ(board.repetitions(), c.expected);
  EXPECT_EQ(board.judge(0).reason == end_reason::repetition, c.expected >= 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepetitionTest, ::testing::ValuesIn(repetition_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Repetition, LiveEnPassantNeedsOneMoreShuffle) {
  game_board board = board_at("rnbqkbnr/ppp1pppp/8/8/3p4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                              std::string("e2e4") + shuffle + shuffle);
  EXPECT_EQ(board.judge(0).result, result_t::none);
  play_all(&board, shuffle);
  EXPECT_EQ(board.judge(0).reason, end_reason::repetition);
}

TEST(Board, RefusesUnplayableFen) {
  game_board board;
  play_all(&board, "e2e4");
  EXPECT_FALSE(board.set_fen("8/8/8/8/8/8/8/8 w - - 0 1"));           // no kings
  EXPECT_FALSE(board.set_fen("4k3/8/8/8/8/8/8/4R1K1 w - - 0 1"));  // the king can be taken
  EXPECT_EQ(board.plies(), 1);  // unchanged after a refusal
}

TEST(Board, MoveNumbersFollowTheFen) {
  game_board board = board_at("4k3/8/8/8/8/8/8/R3K3 b - - 3 41");
  EXPECT_EQ(board.first_fullmove(), 41);
  EXPECT_EQ(board.fullmove_number(), 41);
  play_all(&board, "e8d7");
  EXPECT_EQ(board.fullmove_number(), 42);
  EXPECT_EQ(board.halfmove_clock(), 4);
}

}  // namespace
}  // namespace orvane::match
