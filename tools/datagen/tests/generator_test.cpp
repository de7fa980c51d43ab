// The generator's games: legal throughout, judged as the referee judges them, and the same
// game for the same seed and index however often and wherever it is played.
#include "tools/datagen/generator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/match/adjudication.h"
#include "tools/match/rules.h"

namespace orvane::datagen {
namespace {

// Small budgets: the rules of the game, not its quality, are under test.
datagen_settings_t tiny_settings(u64 seed) {
  datagen_settings_t s;
  s.seed = seed;
  s.soft_nodes = 150;
  s.hard_nodes = 600;
  s.max_plies = 160;
  return s;
}

class Generator : public testing::Test {
 protected:
  // Runs once for the whole suite, because the engine may be set up only once in a process; the
  // tests then share that engine.
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(init_generator_engine(4, ORVANE_TEST_SYZYGY_DIR, "", &error)) << error;
  }
};

// Two games count as the same when their stored form matches byte for byte, which covers moves,
// scores and result together.
std::string bytes_of(const nnue::stored_game_t& g) {
  std::string bytes;
  EXPECT_TRUE(nnue::append_game(g, &bytes));
  return bytes;
}

TEST_F(Generator, GamesAreLegalScoredAfterTheOpeningAndJudgedAsTheRefereeDoes) {
  const datagen_settings_t s = tiny_settings(7);
  datagen_stats_t stats;
  for (u64 index = 0; index < 3; ++index) {
    const nnue::stored_game_t g = play_generated_game(s, index, &stats);
    match::game_board board;
    ASSERT_TRUE(board.set_fen(g.start_fen));
    int unscored = 0;
    // Turns true at the first scored move. Unscored moves are expected only before that, so one
    // found later is a failure and not part of the opening.
    bool searched = false;
    for (const nnue::game_ply_t& ply : g.plies) {
      ASSERT_EQ(board.judge(s.max_plies).result, match::result_t::none)
          << "the game went on after its end";
      move_t played = 0;
      // Stored codes are not decoded; each legal move is encoded instead and compared, so a code
      // that matches none stands for an illegal move.
      for (move_t m : board.legal_moves())
        if (nnue::game_move_code(m) == ply.move) played = m;
      ASSERT_NE(played, 0) << "an illegal move in game " << index;
      board.play(played);
      if (ply.score != nnue::GAMES_NO_SCORE) searched = true;
      else if (searched) ADD_FAILURE() << "a move without a score after the opening";
      else ++unscored;
    }
    // Every searched move is expected to carry a score, so the unscored ones are exactly the
    // random opening, here 8 to 12 plies by the default settings.
    EXPECT_GE(unscored, s.min_random_plies);
    EXPECT_LE(unscored, s.max_random_plies);
    match::verdict_t end = board.judge(s.max_plies);
    // The same order as in the generator: the board's rules first, the tables only when those give
    // no verdict.
    if (end.result == match::result_t::none) end = match::tablebase_verdict(board);
    const u8 expected = end.result == match::result_t::white_wins   ? nnue::GAME_WHITE_WINS
                        : end.result == match::result_t::black_wins ? nnue::GAME_WHITE_LOSES
                                                                    : nnue::GAME_DRAWN;
    ASSERT_NE(end.result, match::result_t::none) << "the game stopped before its end";
    EXPECT_EQ(g.result, expected);
  }
  // Openings drawn again do not count as games, so three calls give exactly three.
  EXPECT_EQ(stats.games, 3);
}

TEST_F(Generator, TheSameSeedAndIndexGiveTheSameGameInAnyOrder) {
  const datagen_settings_t s = tiny_settings(11);
  datagen_stats_t stats;
  const std::string first = bytes_of(play_generated_game(s, 2, &stats));
  const std::string other = bytes_of(play_generated_game(s, 3, &stats));
  // Game 3 was played in between, so equality shows that nothing it left in the engine reaches the
  // replay of game 2.
  EXPECT_EQ(bytes_of(play_generated_game(s, 2, &stats)), first);
  EXPECT_NE(other, first);
  EXPECT_NE(bytes_of(play_generated_game(tiny_settings(12), 2, &stats)), first);
}

// The program: shards by seed, resumed from the first missing one, refused with settings
// other than those the folder's stamp records.
TEST(GeneratorProgram, WritesShardsAndResumesOnlyWithTheSameSettings) {
  namespace fs = std::filesystem;
  // The process number keeps test runs that overlap on one machine out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("orvane-datagen-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string common = std::string(ORVANE_DATAGEN_EXE) + " -out " + dir.string() +
                             " -seed 3 -chunk 2 -soft-nodes 100 -hard-nodes 400 -max-plies 120"
                             " -tb " + ORVANE_TEST_SYZYGY_DIR + " > /dev/null";
  ASSERT_EQ(std::system((common + " -games 2").c_str()), 0);
  const fs::path shard0 = dir / "seed-3-00000.games", shard1 = dir / "seed-3-00001.games";
  ASSERT_TRUE(fs::exists(shard0));
  EXPECT_FALSE(fs::exists(shard1));
  const auto written = fs::last_write_time(shard0);

  // Raising the games from 2 to 4 leaves the stamp as it was and, with chunks of 2, adds one shard
  // to the first.
  ASSERT_EQ(std::system((common + " -games 4").c_str()), 0);
  EXPECT_EQ(fs::last_write_time(shard0), written) << "a complete shard is not played again";
  ASSERT_TRUE(fs::exists(shard1));
  std::ifstream in(shard1, std::ios::binary);
  nnue::stored_game_t g;
  std::string error;
  int games = 0;
  while (nnue::read_game(in, &g, &error)) ++games;
  EXPECT_EQ(error, "");
  EXPECT_EQ(games, 2);

  // The soft limit differs from the stamp's, as do the settings left at their defaults. The 6
  // games would need a third shard, so the run has work to do if it is not refused.
  const std::string other = std::string(ORVANE_DATAGEN_EXE) + " -out " + dir.string() +
                            " -seed 3 -chunk 2 -soft-nodes 200 -games 6 > /dev/null 2>&1";
  EXPECT_NE(std::system(other.c_str()), 0) << "other settings must not extend the set";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane::datagen
