// Move text in both directions and the board print.
#include "board/util.h"

#include <gtest/gtest.h>

#include <string>

#include "board/make.h"
#include "support/record.h"
#include "support/squares.h"

namespace orvane {
namespace {

using testing_support::sq;

// The four literal values all have zero in their low twelve bits, where two six-bit squares would
// sit. Testing more than plain 0 shows that a flag or stray high bits do not turn an empty code
// into a move.
TEST(MoveText, NoMoveReadsNone) {
  for (move_t m : {0, QUIET_FLAG, 0x10000, i32(0xfff01000u), 0x7fff0000})
    EXPECT_STREQ(m_to_str(m), "(none)") << m;
}

TEST(MoveText, WritesLongAlgebraic) {
  struct text_case {
    move_t move;
    const char* text;
  };
  // The text depends on the two squares and a known promotion piece. Extra bits added with | must
  // not change it, and promotion code 7 drops the fifth letter instead of printing a wrong one.
  const text_case cases[] = {
      {make_move_code(sq("e2"), sq("e4")), "e2e4"},
      {make_move_code(sq("e1"), sq("g1")), "e1g1"},
      {make_move_code(sq("a8"), sq("h1")), "a8h1"},
      {make_move_code(sq("h1"), sq("a8")), "h1a8"},
      {make_move_code(sq("e7"), sq("e8"), QUEEN), "e7e8q"},
      {make_move_code(sq("b2"), sq("a1"), KNIGHT), "b2a1n"},
      {make_move_code(sq("g7"), sq("h8"), ROOK), "g7h8r"},
      {make_move_code(sq("c7"), sq("c8"), BISHOP), "c7c8b"},
      {make_move_code(sq("e2"), sq("e4")) | QUIET_FLAG, "e2e4"},
      {make_move_code(sq("d7"), sq("d8"), QUEEN) | i32(0x7ff10000), "d7d8q"},
      {make_move_code(sq("d7"), sq("d8"), 7), "d7d8"},  // no such promotion
  };
  for (const text_case& c : cases) EXPECT_STREQ(m_to_str(c.move), c.text);
}

TEST(MoveText, ReadsTheFirstFourOrFiveCharacters) {
  struct read_case {
    const char* text;
    move_t move;
  };
  // Raw numbers pin the square order, which starts at a8 and runs along each rank: e7 is (8 - 7) *
  // 8 + 4 = 12, and a1 is 56. The promotion letter must be lower case; any other fifth character
  // is ignored and the plain move is kept. Text shorter than four characters gives 0.
  const read_case cases[] = {
      {"e7e8q", make_move_code(12, 4, QUEEN)},
      {"e7e8q\n", make_move_code(12, 4, QUEEN)},
      {"e2e4\n", make_move_code(52, 36)},
      {"e2e4 e7e5", make_move_code(52, 36)},
      {"e2e4", make_move_code(52, 36)},
      {"a1h8", make_move_code(56, 7)},
      {"b2b1n", make_move_code(sq("b2"), sq("b1"), KNIGHT)},
      {"b2b1r", make_move_code(sq("b2"), sq("b1"), ROOK)},
      {"b2b1b", make_move_code(sq("b2"), sq("b1"), BISHOP)},
      {"e7e8Q", make_move_code(12, 4)},
      {"e7e8x", make_move_code(12, 4)},
      {"", 0},
      {"e", 0},
      {"e7", 0},
      {"e7e", 0},
  };
  for (const read_case& c : cases) EXPECT_EQ(str_to_m(c.text), c.move) << '"' << c.text << '"';
}

TEST(MoveText, GarbageStaysInsideTheMoveFields) {
  for (const char* text : {"zz99", "\x01\x02\x03\x04", "\xff\xfe\xfd\xfcq", "a9i0"}) {
    const move_t m = str_to_m(text);
    // Bad characters may yield some meaningless move, and which one is left open. The rule is that
    // the result fits in the low 16 bits and never carries QUIET_FLAG.
    EXPECT_EQ(m & ~0xffff, 0) << text;
    EXPECT_EQ(m & QUIET_FLAG, 0) << text;
  }
}

// Goes through all 4096 square pairs without regard to legality. Each promotion code from 1 to
// QUEEN needs its own letter, or the way back would lose it.
TEST(MoveText, RoundTrip) {
  for (int from = 0; from < 64; ++from)
    for (int to = 0; to < 64; ++to)
      for (int promotion = 0; promotion <= QUEEN; ++promotion) {
        const move_t m = make_move_code(from, to, promotion);
        // These codes print as "(none)", which cannot be read back as the same move.
        if (is_no_move(m)) continue;
        // ASSERT ends the test at the first mismatch, so one broken rule does not print thousands
        // of failures.
        ASSERT_EQ(str_to_m(m_to_str(m)), m) << m_to_str(m);
      }
}

class BoardPrint : public testing_support::record_test {};

TEST_F(BoardPrint, StartPosition) {
  setup(initial_fen);
  testing::internal::CaptureStdout();
  print_board(sd->pos);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n"
            " r n b q k b n r\n"
            " p p p p p p p p\n"
            " . . . . . . . .\n"
            " . . . . . . . .\n"
            " . . . . . . . .\n"
            " . . . . . . . .\n"
            " P P P P P P P P\n"
            " R N B Q K B N R\n"
            "\n"
            " a b c d e f g h \n"
            "\n");
}

TEST_F(BoardPrint, ShowsEachSquare) {
  setup("7k/8/8/3Pp3/8/8/8/K7 w - e6");
  testing::internal::CaptureStdout();
  print_board(sd->pos);
  const std::string out = testing::internal::GetCapturedStdout();
  // The 19 characters are the leading newline, eight squares of two characters each, the newline
  // and the space that opens the next rank. This fixes h8 as the last square of the first printed
  // rank.
  EXPECT_EQ(out.substr(0, 19), "\n . . . . . . . k\n ");
  EXPECT_NE(out.find(" . . . P p . . .\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" K . . . . . . .\n\n a b"), std::string::npos) << out;
}

}  // namespace
}  // namespace orvane
