// Tablebases inside the engine: a covered root answered from the tables over pipes, probes
// inside the tree on one and four threads, the probe-depth rule at a single node, and the
// path and probe-depth options as the command loop reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/bitboard.h"
#include "board/fen.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/evaluate.h"
#include "eval/phash.h"
#include "movegen/gen.h"
#include "search/hash.h"
#include "search/records.h"
#include "search/search.h"
#include "search/tablebases.h"
#include "support/engine_process.h"
#include "support/generated.h"
#include "support/record.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing_support::engine_process;
using ::testing_support::legal_moves;
using ::testing_support::new_record;
using ::testing_support::record_ptr;

constexpr int INF = MATE_SCORE;

// The tables in the tree: all of three pieces and a few of four (tests/data/README.md).
std::string tables_dir() { return fs::canonical(ORVANE_TEST_SYZYGY_DIR).string(); }

// Loads the tables into this process, keeping the echo off the test's output.
void load_here(const std::string& path) {
  testing::internal::CaptureStdout();
  set_syzygy_path(path.c_str());
  testing::internal::GetCapturedStdout();
}

int piece_count(const position_t* pos) { return _popcnt(pos->occ[WHITE] | pos->occ[BLACK]); }

// The generated move the text names, when it is legal in the position.
std::optional<move_t> find_move(const position_t* pos, const std::string& text) {
  const move_t wanted = str_to_m(text.c_str());
  for (move_t m : legal_moves(pos))
    if (same_move(m, wanted)) return m;
  return std::nullopt;
}

// The position as FEN, for messages.
std::string fen_of(const position_t* pos) {
  char fen[FEN_BYTES];
  write_fen(pos, 1, fen);
  return fen;
}

// ---------------------------------------------------------------------------------------
// What the program prints

const std::regex info_format(
    R"(info depth (-?\d+) seldepth \d+ score (cp|mate) (-?\d+)(?: lowerbound| upperbound)? nodes (\d+) nps \d+ hashfull \d+ tbhits (\d+) time \d+(?: pv((?: [a-h][1-8][a-h][1-8][nbrq]?)+))?)");
// A root without a legal move: mated or stalemated.
const std::regex no_move_format(R"(info depth 0 score (cp|mate) 0)");
const std::regex best_format(
    R"(bestmove (\(none\)|[a-h][1-8][a-h][1-8][nbrq]?)(?: ponder ([a-h][1-8][a-h][1-8][nbrq]?))?)");

struct info_t {
  int depth = 0;
  bool mate = false;
  int score = 0;
  unsigned long long nodes = 0, tbhits = 0;
  std::vector<std::string> pv;
};

struct search_t {
  std::vector<info_t> infos;
  std::string best, ponder;
  bool finished = false;
  const info_t& last() const { return infos.back(); }
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Outcome for the side to move, as the tables have it and as the tests expect it.
enum class outcome { win, draw, loss };

const char* outcome_name(outcome o) {
  return o == outcome::win ? "win" : o == outcome::draw ? "draw" : "loss";
}

// ---------------------------------------------------------------------------------------
// Fixtures

// The tables loaded in this process too, for judging the program's moves with the adapter.
class TablebaseSearch : public testing::Test {
 protected:
  static void SetUpTestSuite() { dir = new std::string(tables_dir()); }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    load_here(*dir);
    ASSERT_EQ(tb_largest(), 4) << "the cases here are chosen for the set in " << *dir;
  }
  void TearDown() override { set_syzygy_path(""); }

  // The position after the moves, with the counter cleared so that the tables answer.
  position_t* play(const std::string& fen, const std::vector<std::string>& moves) {
    reset_search_data(game_line.get());
    read_fen(game_line.get(), fen.c_str());
    for (const auto& text : moves) {
      const auto m = find_move(game_line->pos, text);
      EXPECT_TRUE(m.has_value()) << text << " is not legal in " << fen_of(game_line->pos);
      if (!m) return nullptr;
      make_move(game_line.get(), *m);
    }
    game_line->pos->fifty_cnt = 0;
    return game_line->pos;
  }

  static std::string* dir;
  record_ptr game_line = new_record();
};

std::string* TablebaseSearch::dir = nullptr;

struct tree_case {
  const char* fen;  // five pieces: the root is not covered, its simplifications are
  outcome result;
};

// The queen against two pawns, either side to move, and a pawn about to queen that the
// bishop must take, leaving bishop against knight, a draw the material hides.
const tree_case tree_cases[] = {
    {"8/7k/7p/3p4/8/8/8/3Q2K1 w - - 0 1", outcome::win},
    {"8/7k/7p/3p4/8/8/8/3Q2K1 b - - 0 1", outcome::loss},
    {"7k/8/2n1B3/8/8/8/p7/5K2 w - - 0 1", outcome::draw},
};

// The program over pipes, its banner read.
class TablebaseSearchEngine : public TablebaseSearch {
 protected:
  void SetUp() override {
    TablebaseSearch::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  void set_path(const std::string& value) {
    engine.send_line("setoption name SyzygyPath value " + value);
    EXPECT_EQ(engine.read_line().value_or("(nothing)"), "syzygy_path=" + value);
    const std::string found = engine.read_line().value_or("(nothing)");
    EXPECT_EQ(found.rfind("info string found ", 0), 0u) << found;
    EXPECT_EQ(found.substr(found.size() - value.size() - 11), " tables in " + value) << found;
  }

  // What the command prints before the answer to "isready".
  std::vector<std::string> reply_to(const std::string& command) {
    SCOPED_TRACE(command);
    engine.send_line(command);
    return engine.until_ready();
  }

  // ending: for a search that answers only on "stop" or "ponderhit", the word to send once
  // its reports are out (and before which no "bestmove" may come).
  search_t search(const std::string& fen, const std::string& go, const std::string& ending = "") {
    engine.send_line("position fen " + fen);
    engine.send_line(go);
    std::vector<std::string> lines;
    if (!ending.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lines = engine.until_ready();
      for (const auto& line : lines) EXPECT_EQ(line.rfind("bestmove", 0), std::string::npos) << line;
      engine.send_line(ending);
    }
    for (auto& line : engine.read_until("bestmove", 20000)) lines.push_back(line);
    search_t out;
    for (const auto& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, best_format)) {
        out.finished = true;
        out.best = m[1];
        out.ponder = m[2];
      } else if (std::regex_match(line, m, info_format)) {
        info_t info;
        info.depth = std::stoi(m[1]);
        info.mate = m[2] == "mate";
        info.score = std::stoi(m[3]);
        info.nodes = std::stoull(m[4]);
        info.tbhits = std::stoull(m[5]);
        info.pv = words(m[6]);
        out.infos.push_back(info);
      } else if (std::regex_match(line, m, no_move_format)) {
        info_t info;
        info.mate = m[1] == "mate";
        out.infos.push_back(info);
      } else {
        ADD_FAILURE() << "unexpected line: " << line;
      }
    }
    EXPECT_TRUE(out.finished) << fen << " " << go;
    EXPECT_FALSE(out.infos.empty()) << fen << " " << go;
    return out;
  }

  // The final report agrees with the tables: a draw the tables settle scores 0, a win or a
  // loss has its sign, and a score out of the evaluation's range is a tablebase score (found
  // below the root) or a mate the search can reach, never a tablebase result shown as mate.
  // Along the principal variation, the first position the tables cover has the root's value.
  void expect_agrees_with_tables(const tree_case& c, const search_t& out) {
    const info_t& info = out.last();
    if (c.result == outcome::draw) {
      EXPECT_FALSE(info.mate);
      EXPECT_EQ(info.score, 0);
    } else {
      const int sign = c.result == outcome::win ? 1 : -1;
      EXPECT_GT(sign * info.score, 0);
      if (info.mate) {
        EXPECT_LT(2 * std::abs(info.score) - 1, MAX_SEARCH_PLY) << "mate " << info.score;
      } else if (std::abs(info.score) > 20000) {
        EXPECT_LE(std::abs(info.score), -MATED_BOUND);
        EXPECT_GT(std::abs(info.score), MATE_BOUND - MAX_SEARCH_PLY);
      }
    }

    const bool root_white = std::strstr(c.fen, " w ") != nullptr;
    bool judged = false;
    for (std::size_t n = 1; n <= info.pv.size() && !judged; ++n) {
      const std::vector<std::string> moves(info.pv.begin(), info.pv.begin() + long(n));
      const position_t* pos = play(c.fen, moves);
      ASSERT_NE(pos, nullptr);
      if (piece_count(pos) > tb_largest() || pos->c_flag != 0) continue;
      const int wdl = tablebases_probe_wdl(pos);
      if (wdl < 0) continue;  // a four-piece table the set lacks
      judged = true;
      const bool root_to_move = (pos->side == WHITE) == root_white;
      const int root_wdl = root_to_move ? wdl : 4 - wdl;
      SCOPED_TRACE("after " + std::to_string(n) + " moves of the line: " + fen_of(pos));
      if (c.result == outcome::win) {
        EXPECT_EQ(root_wdl, TB_RESULT_WIN);
      }
      if (c.result == outcome::loss) {
        EXPECT_EQ(root_wdl, TB_RESULT_LOSS);
      }
      if (c.result == outcome::draw) {
        EXPECT_GE(root_wdl, TB_RESULT_BLESSED_LOSS);
        EXPECT_LE(root_wdl, TB_RESULT_CURSED_WIN);
      }
    }
    EXPECT_TRUE(judged) << "no position of the line is in the tables";
  }

  engine_process engine{ORVANE_EXE};
};

// ---------------------------------------------------------------------------------------
// The root answered from the tables

struct root_case {
  const char* fen;
  outcome result;
  const char* go;
  const char* ending;  // what ends an analysis or a ponder search, "" for nothing
  // Lost: the moves that leave the winner furthest from the next capture or pawn move,
  // from the command-line prober's distances.
  std::vector<std::string> longest_defences = {};
};

// The driver answers before any worker starts, whatever the limits of "go": one report of
// depth 1 with the single probe counted, and the table's move. An analysis or a ponder
// search shows its report at once and holds "bestmove" until "stop" or "ponderhit".
TEST_F(TablebaseSearchEngine, CoveredRootIsAnsweredFromTheTables) {
  set_path(*dir);
  const root_case cases[] = {
      {"8/8/8/2k5/8/8/8/3QK3 w - - 0 1", outcome::win, "go depth 5", ""},           // KQvK
      {"4k3/8/8/8/8/8/r7/4K3 b - - 0 1", outcome::win, "go infinite", "stop"},   // Rd2 draws
      {"8/8/8/8/3k4/8/PP6/4K3 w - - 0 1", outcome::win, "go wtime 1000 btime 1000", ""},
      {"4k3/6pp/8/8/8/8/8/K7 b - - 0 1", outcome::win, "go ponder", "ponderhit"},
      {"4k3/6pp/8/8/8/8/8/K7 b - - 0 1", outcome::win, "go ponder wtime 1000", "stop"},
      {"R4k2/1K6/8/8/2r5/8/8/8 b - - 0 1", outcome::draw, "go depth 9", ""},       // Rc8 loses
      {"8/8/R7/8/K7/8/7k/r7 w - - 0 1", outcome::draw, "go movetime 5000", ""},  // only Kb5 draws
      {"8/8/8/3k4/8/8/8/3QK3 b - - 0 1", outcome::loss, "go depth 5", "", {"d5c6", "d5e6"}},
      {"4k3/8/8/8/8/8/r7/4K3 w - - 0 1", outcome::loss, "go infinite", "stop", {"e1d1"}},
      {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", outcome::loss, "go depth 5", "", {"d8c8", "d8e8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.go + " (" + outcome_name(c.result) + ")");
    const search_t out = search(c.fen, c.go, c.ending);
    ASSERT_TRUE(out.finished);
    ASSERT_EQ(out.infos.size(), 1u);
    const info_t& info = out.last();
    EXPECT_EQ(info.depth, 1);
    EXPECT_EQ(info.tbhits, 1u);
    EXPECT_EQ(info.nodes, 0u);
    EXPECT_FALSE(info.mate);  // a tablebase win is not a mate
    const int score = c.result == outcome::win    ? TB_WIN_SCORE
                      : c.result == outcome::loss ? -TB_LOSS_SCORE
                                                  : 0;
    EXPECT_EQ(info.score, score);
    ASSERT_EQ(info.pv.size(), 1u);
    EXPECT_EQ(out.best, info.pv[0]);

    // The opponent's value after the move: the move keeps what the position has.
    const position_t* after = play(c.fen, {out.best});
    ASSERT_NE(after, nullptr);
    const int opponent = tablebases_probe_wdl(after);
    if (c.result == outcome::win) {
      EXPECT_EQ(opponent, TB_RESULT_LOSS);
    }
    if (c.result == outcome::draw) {
      EXPECT_EQ(opponent, TB_RESULT_DRAW);
    }
    if (c.result == outcome::loss) {
      EXPECT_EQ(opponent, TB_RESULT_WIN);
    }
    if (!out.ponder.empty()) {
      EXPECT_NE(play(c.fen, {out.best, out.ponder}), nullptr);
    }

    // Lost, the best defence holds out longest.
    if (c.result == outcome::loss) {
      EXPECT_NE(std::find(c.longest_defences.begin(), c.longest_defences.end(), out.best),
                c.longest_defences.end())
          << out.best;
    }
  }
}

// Roots the tables do not answer with a move go to the normal search.
TEST_F(TablebaseSearchEngine, RootWithCastlingRightsIsSearched) {
  set_path(*dir);
  for (const char* fen : {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",
                          "r3k3/8/8/8/8/8/8/R3K3 w Qq - 0 1"}) {
    SCOPED_TRACE(fen);
    const search_t out = search(fen, "go depth 4");
    ASSERT_TRUE(out.finished);
    EXPECT_GT(out.infos.size(), 1u);
    EXPECT_EQ(out.last().depth, 4);
    EXPECT_GT(out.last().nodes, 0u);
    EXPECT_NE(play(fen, {out.best}), nullptr);
  }
}

// Neither the tables nor the search are asked: one line says mate or stalemate.
TEST_F(TablebaseSearchEngine, MateOrStalemateRootIsAnsweredWithoutAProbe) {
  set_path(*dir);
  const std::pair<const char*, bool> cases[] = {{"7k/5K2/8/8/8/8/8/7R b - - 0 1", true},
                                                {"8/8/8/8/8/5k2/8/r4K2 w - - 0 1", true},
                                                {"7k/5K2/6Q1/8/8/8/8/8 b - - 0 1", false},
                                                {"8/8/8/8/8/3k4/3p4/3K4 w - - 0 1", false}};
  for (const auto& [fen, mated] : cases) {
    SCOPED_TRACE(fen);
    const search_t out = search(fen, "go depth 3");
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.best, "(none)");
    ASSERT_EQ(out.infos.size(), 1u);
    EXPECT_EQ(out.last().mate, mated);
    EXPECT_EQ(out.last().tbhits, 0u);
    EXPECT_TRUE(out.last().pv.empty());
  }
}

// ---------------------------------------------------------------------------------------
// Probes inside the tree

TEST_F(TablebaseSearchEngine, TreeProbesOnOneAndFourThreads) {
  set_path(*dir);
  for (const char* threads : {"1", "4"}) {
    engine.send_line(std::string("setoption name Threads value ") + threads);
    EXPECT_EQ(engine.read_line().value_or(""), std::string("threads=") + threads);
    for (const auto& c : tree_cases) {
      SCOPED_TRACE(std::string(c.fen) + " on " + threads + " threads");
      engine.send_line("ucinewgame");
      const search_t out = search(c.fen, "go depth 8");
      ASSERT_TRUE(out.finished);
      EXPECT_EQ(out.last().depth, 8);
      EXPECT_GT(out.last().tbhits, 0u);
      // The count is a running sum over the workers.
      for (std::size_t i = 1; i < out.infos.size(); ++i)
        EXPECT_GE(out.infos[i].tbhits, out.infos[i - 1].tbhits);
      ASSERT_FALSE(out.last().pv.empty());
      EXPECT_EQ(out.best, out.last().pv[0]);
      expect_agrees_with_tables(c, out);
      if (c.result == outcome::draw) {
        EXPECT_EQ(out.best, "e6a2");
      }
    }
  }
}

// A tablebase win is no mate: a mate search goes on past the won positions it probes. (With
// the tests' four-piece tables the root's value stays an evaluation: the probed wins are
// bounds that the windows here do not take.)
TEST_F(TablebaseSearchEngine, MateSearchDoesNotStopOnATablebaseWin) {
  set_path(*dir);
  const search_t out = search(tree_cases[0].fen, "go mate 3 depth 8");
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.last().depth, 8);
  EXPECT_FALSE(out.last().mate);
  EXPECT_GT(out.last().score, 0);
  EXPECT_GT(out.last().tbhits, 0u);
}

TEST_F(TablebaseSearchEngine, WithoutAPathNothingIsProbed) {
  for (const char* threads : {"1", "4"}) {
    engine.send_line(std::string("setoption name Threads value ") + threads);
    EXPECT_EQ(engine.read_line().value_or(""), std::string("threads=") + threads);
    for (const auto& c : tree_cases) {
      SCOPED_TRACE(std::string(c.fen) + " on " + threads + " threads");
      const search_t out = search(c.fen, "go depth 8");
      ASSERT_TRUE(out.finished);
      EXPECT_EQ(out.last().depth, 8);
      for (const auto& info : out.infos) EXPECT_EQ(info.tbhits, 0u);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The options as the command loop reads them

TEST_F(TablebaseSearchEngine, ProbeDepthValueIsClampedAndEchoed) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "1"},
      {"-3", "1"},
      {"1", "1"},
      {"7", "7"},
      {"100", "100"},
      {"150", "100"},
      {"99999999999", "100"},
      {"-99999999999", "1"},
      {"abc", "1"},
      {"", "1"},
  };
  for (const auto& [value, kept] : cases) {
    EXPECT_EQ(reply_to(std::string("setoption name SyzygyProbeDepth value ") + value),
              std::vector<std::string>{std::string("syzygy_probe_depth=") + kept})
        << "\"" << value << "\"";
  }
}

// The queen against the bare king with the fifty-move count run up by shuffling: 96 plies
// leave white a win the rule spoils (a cursed win), 95 leave black a loss it saves (a
// blessed loss). The root answer is the table's either way; the option decides its score.
std::string shuffled_kqk(int plies) {
  const char* cycle[] = {"d1d2", "c5c6", "d2d1", "c6c5"};
  std::string fen = "8/8/8/2k5/8/8/8/3QK3 w - - 0 1 moves";
  for (int i = 0; i < plies; ++i) fen += std::string(" ") + cycle[i % 4];
  return fen;
}

TEST_F(TablebaseSearchEngine, FiftyMoveRuleOptionDecidesCursedWinsAndBlessedLosses) {
  set_path(*dir);
  struct rule_case {
    int plies;
    const char* rule;  // the option's value, "" for the default
    int score;
  };
  const rule_case cases[] = {
      {96, "", 0},
      {95, "", 0},
      {0, "", TB_WIN_SCORE},  // a win within the rule is one under either setting
      {96, "false", TB_WIN_SCORE},
      {95, "false", -TB_LOSS_SCORE},
      {0, "false", TB_WIN_SCORE},
      {96, "true", 0},
      {95, "true", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.plies) + " plies, rule " + c.rule);
    if (*c.rule != '\0') {
      EXPECT_EQ(reply_to(std::string("setoption name Syzygy50MoveRule value ") + c.rule),
                std::vector<std::string>{std::string("syzygy_50_move_rule=") +
                                         (std::string(c.rule) == "true" ? "1" : "0")});
    }
    const search_t out = search(shuffled_kqk(c.plies), "go depth 4");
    ASSERT_TRUE(out.finished);
    ASSERT_EQ(out.infos.size(), 1u);
    EXPECT_EQ(out.last().tbhits, 1u);
    EXPECT_FALSE(out.last().mate);
    EXPECT_EQ(out.last().score, c.score);
  }
}

TEST_F(TablebaseSearchEngine, ProbeLimitKeepsLargerTablesOut) {
  set_path(*dir);
  const char* kqk = "8/8/8/2k5/8/8/8/3QK3 w - - 0 1";
  struct limit_case {
    const char* value;
    const char* echoed;
    bool root_from_tables;  // three pieces
    bool tree_probes;       // the five-piece case simplifies to four and three pieces
  };
  const limit_case cases[] = {
      {"2", "2", false, false}, {"0", "0", false, false},  {"-1", "0", false, false},
      {"3", "3", true, true},   {"4", "4", true, true},    {"9", "7", true, true},
      {"7", "7", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("limit ") + c.value);
    EXPECT_EQ(reply_to(std::string("setoption name SyzygyProbeLimit value ") + c.value),
              std::vector<std::string>{std::string("syzygy_probe_limit=") + c.echoed});
    engine.send_line("ucinewgame");
    const search_t root = search(kqk, "go depth 4");
    ASSERT_TRUE(root.finished);
    if (c.root_from_tables) {
      ASSERT_EQ(root.infos.size(), 1u);
      EXPECT_EQ(root.last().tbhits, 1u);
      EXPECT_EQ(root.last().score, TB_WIN_SCORE);
    } else {
      // Searched: every iteration, a score of the evaluation's or a mate, and no table but,
      // within a limit of two, the bare kings' after a line that drops the queen.
      EXPECT_EQ(root.last().depth, 4);
      if (std::string(c.echoed) == "0") {
        EXPECT_EQ(root.last().tbhits, 0u);
      }
      EXPECT_NE(root.last().score, TB_WIN_SCORE);
    }
    engine.send_line("ucinewgame");
    const search_t tree = search(tree_cases[0].fen, "go depth 8");
    ASSERT_TRUE(tree.finished);
    // Within a limit of two the tree may still reach bare kings, a table of two pieces.
    if (c.tree_probes || std::string(c.echoed) == "0") {
      EXPECT_EQ(tree.last().tbhits > 0, c.tree_probes);
    }
  }
}

// Each way of clearing the path leaves a covered root to the search and every probe off,
// and the tables can be loaded again afterwards.
TEST_F(TablebaseSearchEngine, ClearingThePathSwitchesProbingOff) {
  const char* kqk = "8/8/8/2k5/8/8/8/3QK3 w - - 0 1";
  const char* clearings[] = {"setoption name SyzygyPath value <empty>",
                             "setoption name SyzygyPath value", "setoption name SyzygyPath value ",
                             "setoption name SyzygyPath value /nonexistent/syzygy"};
  for (const char* clear : clearings) {
    SCOPED_TRACE(clear);
    set_path(*dir);
    EXPECT_EQ(search(kqk, "go depth 4").last().tbhits, 1u);
    const auto reply = reply_to(clear);
    if (std::string(clear).find("/nonexistent") != std::string::npos) {
      EXPECT_EQ(reply, std::vector<std::string>{
                           "info string no tablebase files found in /nonexistent/syzygy"});
    } else {
      EXPECT_TRUE(reply.empty());
    }
    for (const char* threads : {"1", "3"}) {
      engine.send_line(std::string("setoption name Threads value ") + threads);
      EXPECT_EQ(engine.read_line().value_or(""), std::string("threads=") + threads);
      for (const char* fen : {kqk, tree_cases[2].fen}) {
        const search_t out = search(fen, "go depth 6");
        ASSERT_TRUE(out.finished) << fen;
        EXPECT_EQ(out.last().depth, 6) << fen;
        for (const auto& info : out.infos) EXPECT_EQ(info.tbhits, 0u) << fen;
        EXPECT_NE(play(fen, {out.best}), nullptr) << fen;
      }
    }
  }
  set_path(*dir);
  const search_t again = search(kqk, "go depth 4");
  ASSERT_EQ(again.infos.size(), 1u);
  EXPECT_EQ(again.last().tbhits, 1u);
  engine.send_line("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
}

// ---------------------------------------------------------------------------------------
// One node: when it probes, and what it does with the answer

// A worker record prepared the way the driver prepares one, over a cleared table.
class TablebaseSearchNode : public TablebaseSearch {
 protected:
  static void SetUpTestSuite() {
    TablebaseSearch::SetUpTestSuite();
    init_phash(1);
    ASSERT_NE(init_hash(16), 0u);
  }
  void SetUp() override {
    TablebaseSearch::SetUp();
    clear_search_status();
    std::memset(pv, 0, sizeof(pv));
  }
  void TearDown() override {
    search_settings.tb_probe_depth = 1;
    TablebaseSearch::TearDown();
  }

  // The position at the given ply of the stack, as if a line that repeats nothing led
  // there.
  position_t* node(const char* fen, int ply = 0) {
    reset_hash_key(game.get());
    read_fen(game.get(), fen);
    reset_search_data(worker.get());
    init_search_data(worker.get(), game.get(), 0);
    search_data_t* sd = worker.get();
    for (int i = 1; i <= ply; ++i) sd->pos_list[i] = sd->pos_list[0];
    for (int i = 0; i < ply; ++i) sd->key_history[i] = ~sd->key - u64(i);
    sd->pos = &sd->pos_list[ply];
    sd->key_history_top = ply;
    sd->key_history[ply] = sd->key;
    clear_hash();
    return sd->pos;
  }

  // A node that should have settled at once but searches on instead is called off after a
  // while (its nodes then show the fault), so that a deep call cannot hang the suite.
  int search(int root, int alpha, int beta, int depth, int ply = 0, int pv_node = 1) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
        search_status.stop.store(1);
    });
    const int score = pvs(worker.get(), root, pv_node, alpha, beta, depth, ply, 0, 0);
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_one();
    watchdog.join();
    search_status.stop.store(0);
    return score;
  }

  record_ptr game = new_record();
  record_ptr worker = new_record();
};

// Drawn positions of each size, without a capture: a probe settles the node at once (an
// exact 0), so a node that probed made no move and counted one hit.
constexpr const char* four = "k7/7r/8/8/8/8/8/3R2K1 w - - 0 1";   // KRvKR, the largest size
constexpr const char* three = "k7/8/8/8/8/8/P7/6K1 w - - 0 1";    // KPvK, the rook pawn

TEST_F(TablebaseSearchNode, LargestTablesAreProbedOnlyFromTheProbeDepth) {
  struct depth_case {
    const char* fen;
    int probe_depth;
    int depth;
    bool probed;
  };
  const depth_case cases[] = {
      {four, 1, 1, true},    {four, 2, 1, false}, {four, 2, 2, true},    {four, 5, 4, false},
      {four, 5, 5, true},    {four, 5, 9, true},  {four, 100, 1, false}, {four, 100, 100, true},
      {three, 100, 1, true}, {three, 5, 4, true}, {three, 2, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " probe depth " + std::to_string(c.probe_depth) + " depth " +
                 std::to_string(c.depth));
    const position_t* pos = node(c.fen);
    ASSERT_LE(piece_count(pos), tb_largest());
    ASSERT_EQ(tablebases_probe_wdl(pos), TB_RESULT_DRAW);
    search_settings.tb_probe_depth = c.probe_depth;
    const int score = search(0, -INF, INF, c.depth);
    if (c.probed) {
      EXPECT_EQ(score, 0);
      EXPECT_EQ(worker->tbhits, 1u);
      EXPECT_EQ(worker->nodes, 0u);
    } else {
      EXPECT_GT(worker->nodes, 0u);
      // One ply deep the moves end in the quiescence search, which never probes.
      if (c.depth == 1) {
        EXPECT_EQ(worker->tbhits, 0u);
      }
    }
  }
}

// Nodes that are not probed, and a probe the tables cannot answer, count no hit.
TEST_F(TablebaseSearchNode, NodesWithoutAHit) {
  struct never_case {
    const char* what;
    const char* fen;
    int root;
    int fifty;
    bool tables;
  };
  const never_case cases[] = {
      {"the root", four, 1, 0, true},
      {"a move after the last capture or pawn move", four, 0, 1, true},
      {"castling rights", "r3k3/8/8/8/8/8/8/R3K3 w Qq - 0 1", 0, 0, true},
      {"more pieces than any table", "k7/7r/8/8/8/8/8/2BR2K1 w - - 0 1", 0, 0, true},
      {"a four-piece table the set lacks", "8/8/8/3k4/8/8/6n1/K1R5 w - - 0 1", 0, 0, true},
      {"no tables", four, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.tables) set_syzygy_path("");
    position_t* pos = node(c.fen);
    pos->fifty_cnt = u8(c.fifty);
    search(c.root, -INF, INF, 1);
    EXPECT_EQ(worker->tbhits, 0u);
    EXPECT_GT(worker->nodes, 0u);
  }
}

// A win is a lower bound and a loss an upper one, each counted from the node's ply; they
// settle the node only beyond the window, and the table entry they leave answers any
// later visit at any depth without another probe.
TEST_F(TablebaseSearchNode, WinsAndLossesBoundTheNode) {
  const char* white_wins = "k7/8/8/8/8/8/8/1Q4K1 w - - 0 1";
  const char* black_loses = "k7/8/8/8/8/8/8/1Q4K1 b - - 0 1";
  struct bound_case {
    const char* fen;
    int ply, alpha, beta;
    std::optional<int> settled;  // the score when the probe settles the node
  };
  const bound_case cases[] = {
      {white_wins, 3, -INF, 100, TB_WIN_SCORE - 3},
      {white_wins, 6, 0, TB_WIN_SCORE - 6, TB_WIN_SCORE - 6},
      {white_wins, 3, -INF, INF, std::nullopt},
      {white_wins, 2, 0, TB_WIN_SCORE - 1, std::nullopt},
      {black_loses, 4, -100, INF, 4 - TB_LOSS_SCORE},
      {black_loses, 1, 1 - TB_LOSS_SCORE, 0, 1 - TB_LOSS_SCORE},
      {black_loses, 4, -INF, INF, std::nullopt},
      {four, 5, -100, 100, 0},
      {four, 5, 100, 200, 0},  // a draw settles whatever the window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " at ply " + std::to_string(c.ply) + " window " +
                 std::to_string(c.alpha) + " " + std::to_string(c.beta));
    node(c.fen, c.ply);
    const int score = search(0, c.alpha, c.beta, 2, c.ply);
    EXPECT_EQ(worker->tbhits, 1u);
    if (!c.settled) {
      EXPECT_GT(worker->nodes, 0u);
      continue;
    }
    EXPECT_EQ(score, *c.settled);
    EXPECT_EQ(worker->nodes, 0u);
    // A zero-window visit on the bound's side, deeper still, is answered by the stored
    // result.
    const int s = *c.settled;
    const int again = s < 0 ? search(0, s, s + 1, 60, c.ply, 0) : search(0, s - 1, s, 60, c.ply, 0);
    EXPECT_EQ(again, *c.settled);
    EXPECT_EQ(worker->tbhits, 1u);
    EXPECT_EQ(worker->nodes, 0u);
    // The entry keeps the node's static evaluation, not the result: after a reversible
    // move (no probe) a principal-variation visit (no cut-off) starts from it.
    const int static_eval = evaluate(worker.get());
    EXPECT_EQ(hash_entry_eval(get_hash_data(worker.get())), static_eval);
    worker->pos->fifty_cnt = 1;
    search(0, -INF, INF, 1, c.ply);
    EXPECT_EQ(worker->pos->static_eval, static_eval);
  }
}

}  // namespace
}  // namespace orvane
