// Files of whole games: their fixed layout, files that concatenate, and the files a reader
// must refuse rather than misread.
#include "tools/nnue/games.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::nnue {
namespace {

// Three plies chosen for their scores (none, negative, large positive) and a promotion. The last
// move cannot be played from this start position, so the round trips rely on moves being stored
// without a legality check.
stored_game_t sample_game() {
  stored_game_t g;
  g.start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  g.result = GAME_WHITE_WINS;
  g.plies = {{game_move_code(make_move_code(52, 36)), GAMES_NO_SCORE},  // e2e4, unsearched
             {game_move_code(make_move_code(12, 28)), -31},
             {game_move_code(make_move_code(8, 0, QUEEN)), 29800}};
  return g;
}

// The sizes are compared before the loop, so indexing b by a's length stays in range.
bool same_game(const stored_game_t& a, const stored_game_t& b) {
  if (a.start_fen != b.start_fen || a.result != b.result || a.plies.size() != b.plies.size())
    return false;
  for (std::size_t i = 0; i < a.plies.size(); ++i)
    if (a.plies[i].move != b.plies[i].move || a.plies[i].score != b.plies[i].score) return false;
  return true;
}

TEST(GamesFile, HeaderAndPliesAreTheFixedLittleEndianLayout) {
  stored_game_t g;
  g.start_fen = "8/8/8/8/8/8/8/K6k w - - 0 1";
  g.result = GAME_DRAWN;
  g.plies = {{0x0123, -2}};
  std::string bytes;
  ASSERT_TRUE(append_game(g, &bytes));
  // Built by adding chars because a zero byte inside a plain literal would end the string early;
  // the last byte here is zero.
  const std::string header = std::string("OVG") + char(GAMES_VERSION) + char(1) +
                             char(g.start_fen.size()) + char(1) + char(0);
  EXPECT_EQ(bytes.substr(0, GAMES_HEADER_BYTES), header);
  EXPECT_EQ(bytes.substr(GAMES_HEADER_BYTES, g.start_fen.size()), g.start_fen);
  // The substring runs to the end, so this also shows that nothing follows the plies. Move 0x0123
  // is stored as 23 01, and score -2, which is 0xfffe, as fe ff.
  EXPECT_EQ(bytes.substr(GAMES_HEADER_BYTES + g.start_fen.size()),
            std::string("\x23\x01\xfe\xff", 4));
}

TEST(GamesFile, MoveCodesKeepSquaresAndPromotionButNoFlags) {
  const move_t quiet_promotion = make_move_code(8, 0, KNIGHT) | QUIET_FLAG;
  const u16 code = game_move_code(quiet_promotion);
  EXPECT_EQ(game_move_from(code), 8);
  EXPECT_EQ(game_move_to(code), 0);
  EXPECT_EQ(game_move_promotion(code), KNIGHT);
  EXPECT_EQ(code & 0x8000, 0);
}

TEST(GamesFile, ConcatenatedFilesReadBackGameByGame) {
  std::string first, second;
  ASSERT_TRUE(append_game(sample_game(), &first));
  stored_game_t other = sample_game();
  other.result = GAME_WHITE_LOSES;
  other.plies.clear();  // a game may end before any move, e.g. an adjudicated start
  ASSERT_TRUE(append_game(other, &second));

  std::istringstream in(first + second + first);
  // Reused for every game: plies left over from the first would make the second, which has none,
  // compare unequal.
  stored_game_t read;
  std::string error;
  for (const stored_game_t& expected : {sample_game(), other, sample_game()}) {
    ASSERT_TRUE(read_game(in, &read, &error)) << error;
    EXPECT_TRUE(same_game(read, expected));
  }
  // A false return means either the end or damage; only the empty error tells them apart.
  EXPECT_FALSE(read_game(in, &read, &error));
  EXPECT_EQ(error, "") << "the end of the last game is a clean end";
}

TEST(GamesFile, DamagedFilesAreRefusedWithAReason) {
  std::string good;
  ASSERT_TRUE(append_game(sample_game(), &good));
  std::string wrong_magic = good, wrong_version = good, bad_result = good;
  // Each copy differs from the good file in one header byte: 0 is in the magic, 3 is the version,
  // 4 the result.
  wrong_magic[0] = 'X';
  wrong_version[3] = char(GAMES_VERSION + 1);
  bad_result[4] = char(3);
  // The first cut leaves 5 of the 8 header bytes; the second loses only the high byte of the last
  // score.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut inside the header", good.substr(0, 5)},
      {"cut inside the plies", good.substr(0, good.size() - 1)},
      {"wrong magic", wrong_magic},
      {"unknown version", wrong_version},
      {"result out of range", bad_result},
  };
  for (const auto& c : cases) {
    // A fresh error for each case, so that an earlier reason cannot pass for this one.
    std::istringstream in(c.bytes);
    stored_game_t read;
    std::string error;
    EXPECT_FALSE(read_game(in, &read, &error)) << c.name;
    EXPECT_NE(error, "") << c.name;
  }
}

TEST(GamesFile, GamesTheFormatCannotHoldAreNotWritten) {
  stored_game_t no_fen = sample_game(), long_fen = sample_game(), bad_result = sample_game();
  no_fen.start_fen.clear();
  long_fen.start_fen.assign(GAMES_MAX_FEN_BYTES + 1, '8');
  bad_result.result = 7;
  for (const stored_game_t* g : {&no_fen, &long_fen, &bad_result}) {
    // Filled beforehand to show that a refused game leaves the caller's bytes untouched, with no
    // partial header after games already appended.
    std::string bytes = "kept";
    EXPECT_FALSE(append_game(*g, &bytes));
    EXPECT_EQ(bytes, "kept");
  }
}

}  // namespace
}  // namespace orvane::nnue
