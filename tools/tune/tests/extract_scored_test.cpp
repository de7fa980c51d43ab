// From PGN games to the network's training records: the comments read as scores, the
// filters, the labels from the side to move's view, the deduplication and the shuffle.
#include "tools/tune/extract_scored.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane::tune {
namespace {

struct score_case {
  const char* comment;
  move_score_t::kind_t kind;
  int value;
};

TEST(MoveScore, ReadsWhatOrvaneMatchWrites) {
  const score_case cases[] = {
      {"+0.35/12 0.52s", move_score_t::cp, 35},
      {"-1.07/9 0.01s", move_score_t::cp, -107},
      {"+0.00/1 0.00s", move_score_t::cp, 0},
      {"-0.004/3 0.1s", move_score_t::cp, 0},
      {"+298.50/20 0.01s", move_score_t::cp, 29850},
      {"+M3/20 1.10s", move_score_t::mate, 3},
      {"-M1/4 0.00s", move_score_t::mate, -1},
      {"0.52s", move_score_t::none, 0},
      {"book", move_score_t::none, 0},
      {"", move_score_t::none, 0},
      {"White wins by adjudication: both engines agree", move_score_t::none, 0},
      {"+x/3 0.1s", move_score_t::none, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const move_score_t s = parse_move_score(c.comment);
    EXPECT_EQ(s.kind, c.kind);
    if (c.kind != move_score_t::none) {
      EXPECT_EQ(s.value, c.value);
    }
  }
}

TEST(MoveComments, OnePerMoveTokenAsTheBookReaderCountsThem) {
  // Move numbers alone or glued to a move, a comment before the first move, a second
  // comment after a move, a NAG, a variation with its own comments, a ';' comment.
  const std::string text =
      "[Event \"x {not a comment}\"]\n\n{game} 1.e4 {a} {b} 1... e5 $1 2. Nf3 (2. f4 {c} exf4) "
      "2... Nc6 ; rest of line {d}\n3. Bb5 {e} *\n";
  const std::vector<std::string> expected = {"a", "", "", "", "e"};
  EXPECT_EQ(move_comments(text), expected);
}

TEST(KeySet, FindsEveryKeyOnceThroughGrowth) {
  key_set set;
  for (u64 k = 0; k < 100000; ++k) EXPECT_TRUE(set.insert(k * 0x9e3779b97f4a7c15ULL));
  EXPECT_EQ(set.size(), 100000u);
  for (u64 k = 0; k < 100000; k += 7) EXPECT_FALSE(set.insert(k * 0x9e3779b97f4a7c15ULL));
  EXPECT_TRUE(set.contains(0));
  EXPECT_FALSE(set.contains(12345));
  EXPECT_EQ(set.size(), 100000u);
}

std::vector<pgn_game_t> fixture_games() {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/nnue/scored_games.pgn");
  EXPECT_TRUE(in) << "tests/data/nnue/scored_games.pgn";
  pgn_game_reader reader(in);
  std::vector<pgn_game_t> games;
  for (pgn_game_t g; reader.next(&g);) games.push_back(g);
  return games;
}

std::vector<std::string> lines_of(const std::vector<nnue::training_record_t>& records) {
  std::vector<std::string> lines;
  for (const auto& r : records) lines.push_back(scored_line(r));
  return lines;
}

// The positions kept from tests/data/nnue/scored_games.pgn from ply 2 on, in the order of
// the games: game 1 won by White, game 2 by Black, game 3 drawn from a set-up position.
const char* const kept_lines[] = {
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w - - 0 2 | 20 | 1.0",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b - - 1 2 | -10 | 0.0",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w - - 2 3 | 31 | 1.0",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b - - 3 3 | -25 | 0.0",
    "r1bqkb1r/ppp2ppp/2p2n2/4N3/4P3/8/PPPP1PPP/RNBQK2R b - - 0 5 | -47 | 0.0",
    "r1b1kb1r/ppp2ppp/2p2n2/4N3/3qP3/8/PPPP1PPP/RNBQK2R w - - 1 6 | 61 | 1.0",
    "r1b1kb1r/ppp2ppp/2p2n2/8/8/5N2/PPPPKPPP/RNB4R b - - 0 8 | -8 | 0.0",
    "r1b1k2r/ppp1bppp/2p2n2/8/8/5N2/PPPPKPPP/RNB4R w - - 1 9 | 12 | 1.0",
    "r3k2r/ppp1bppp/2p2n2/8/6b1/3P1N2/PPP1KPPP/RNB1R3 b - - 2 10 | -30 | 0.0",
    "r4rk1/ppp1bppp/2p2n2/8/6b1/3P1N2/PPP1KPPP/RNB1R3 w - - 3 11 | 35 | 1.0",
    "r4rk1/ppp1bppp/2p2n2/8/6b1/3P1N2/PPP2PPP/RNB1RK2 b - - 4 11 | -33 | 0.0",
    "r3r1k1/ppp1bppp/2p2n2/8/6b1/3P1N2/PPP2PPP/RNB1RK2 w - - 5 12 | 36 | 1.0",
    "r3r1k1/ppp1bppp/2p2n2/8/6b1/3P1N2/PPP1KPPP/RNB1R3 b - - 6 12 | -32 | 0.0",
    "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b - - 3 3 | -20 | 1.0",
    "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w - - 4 4 | 10 | 0.0",
    "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPPQPPP/RNB1K2R b - - 5 4 | 15 | 1.0",
    "Q7/3k4/8/8/8/8/8/5K2 b - - 0 41 | -910 | 0.5",
    "Q7/2k5/8/8/8/8/8/5K2 w - - 1 42 | 920 | 0.5",
    "8/2k5/8/8/4Q3/8/8/5K2 b - - 2 42 | -930 | 0.5",
};

TEST(ScoredExtractor, KeepsQuietScoredPositionsLabelledForTheSideToMove) {
  const std::vector<pgn_game_t> games = fixture_games();
  ASSERT_EQ(games.size(), 5u);
  extract_settings_t settings;
  settings.skip_plies = 2;
  scored_extractor x(settings);
  for (const auto& g : games) x.add_game(g);

  const std::vector<std::string> expected(std::begin(kept_lines), std::end(kept_lines));
  EXPECT_EQ(lines_of(x.records()), expected);
  const scored_stats_t& s = x.stats();
  EXPECT_EQ(s.games, 5);
  EXPECT_EQ(s.games_skipped, 2);  // the time loss and the unfinished game
  EXPECT_EQ(s.positions, 26 + 15 + 5);
  EXPECT_EQ(s.last, 3);
  EXPECT_EQ(s.unscored, 1);    // 10. Re1 has only its time
  EXPECT_EQ(s.mate, 4);        // 9... Bg4 -M7 and 14. Nc3 at +298.50; 7... Qh4+ and 8. g3
  EXPECT_EQ(s.in_check, 3);    // 7. Qe2 and 8. Kxe2 of game 1, 7. Kxf2 of game 2
  EXPECT_EQ(s.capture, 10);    // en passant aside, every capture of both games
  EXPECT_EQ(s.promotion, 1);   // 41. a8=Q
  EXPECT_EQ(s.duplicates, 5);  // 13. Kf1 and 13... Rfe8 repeat; game 2's first three
  EXPECT_EQ(s.kept, 19);
  EXPECT_EQ(s.positions, s.last + s.unscored + s.mate + s.in_check + s.capture + s.promotion +
                             s.duplicates + s.thinned + s.kept);

  // The opening plies: from ply 6 on, game 1 loses its first four, game 2 its one.
  settings.skip_plies = 6;
  scored_extractor later(settings);
  for (const auto& g : games) later.add_game(g);
  EXPECT_EQ(later.stats().kept, 19 - 4 - 1 - 3);  // game 3 has only six plies

  // Without deduplication the repeated positions stay.
  settings.skip_plies = 2;
  settings.dedupe = false;
  scored_extractor all(settings);
  for (const auto& g : games) all.add_game(g);
  EXPECT_EQ(all.stats().kept, 19 + 5);
}

TEST(ScoredExtractor, ShufflesTheKeptSetBySeed) {
  const std::vector<pgn_game_t> games = fixture_games();
  extract_settings_t settings;
  settings.skip_plies = 2;
  scored_extractor a(settings), b(settings), c(settings);
  for (const auto& g : games) a.add_game(g), b.add_game(g), c.add_game(g);
  const std::vector<std::string> before = lines_of(a.records());
  a.shuffle(7);
  b.shuffle(7);
  c.shuffle(8);
  const std::vector<std::string> after = lines_of(a.records());
  EXPECT_NE(after, before);
  EXPECT_EQ(after, lines_of(b.records()));
  EXPECT_NE(after, lines_of(c.records()));
  EXPECT_TRUE(std::is_permutation(after.begin(), after.end(), before.begin(), before.end()));
}

}  // namespace
}  // namespace orvane::tune

namespace orvane::tune {
namespace {

// A game of the generator's files goes through the same filters as a PGN game: only the
// scored quiet moves out of check are kept, with the result from the mover's view.
TEST(StoredGames, KeepTheScoredQuietMovesWithTheMoversResult) {
  match::game_board board;
  board.set_startpos();
  nnue::stored_game_t g;
  g.start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  g.result = nnue::GAME_WHITE_LOSES;
  const struct {
    const char* move;
    i16 score;
  } plies[] = {{"e2e4", nnue::GAMES_NO_SCORE},  // an opening ply: no score, left out
               {"d7d5", 12},                    // kept, Black to move: a win for Black
               {"e4d5", 40},                    // a capture: left out
               {"d8d5", -25},                   // a capture again
               {"b1c3", 31},                    // kept, White to move: a loss
               {"d5a5", 29800}};                // a tablebase-sized score: left out
  for (const auto& p : plies) {
    const move_t m = board.parse_uci(p.move);
    ASSERT_NE(m, 0) << p.move;
    g.plies.push_back({nnue::game_move_code(m), p.score});
    board.play(m);
  }
  extract_settings_t settings;
  settings.skip_plies = 0;
  scored_extractor extractor(settings);
  extractor.add_game(g);
  const auto& records = extractor.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].score, 12);
  EXPECT_EQ(records[0].side, BLACK);
  EXPECT_EQ(records[0].result, nnue::RESULT_WIN);
  EXPECT_EQ(records[1].score, 31);
  EXPECT_EQ(records[1].side, WHITE);
  EXPECT_EQ(records[1].result, nnue::RESULT_LOSS);
  const scored_stats_t& s = extractor.stats();
  EXPECT_EQ(s.unscored, 1);
  EXPECT_EQ(s.capture, 2);
  EXPECT_EQ(s.mate, 1);

  // A game whose moves do not replay from its start is skipped whole.
  nnue::stored_game_t broken = g;
  broken.plies[2].move = nnue::game_move_code(make_move_code(52, 20));  // e2e6
  extractor.add_game(broken);
  EXPECT_EQ(extractor.stats().games_skipped, 1);
  EXPECT_EQ(extractor.records().size(), 2u);
}

}  // namespace
}  // namespace orvane::tune
