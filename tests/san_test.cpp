// Reading SAN, the notation of PGN books, and writing FEN: each against positions set up
// by the engine's own FEN reader and moves named in coordinate notation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/san.h"
#include "board/util.h"
#include "support/record.h"

namespace orvane {
namespace {

using testing_support::record_test;

class San : public record_test {};

TEST_F(San, NamesTheOneLegalMoveOrNone) {
  struct san_case {
    const char* fen;
    const char* san;
    const char* move;  // "" for none
  };
  const san_case cases[] = {
      {initial_fen, "e4", "e2e4"},
      {initial_fen, "Nf3", "g1f3"},
      {initial_fen, "Nf3!?", "g1f3"},
      {initial_fen, "Ng1-f3", "g1f3"},
      {initial_fen, "e5", ""},        // no pawn gets there
      {initial_fen, "Ke2", ""},       // blocked
      {initial_fen, "O-O", ""},
      {initial_fen, "Nd2", ""},       // d2 holds a pawn
      // captures, with and without the x, and pawn captures by file
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "exd5", "e4d5"},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "ed5", "e4d5"},
      // two knights reach d2: the file or the rank must tell them apart
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nd2", ""},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nbd2", "b1d2"},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "Nfd2", "f3d2"},
      {"4k3/8/8/8/R7/8/8/R3K3 w - - 0 1", "R1a2", "a1a2"},
      {"4k3/8/8/8/R7/8/8/R3K3 w - - 0 1", "R4a2", "a4a2"},
      // a pinned piece's move is no legal move, so the other one is meant
      {"4r2k/8/8/8/1N6/4N3/8/4K3 w - - 0 1", "Nd5", "b4d5"},
      // promotions in the forms books use
      {"8/P3k3/8/8/8/8/8/4K3 w - - 0 1", "a8=Q", "a7a8q"},
      {"8/P3k3/8/8/8/8/8/4K3 w - - 0 1", "a8N+", "a7a8n"},
      {"8/P3k3/8/8/8/8/8/4K3 w - - 0 1", "a8r", "a7a8r"},
      {"8/P3k3/8/8/8/8/8/4K3 w - - 0 1", "a8", ""},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1", "axb8=Q#", "a7b8q"},
      // castling, with letters or zeros; black too
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1g1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0-0", "e1c1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O+", "e8c8"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", "O-O", ""},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Kg1", ""},  // castling is not a king step
      // nonsense
      {initial_fen, "", ""},
      {initial_fen, "Zz9", ""},
      {initial_fen, "e4e5e6e7e8e9e4e5e6e7", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.san);
    const position_t* pos = setup(c.fen);
    const move_t move = san_move_named(pos, c.san);
    EXPECT_EQ(std::string(move == 0 ? "" : m_to_str(move)), c.move);
  }
}

TEST_F(San, FenIsWrittenAsReadAndAfterMoves) {
  struct fen_case {
    const char* position;  // as "position fen" or with "moves" takes it
    int fullmove;
    const char* fen;
  };
  const fen_case cases[] = {
      {initial_fen, 1, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      // a double push leaves an en-passant square only where a pawn can take there
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4", 1,
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4 a7a6 e4e5 d7d5", 3,
       "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      // the fifty-move count runs on from the FEN's; rights go as king and rooks move
      {"4k3/8/8/8/8/8/8/4K2R b K - 0 40 moves e8d8 e1g1", 41, "3k4/8/8/8/8/8/8/5RK1 b - - 2 41"},
      {"4k3/8/8/8/8/8/8/4K2R b K - 7 40 moves e8d8 e1g1", 41, "3k4/8/8/8/8/8/8/5RK1 b - - 9 41"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves a1b1", 1, "r3k2r/8/8/8/8/8/8/1R2K2R b Kkq - 1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    char fen[FEN_BYTES];
    write_fen(setup(c.position), c.fullmove, fen);
    EXPECT_EQ(std::string(fen), c.fen);
    // Read back, the same position and the same counters.
    const position_t before = *sd->pos;
    write_fen(setup(fen), c.fullmove, fen);
    EXPECT_EQ(std::string(fen), c.fen);
    EXPECT_EQ(sd->pos->c_flag, before.c_flag);
  }
}

}  // namespace
}  // namespace orvane
