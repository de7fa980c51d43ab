// From PGN games to labelled quiet positions.
#include "tools/tune/extract.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "board/position.h"
#include "tools/match/rules.h"

namespace orvane::tune {
namespace {

class ExtractTest : public testing::Test {
 protected:
  // Runs once before the first test of this suite; the plain TESTs below, which only handle FENs
  // and text, do without it.
  static void SetUpTestSuite() { init_search_memory(); }
};

struct quiet_case {
  const char* fen;
  bool quiet;
};

// The same queen and pawn appear with either side to move, since quietness depends on what the
// mover can take.
TEST_F(ExtractTest, QuietMeansNoGainInTheQuiescenceSearch) {
  const quiet_case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true},
      {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", false},      // exd5 wins the queen
      {"4k3/8/8/3q4/4P3/8/8/4K3 b - - 0 1", false},      // ...Qxe4+ wins a pawn
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", true},         // nothing to take, no check to give
      {"4k3/8/8/8/8/8/4q3/4K3 w - - 0 1", false},        // in check
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", false},         // a8=Q
  };
  auto game = std::make_unique<search_data_t>();
  auto worker = std::make_unique<search_data_t>();
  reset_search_data(game.get());
  reset_search_data(worker.get());
  // Both objects serve every case, so the order matters: the FEN goes into game, worker is set up
  // from game, and only then is worker judged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    read_fen(game.get(), c.fen);
    init_search_data(worker.get(), game.get(), 0);
    EXPECT_EQ(is_quiet(worker.get()), c.quiet);
  }
}

struct fen_case {
  const char* fen;
};

TEST(FenOf, WritesWhatWasRead) {
  // Between them these cover full, partial and no castling rights, non-zero clocks, and an
  // en-passant square that must survive because the e5 pawn can take on f6.
  for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/8/8/8/8/8/8/R3K2R b Kq - 7 33",
                          "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
                          "8/8/4k3/3b4/8/3NK3/8/8 w - - 99 160"}) {
    match::game_board board;
    ASSERT_TRUE(board.set_fen(fen)) << fen;
    // The counters come from the board, as fen_of overwrites the position's own fifty-move count
    // with the one it is given.
    EXPECT_EQ(fen_of(board.position(), board.halfmove_clock(), board.fullmove_number()), fen);
  }
}

TEST(PositionLine, ReadsBackAndRefusesOtherText) {
  const labelled_position_t p{"8/8/4k3/3b4/8/3NK3/8/8 w - - 0 60", 0.5};
  const std::string line = position_line(p);
  EXPECT_EQ(line, "8/8/4k3/3b4/8/3NK3/8/8 w - - 0 60 [0.5]");
  labelled_position_t q;
  ASSERT_TRUE(parse_position_line(line, &q));
  EXPECT_EQ(q.fen, p.fen);
  EXPECT_EQ(q.result, 0.5);
  // Refused in turn for having no bracket, no number, a result above 1, no space before the
  // bracket (so no FEN), and text after the closing bracket.
  for (const char* bad : {"8/8/4k3/8/8/8/8/4K3 w - - 0 1", "8/8 w [x]", "8/8 w [1.5]", "[1.0]",
                          "8/8 w [1.0] extra"})
    EXPECT_FALSE(parse_position_line(bad, &q)) << bad;
}

// Only the first game has both a result and a normal end. Its comments mix book marks, scores and
// an adjudication note, none of which may disturb the count of ten moves.
const char* const three_games = R"([Event "t"]
[White "A"]
[Black "B"]
[Result "1-0"]
[Termination "normal"]

1. e4 {book} e5 {book} 2. Nf3 {+0.20/5 0.01s} Nc6 {-0.10/5 0.01s} 3. Bb5 a6
4. Ba4 Nf6 5. O-O Be7 {White wins by adjudication: both engines agree} 1-0

[Event "t"]
[Result "0-1"]
[Termination "time forfeit"]

1. d4 d5 2. c4 0-1

[Event "t"]
[Result "*"]

1. e4 *
)";

TEST_F(ExtractTest, GamesBecomeLabelledPositions) {
  std::istringstream in(three_games);
  pgn_game_reader reader(in);
  std::vector<pgn_game_t> games;
  for (pgn_game_t g; reader.next(&g);) games.push_back(g);
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[0].result, "1-0");
  EXPECT_EQ(games[0].termination, "normal");
  EXPECT_EQ(games[0].game.moves.size(), 10u);
  EXPECT_EQ(games[1].termination, "time forfeit");
  EXPECT_EQ(games[2].result, "*");

  extract_settings_t settings;
  // Ten moves give eleven positions, plies 0 to 10; leaving out plies 0 and 1 makes the nine
  // expected below.
  settings.skip_plies = 2;
  position_extractor x(settings);
  std::vector<labelled_position_t> out;
  for (const auto& g : games) x.add_game(g, &out);
  const extract_stats_t& s = x.stats();
  EXPECT_EQ(s.games, 3);
  EXPECT_EQ(s.games_skipped, 2);  // the time loss and the unfinished game
  EXPECT_EQ(s.positions, 9);      // plies 2 to 10 of the first game
  // Each counted position must end in one outcome, so a new filter needs its own counter in this
  // sum.
  EXPECT_EQ(s.kept + s.in_check + s.not_quiet + s.duplicates + s.thinned, s.positions);
  EXPECT_EQ(s.kept, static_cast<long long>(out.size()));
  // More than three must survive here, or the limit of two per game further down would have little
  // to thin out.
  EXPECT_GT(s.kept, 3);
  // The label is White's result whichever side is to move, so a White win gives 1.0 throughout.
  for (const auto& p : out) EXPECT_EQ(p.result, 1.0) << p.fen;
  // The engine's FEN: no en-passant square where no pawn can take there.
  EXPECT_EQ(out.front().fen, "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");

  // The same game again brings nothing new; thinned out, it keeps the same few each time.
  std::vector<labelled_position_t> again;
  // The same extractor is used on purpose, because it remembers the positions it has met across
  // games.
  x.add_game(games[0], &again);
  EXPECT_TRUE(again.empty());
  // Equality also shows that positions rejected by the other filters are not counted as duplicates
  // the second time.
  EXPECT_EQ(x.stats().duplicates, s.kept);

  settings.per_game = 2;
  // Fresh extractors are needed, since x has already met this game and would keep nothing. Two
  // with equal settings must pick the same positions, so the thinning has to be repeatable.
  position_extractor thin_a(settings), thin_b(settings);
  std::vector<labelled_position_t> a, b;
  thin_a.add_game(games[0], &a);
  thin_b.add_game(games[0], &b);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].fen, b[0].fen);
  EXPECT_EQ(a[1].fen, b[1].fen);
}

}  // namespace
}  // namespace orvane::tune
