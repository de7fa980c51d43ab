#include "tools/match/book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/fen.h"
#include "openings/book.h"
#include "search/records.h"
#include "tools/match/random_opening.h"
#include "tools/match/rules.h"

namespace orvane::match {
namespace {

// Joins the moves in UCI form with single spaces, so a whole opening compares as one string.
std::string moves_text(const opening_t& o) {
  std::string text;
  for (move_t m : o.moves) {
    if (!text.empty()) text += ' ';
    text.append(uci_text(m));
  }
  return text;
}

// Game one hides moves where a parser could trip: a semicolon inside braces must not start a line
// comment, the nested variation must close at its own bracket, and the 4. h4 after the real
// semicolon must not be played. Game two needs its FEN, as e5d6 is an en passant capture.
TEST(PgnBook, ReadsMoveTextAroundCommentsVariationsAndNumbers) {
  const std::string pgn = R"([Event "one"]
[White "A"]
[Result "1/2-1/2"]

1. e4 {a comment; with a semicolon} e5 2.Nf3 $1 Nc6 (2... d6 {inner} (2... f5)) 3. Bb5
a6 ; a line comment hides the rest of its line: 4. h4
4. Ba4 Nf6 5. O-O 1/2-1/2

[Event "two"]
[FEN "4k3/8/8/3pP3/8/8/8/4K2R w K d6 0 30"]
[SetUp "1"]

30. exd6+ Kd7 31. O-O *

[Event "three"]

1. d4 d5 2. c4 dxc4 3. e4 e5 4. dxe5 Qxd1+ 5. Kxd1 Bg4+ 0-1
)";
  const book_t book = parse_pgn_book(pgn);
  ASSERT_EQ(book.openings.size(), 3u);
  EXPECT_TRUE(book.warnings.empty());
  EXPECT_EQ(book.openings[0].fen, "");
  EXPECT_EQ(moves_text(book.openings[0]), "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1");
  EXPECT_EQ(book.openings[1].fen, "4k3/8/8/3pP3/8/8/8/4K2R w K d6 0 30");
  EXPECT_EQ(moves_text(book.openings[1]), "e5d6 e8d7 e1g1");
  EXPECT_EQ(moves_text(book.openings[2]), "d2d4 d7d5 c2c4 d5c4 e2e4 e7e5 d4e5 d8d1 e1d1 c8g4");
}

// The moves before the illegal Ke3 are kept, and Nc6 after it is dropped. The game without moves
// gives a warning but no opening, hence two openings and two warnings from three games.
TEST(PgnBook, IllegalMoveEndsThatOpeningOnly) {
  const std::string pgn = R"([Event "bad"]

1. e4 e5 2. Ke3 Nc6 *

[Event "empty"]

*

[Event "good"]

1. c4 *
)";
  const book_t book = parse_pgn_book(pgn);
  ASSERT_EQ(book.openings.size(), 2u);
  EXPECT_EQ(moves_text(book.openings[0]), "e2e4 e7e5");
  EXPECT_EQ(moves_text(book.openings[1]), "c2c4");
  ASSERT_EQ(book.warnings.size(), 2u);
  EXPECT_NE(book.warnings[0].find("Ke3"), std::string::npos);
  EXPECT_NE(book.warnings[1].find("game 2"), std::string::npos);
}

TEST(EpdBook, TakesFourFieldsAndSkipsTheRest) {
  const std::string epd =
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5; id \"x\";\n"
      "\n"
      "# a comment line\n"
      "8/8/8/8/8/8/8/8 w - -\n"
      "4k3/8/8/8/8/8/8/4K3 w -\n"
      "4k3/8/8/8/8/8/8/4K2R w K - 0 1\n";
  const book_t book = parse_epd_book(epd);
  ASSERT_EQ(book.openings.size(), 2u);
  EXPECT_EQ(book.openings[0].fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
  EXPECT_EQ(book.openings[1].fen, "4k3/8/8/8/8/8/8/4K2R w K -");
  EXPECT_TRUE(book.openings[0].moves.empty());
  ASSERT_EQ(book.warnings.size(), 2u);
  EXPECT_NE(book.warnings[0].find("line 4"), std::string::npos);
  EXPECT_NE(book.warnings[1].find("line 5"), std::string::npos);
}

TEST(Book, PliesLimitAndOrder) {
  book_t book;
  book.openings.push_back({"", {make_move_code(52, 36), make_move_code(12, 28)}});
  limit_plies(&book, 1);
  EXPECT_EQ(book.openings[0].moves.size(), 1u);

  EXPECT_EQ(opening_order(4, 2, false, 0), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(opening_order(4, 6, false, 0), (std::vector<int>{2, 3, 0, 1}));

  const std::vector<int> shuffled = opening_order(50, 0, true, 7);
  EXPECT_EQ(shuffled, opening_order(50, 0, true, 7));
  EXPECT_NE(shuffled, opening_order(50, 0, true, 8));
  std::vector<int> sorted = shuffled;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, opening_order(50, 0, false, 0));
  // The start index applies to the shuffled order.
  EXPECT_EQ(opening_order(50, 3, true, 7).front(), shuffled[3]);
  // The order a seed gives is the engine's own generator's, whatever the standard library.
  EXPECT_EQ(opening_order(10, 0, true, 7), (std::vector<int>{8, 1, 5, 9, 0, 4, 3, 2, 6, 7}));
}

// The match tool's reader and the one genfens uses cut the same text into the same games:
// both end each game on the same position. The old genfens reader lost every game after
// an unclosed comment, took a stray bracket for the start of a game and a glued glyph for
// part of a move.
TEST(PgnBook, BothReadersEndEveryGameOnTheSamePosition) {
  struct case_t {
    const char* what;
    const char* pgn;
    std::size_t games;
  };
  const case_t cases[] = {
      {"comments, variations and glyphs",
       "[Event \"1\"]\n\n1. e4 {c} e5 (1... c5 (1... e6)) 2. Nf3 $1 Nc6 3.Bb5 a6 *\n", 1},
      {"a glued glyph", "[Event \"1\"]\n\n1. d4$1 d5 2. c4 *\n", 1},
      {"an unclosed comment inside a variation",
       "[Event \"1\"]\n\n1. e4 (1. d4 {oops ) e5 2. Nf3 *\n\n[Event \"2\"]\n\n1. d4 d5 *\n", 2},
      {"an unclosed comment",
       "[Event \"1\"]\n\n1. c4 {oops e5 *\n\n[Event \"2\"]\n\n1. Nf3 d5 2. g3 *\n", 2},
      {"stray brackets before a game", "} )\n[Event \"1\"]\n\n1. e4 *\n", 1},
      {"a set-up position",
       "[FEN \"4k3/8/8/3pP3/8/8/8/4K2R w K d6 0 30\"]\n\n30. exd6+ Kd7 *\n", 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const book_t book = parse_pgn_book(c.pgn);
    auto sd = std::make_unique<search_data_t>();
    reset_search_data(sd.get());
    opening_book_t positions;
    read_pgn_book(c.pgn, sd.get(), &positions);
    ASSERT_EQ(book.openings.size(), c.games);
    ASSERT_EQ(positions.positions.size(), c.games);
    for (std::size_t g = 0; g < c.games; ++g) {
      game_board board;
      if (book.openings[g].fen.empty())
        board.set_startpos();
      else
        ASSERT_TRUE(board.set_fen(book.openings[g].fen));
      for (move_t m : book.openings[g].moves) board.play(m);
      char fen[FEN_BYTES];
      write_fen(&board.position(), board.fullmove_number(), fen);
      EXPECT_EQ(positions.positions[g].fen, fen) << "game " << g + 1;
    }
  }
}

// The first games and lines of the books matches use (tests/data/books, with their CRLF
// line ends): every game of the PGN book must load, and the EPD book's lines as well.
TEST(Book, MatchBooksLoadCompletely) {
  const std::filesystem::path dir = ORVANE_BOOKS_DIR;
  book_t book;
  std::string error;
  ASSERT_TRUE(load_book((dir / "openings.pgn").string(), &book, &error)) << error;
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(book.warnings.empty()) << book.warnings.front();
  EXPECT_EQ(book.openings.size(), 40u);
  for (const opening_t& o : book.openings) ASSERT_EQ(o.moves.size(), 16u) << moves_text(o);

  book_t epd;
  ASSERT_TRUE(load_book((dir / "openings.epd").string(), &epd, &error)) << error;
  EXPECT_EQ(epd.openings.size(), 40u);
  EXPECT_TRUE(epd.warnings.empty()) << epd.warnings.front();
}

// A book line extended by random plies: the line a seed gives is pinned, so that a match or
// a data run can be played again from its seed on any machine and standard library.
TEST(RandomOpening, TheSeedGivesTheLine) {
  game_board board;
  const opening_t e4{"", {board.parse_uci("e2e4")}};
  struct case_t {
    opening_t opening;
    int plies;
    u64 seed;
    std::string moves;
  };
  const case_t cases[] = {
      {{}, 6, 1, "f2f3 g8h6 g2g4 e7e5 c2c3 b7b5"},
      {{}, 6, 2, "c2c4 b7b6 a2a3 g8f6 b2b4 e7e5"},
      {e4, 5, 3, "e2e4 c7c5 g1f3 a7a5 f1e2 a5a4"},  // after the book's own move
      {e4, 0, 3, "e2e4"},
      // The third ply would end the game by the fifty-move rule: every try stops after two,
      // and the longest is kept.
      {{"4k3/8/8/8/8/8/8/R3K3 w - - 97 80", {}}, 4, 5, "a1a5 e8f7"},
      {{"4k3/8/8/8/8/8/8/R3K3 w - - 99 80", {}}, 4, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opening.fen + " " + moves_text(c.opening) + " seed " + std::to_string(c.seed));
    const opening_t line = extend_randomly(c.opening, c.plies, c.seed);
    EXPECT_EQ(line.fen, c.opening.fen);
    EXPECT_EQ(moves_text(line), c.moves);
  }
}

}  // namespace
}  // namespace orvane::match
