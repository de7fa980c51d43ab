// "genfens": positions for the start of games, checked with the engine's own FEN reader and
// move generator; the book readers it draws on, with the books in the tree. The random
// plies themselves are checked in random_plies_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/fen.h"
#include "board/make.h"
#include "board/position.h"
#include "movegen/gen.h"
#include "support/engine_process.h"
#include "support/temp_dir.h"
#include "support/generated.h"
#include "support/record.h"
#include "support/search_lines.h"
#include "openings/book.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing_support::engine_process;
using ::testing_support::new_record;

constexpr const char* prefix = "info string genfens ";

class Genfens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  std::vector<std::string> reply_to(const std::string& line, int timeout_ms = 60000) {
    engine.send_line(line);
    return engine.until_ready(timeout_ms);
  }

  // The FENs of a genfens reply; any other line fails the test.
  std::vector<std::string> fens(const std::string& line) {
    std::vector<std::string> out;
    for (const auto& reply : reply_to(line)) {
      if (reply.rfind(prefix, 0) == 0)
        out.push_back(reply.substr(std::strlen(prefix)));
      else
        ADD_FAILURE() << "unexpected line: " << reply;
    }
    return out;
  }

  std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  ::testing_support::temp_dir temp{"orvane-genfens"};
  const std::string& dir = temp.path;
  engine_process engine{ORVANE_EXE};
};

int material_balance(const position_t* pos) {
  const int values[5] = {100, 300, 300, 500, 900};
  int balance = 0;
  for (int type = PAWN; type <= QUEEN; ++type)
    balance += values[type] * (_popcnt(pos->piece_occ[type] & pos->occ[WHITE]) -
                               _popcnt(pos->piece_occ[type] & pos->occ[BLACK]));
  return balance;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Board and side to move of every position 2 to 4 plies after the FEN.
std::set<std::string> reachable(const std::string& fen) {
  std::set<std::string> out;
  auto sd = new_record();
  read_fen(sd.get(), fen.c_str());
  const auto walk = [&](auto&& self, int ply) -> void {
    if (ply >= 2) {
      char text[FEN_BYTES];
      write_fen(sd->pos, 1, text);
      const auto w = words(text);
      out.insert(w[0] + " " + w[1]);
    }
    if (ply == 4) return;
    for (move_t m : ::testing_support::legal_moves(sd->pos)) {
      make_move(sd.get(), m);
      self(self, ply + 1);
      undo_move(sd.get());
    }
  };
  walk(walk, 0);
  return out;
}

TEST_F(Genfens, TheSeedDecidesThePositions) {
  const auto first = fens("genfens 20 seed 7 book None");
  ASSERT_EQ(first.size(), 20u);
  // Pinned: what a tester made from this seed must come out again, on every machine.
  const std::vector<std::string> pinned = {
      "rnbq1bnr/pppkp2p/3p1pp1/8/8/N5PN/PPPPPPBP/R1BQK2R w KQ - 2 5",
      "1rbqkbnr/p1ppp1pp/np6/5p2/2P5/8/PPQPPPPP/RNBK1BNR w k - 2 5",
      "r1bqkbnr/p1ppp2p/1pn3p1/5p2/5P2/3BP2N/PPPP1KPP/RNBQ3R b kq - 3 5",
  };
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 3), pinned);
  EXPECT_EQ(fens("genfens 20 seed 7 book None"), first);
  EXPECT_EQ(fens("genfens 20 SEED 7 BOOK none"), first);
  EXPECT_EQ(fens("genfens 5 seed 7 book None"),
            std::vector<std::string>(first.begin(), first.begin() + 5));
  EXPECT_NE(fens("genfens 20 seed 8 book None"), first);
  // In another process, and another build, the same.
  engine_process other{ORVANE_EXE};
  ASSERT_TRUE(other.started());
  for (int i = 0; i < 3; ++i) other.read_line();
  other.send_line("genfens 20 seed 7 book None");
  auto lines = other.until_ready(60000);
  ASSERT_EQ(lines.size(), 20u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], prefix + first[i]);
  // the seed's digits as written; a hex seed too
  EXPECT_EQ(fens("genfens 3 seed 0x7 book None"),
            std::vector<std::string>(first.begin(), first.begin() + 3));
  EXPECT_EQ(fens("genfens 0 seed 7 book None").size(), 0u);
}

TEST_F(Genfens, AThousandPositionsFromTheStartAreLegalAndEven) {
  const auto out = fens("genfens 1000 seed 1 book None");
  ASSERT_EQ(out.size(), 1000u);
  auto sd = new_record();
  std::set<std::string> distinct;
  for (const auto& fen : out) {
    SCOPED_TRACE(fen);
    position_t pos;
    ASSERT_TRUE(parse_position(&pos, fen.c_str()));
    read_fen(sd.get(), fen.c_str());
    EXPECT_FALSE(::testing_support::legal_moves(sd->pos).empty());
    EXPECT_LT(std::abs(material_balance(sd->pos)), 300);
    // 8 plies leave white to move at move 5, 9 plies black.
    const auto w = words(fen);
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[5], "5");
    EXPECT_TRUE(w[1] == "w" || w[1] == "b");
    distinct.insert(fen);
  }
  // Random plies: hardly two alike.
  EXPECT_GT(distinct.size(), 950u);
}

TEST_F(Genfens, BookPositionsAreTheStartOfTwoToFourRandomPlies) {
  const std::string start = "4k3/4p3/8/8/8/8/4P3/4K3 w - -";
  // An EPD line with operations, and a blank line, a comment and a line that is no position.
  const std::string epd =
      write_file("book.epd", start + " bm Kd2; id \"pawns\";\n\n# comment\n8/8/8 w - -\n");
  const auto from_epd = reachable(start + " 0 1");
  for (const auto& fen : fens("genfens 100 seed 5 book " + epd)) {
    const auto w = words(fen);
    EXPECT_TRUE(from_epd.count(w[0] + " " + w[1])) << fen;
    EXPECT_TRUE(w[5] == "2" || w[5] == "3") << fen;
  }

  // PGN: the game's moves after its FEN tag, past a comment, a variation, a glyph.
  const std::string pgn = write_file(
      "book.pgn", "[Event \"?\"]\n[FEN \"" + start + " 0 1\"]\n[SetUp \"1\"]\n\n"
                  "1. Kd2 {the king first} (1. Kf2 Kf8) 1... Kd8 $1 2. Ke3 *\n");
  const auto from_pgn = reachable(start + " 0 1 moves e1d2 e8d8 d2e3");
  const auto out = fens("genfens 100 seed 5 book " + pgn);
  EXPECT_EQ(out.size(), 100u);
  for (const auto& fen : out) {
    const auto w = words(fen);
    EXPECT_TRUE(from_pgn.count(w[0] + " " + w[1])) << fen;
  }
}

TEST_F(Genfens, RefusalsSayWhy) {
  const std::string usage =
      "info string genfens needs: genfens <count> seed <seed> book <None|file> [plies <n>]";
  for (const char* line :
       {"genfens", "genfens x", "genfens -3 seed 1", "genfens 3 seed", "genfens 3 book"})
    EXPECT_EQ(reply_to(line), std::vector<std::string>{usage}) << line;
  EXPECT_EQ(reply_to("genfens 3 seed 1 book " + dir + "/missing.epd"),
            std::vector<std::string>{"info string genfens: cannot read the book " + dir +
                                     "/missing.epd"});
  const std::string empty = write_file("empty.epd", "# nothing\n");
  EXPECT_EQ(reply_to("genfens 3 seed 1 book " + empty),
            std::vector<std::string>{"info string genfens: no playable position in the book " +
                                     empty});
  // A book whose every line is lost for one side gives fewer positions, and says so.
  const std::string lost = write_file("lost.epd", "4k3/8/8/8/8/8/8/QQQQK3 w - -\n");
  const auto reply = reply_to("genfens 2 seed 1 book " + lost);
  EXPECT_EQ(reply, std::vector<std::string>{"info string genfens: only 0 positions found"});
}

// OpenBench sends "genfens N seed S book <None|file> <its test's extra words>": the book is
// one word, and pairs after it that the engine does not know change nothing.
TEST_F(Genfens, WordsAfterTheBookArePairsUnknownOnesPassedOver) {
  const auto plain = fens("genfens 6 seed 3 book None");
  ASSERT_EQ(plain.size(), 6u);
  struct case_t {
    std::string extra, note;
  };
  const case_t cases[] = {
      {"-extra 1", "-extra 1"},
      {"colour white depth", "colour white depth"},
      {"plies 99", "plies 99"},  // out of range: not taken
      {"plies x", "plies x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto reply = reply_to("genfens 6 seed 3 book None " + c.extra);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.front(), "info string genfens: passed over " + c.note);
    reply.erase(reply.begin());
    std::vector<std::string> out;
    for (const auto& line : reply) out.push_back(line.substr(std::strlen(prefix)));
    EXPECT_EQ(out, plain);
  }
  // Words before the book are pairs as well; the book is the one word after it.
  const std::string start = "4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1";
  const std::string book = write_file("one.epd", start + "\n");
  for (const auto& line : reply_to("genfens 3 book " + book + " seed 2 -extra 1")) {
    if (line.rfind(prefix, 0) != 0) continue;
    EXPECT_TRUE(reachable(start).count(words(line.substr(std::strlen(prefix)))[0] + " " +
                                       words(line.substr(std::strlen(prefix)))[1]))
        << line;
  }
  // plies: exactly that many random plies.
  EXPECT_EQ(fens("genfens 2 seed 3 book None plies 0"),
            std::vector<std::string>(2, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
  for (const auto& fen : fens("genfens 20 seed 3 book " + book + " plies 1")) {
    const auto w = words(fen);
    EXPECT_EQ(w[1], "b") << fen;
    EXPECT_EQ(w[5], "1") << fen;
  }
}

// A Chess960 book keeps its castling rights and gives Chess960 openings (Shredder-FEN rights)
// without UCI_Chess960, which OpenBench's worker does not set for genfens; the setting the
// interface chose is the same afterwards.
TEST_F(Genfens, AChess960BookGivesChess960OpeningsWithTheirRights) {
  const std::string starts =
      "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1\n"
      "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq -\n";
  struct case_t {
    std::string file, text;
    bool chess960_option;
  };
  const std::string standard_start = std::string(initial_fen) + " 0 1\n";
  const case_t cases[] = {
      {"starts.epd", starts, false},  // told by the castling rights
      {"starts.epd", starts, true},
      {"DFRC_openings.epd", standard_start, false},  // told by the name
      {"frc.pgn", "[FEN \"" + standard_start.substr(0, standard_start.size() - 1) + "\"]\n*\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (c.chess960_option ? " with UCI_Chess960" : ""));
    const std::string book = write_file(c.file, c.text);
    reply_to(std::string("setoption name UCI_Chess960 value ") +
             (c.chess960_option ? "true" : "false"));
    const auto out = fens("genfens 30 seed 4 book " + book);
    ASSERT_EQ(out.size(), 30u);
    for (const auto& fen : out) {
      const auto w = words(fen);
      ASSERT_EQ(w.size(), 6u) << fen;
      // Rights stay (a king or rook that moved drops only its own), in file letters.
      EXPECT_NE(w[2], "-") << fen;
      EXPECT_EQ(w[2].find_first_of("KQkq"), std::string::npos) << fen;
    }
    // The next genfens from the start position is written as the option says.
    const auto after = fens("genfens 1 seed 4 book None plies 0");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(words(after[0])[2], c.chess960_option ? "HAha" : "KQkq");
  }
  reply_to("setoption name UCI_Chess960 value false");
  // Each opening of the first book follows from one of its starts, read as Chess960.
  set_chess960_mode(true);
  const auto reach_a = reachable("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1");
  const auto reach_b = reachable("rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1");
  const std::string book = write_file("starts.epd", starts);
  for (const auto& fen : fens("genfens 30 seed 9 book " + book)) {
    position_t pos;
    EXPECT_TRUE(parse_position(&pos, fen.c_str())) << fen;
    const auto w = words(fen);
    EXPECT_TRUE(reach_a.count(w[0] + " " + w[1]) || reach_b.count(w[0] + " " + w[1])) << fen;
  }
  set_chess960_mode(false);
}

// The search after genfens is the search without it: the same moves, scores and nodes.
TEST_F(Genfens, LeavesTheNextSearchAsItWas) {
  const auto last_lines = [this](bool with_genfens) {
    engine.send_line("ucinewgame");
    engine.send_line("position startpos moves e2e4 c7c5");
    if (with_genfens) fens("genfens 50 seed 11 book None");
    engine.send_line("go nodes 30000");
    auto lines = engine.read_until("bestmove", 60000);
    std::vector<std::string> kept;
    for (const auto& line : lines) {
      if (::testing_support::follows_the_clock(line)) continue;
      const auto info = ::testing_support::parse_info(line);
      if (!info) {
        kept.push_back(line);
        continue;
      }
      std::string text = "depth " + std::to_string(info->depth) + " " + info->score +
                         " nodes " + std::to_string(info->nodes);
      for (const auto& m : info->pv) text += " " + m;
      kept.push_back(text);
    }
    return kept;
  };
  const auto plain = last_lines(false);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(last_lines(true), plain);
}

// The readers on the books in the tree: every opening is read, the PGN games' moves are
// played to their end.
TEST(OpeningBooks, TheTreesBooksAreReadWhole) {
  auto sd = new_record();
  const std::string books = std::string(ORVANE_SOURCE_DIR) + "/tests/data/books/";
  opening_book_t pgn;
  ASSERT_TRUE(read_opening_book(books + "openings.pgn", sd.get(), &pgn));
  std::ifstream pgn_file(books + "openings.pgn");
  int games = 0;
  for (std::string line; std::getline(pgn_file, line);) games += line.rfind("[Event ", 0) == 0;
  EXPECT_EQ(int(pgn.positions.size()), games);
  EXPECT_EQ(pgn.skipped, 0);
  ASSERT_FALSE(pgn.positions.empty());
  // The first game: 1. Nf3 d5 2. g3 c6 3. Bg2 Nf6 4. d3 Bg4 5. h3 Bh5 6. b3 e6 7. Bb2 Qa5+
  // 8. Qd2 Qxd2+.
  read_fen(sd.get(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves g1f3 d7d5 "
                     "g2g3 c7c6 f1g2 g8f6 d2d3 c8g4 h2h3 g4h5 b2b3 e7e6 c1b2 d8a5 d1d2 a5d2");
  char fen[FEN_BYTES];
  write_fen(sd->pos, 9, fen);
  EXPECT_EQ(pgn.positions[0].fen, fen);
  // Each game ends on a legal position of its own.
  for (const auto& p : pgn.positions) {
    position_t pos;
    EXPECT_TRUE(parse_position(&pos, p.fen.c_str())) << p.fen;
  }

  opening_book_t epd;
  ASSERT_TRUE(read_opening_book(books + "openings.epd", sd.get(), &epd));
  std::ifstream epd_file(books + "openings.epd");
  int lines = 0;
  for (std::string line; std::getline(epd_file, line);) lines += !line.empty();
  EXPECT_EQ(int(epd.positions.size()), lines);
  EXPECT_EQ(epd.skipped, 0);
}

}  // namespace
}  // namespace orvane
