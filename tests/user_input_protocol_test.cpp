// What GUIs and people type, over pipes: the words of "go" in any order, promotion
// letters in either case, the values of check options, "bench" on the threads it names,
// the one line of a weakened search, and counts that answer "stop" and "quit".
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace orvane {
namespace {

using testing_support::engine_process;

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

bool any_starts(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& line : lines)
    if (starts(line, prefix)) return true;
  return false;
}

// Long enough for any search these tests start by itself to have answered many times over.
constexpr int NO_ANSWER_MS = 1500;

// Every line the engine prints within ms, however many.
std::vector<std::string> lines_within(engine_process& e, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::vector<std::string> lines;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return lines;
    auto line = e.read_line(int(left));
    if (!line) return lines;
    lines.push_back(*line);
  }
}

class UserInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    engine.read_until("hash=");
  }

  std::vector<std::string> reply_to(const std::string& line, int timeout_ms = 30000) {
    engine.send_line(line);
    return engine.until_ready(timeout_ms);
  }

  // The "Fen:" line of "d".
  std::string fen_shown() {
    for (const auto& line : reply_to("d"))
      if (starts(line, "Fen: ")) return line.substr(5);
    return "";
  }

  engine_process engine{ORVANE_EXE};
};

// "ponder" and "infinite" hold the answer back wherever they stand; a value that is no
// number is named and its keyword ignored, and the rest of the line still counts.
TEST_F(UserInput, GoWordsInAnyOrder) {
  struct go_case {
    const char* line;
    bool waits_for_stop;
    const char* said;  // an info string the line prints, "" for none
  };
  const go_case cases[] = {
      {"go wtime 2000 btime 2000 ponder", true, ""},
      {"go ponder wtime 2000 btime 2000", true, ""},
      {"go depth 3 infinite", true, ""},
      {"go infinite depth 3", true, ""},
      {"go movetime 200 ponder", true, ""},
      {"go depth 3", false, ""},
      {"go depth abc", false, "info string go depth: abc is not a number, ignoring it"},
      {"go depth 3x movetime 200", false, "info string go depth: 3x is not a number, ignoring it"},
      {"go nodes", false, "info string go nodes has no value, ignoring it"},
      {"go depth infinite", true, "info string go depth has no value, ignoring it"},
      // the other side's clock takes its number along, which is never read as a word
      {"go btime 10 depth 2", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    engine.send_line("position startpos");
    engine.send_line(c.line);
    std::vector<std::string> lines;
    if (c.waits_for_stop) {
      lines = lines_within(engine, NO_ANSWER_MS);
      EXPECT_FALSE(any_starts(lines, "bestmove"));
      engine.send_line("stop");
    }
    const auto rest = engine.read_until("bestmove", 30000);
    lines.insert(lines.end(), rest.begin(), rest.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(starts(lines.back(), "bestmove ")) << lines.back();
    if (*c.said != '\0') {
      EXPECT_TRUE(any_starts(lines, c.said));
    } else {
      EXPECT_FALSE(any_starts(lines, "info string"));
    }
    EXPECT_TRUE(engine.until_ready().empty());
  }
}

// Promotion letters in either case, in a move list and among "searchmoves".
TEST_F(UserInput, PromotionLettersInEitherCase) {
  const std::string start = "position fen 8/4P1k1/8/8/8/8/8/K7 w - - 0 1";
  struct promotion_case {
    const char* move;
    const char* fen;  // the position after it, "" when the move is refused
  };
  const promotion_case cases[] = {
      {"e7e8q", "4Q3/6k1/8/8/8/8/8/K7 b - - 0 1"},
      {"e7e8Q", "4Q3/6k1/8/8/8/8/8/K7 b - - 0 1"},
      {"e7e8N", "4N3/6k1/8/8/8/8/8/K7 b - - 0 1"},
      {"e7e8B", "4B3/6k1/8/8/8/8/8/K7 b - - 0 1"},
      {"e7e8R", "4R3/6k1/8/8/8/8/8/K7 b - - 0 1"},
      {"e7e8K", ""},
      {"e7e8X", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    const auto said = reply_to(start + " moves " + c.move);
    if (*c.fen == '\0') {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(starts(said[0], std::string("info string illegal move ") + c.move)) << said[0];
      EXPECT_EQ(fen_shown(), "8/4P1k1/8/8/8/8/8/K7 w - - 0 1");
    } else {
      EXPECT_TRUE(said.empty());
      EXPECT_EQ(fen_shown(), c.fen);
    }
  }
  reply_to(start);
  engine.send_line("go depth 2 searchmoves e7e8N");
  const auto lines = engine.read_until("bestmove");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(starts(lines.back(), "bestmove e7e8n")) << lines.back();
}

// true and false in any case; anything else is refused and the old value stays, as the
// search's output then shows.
TEST_F(UserInput, CheckOptionsTakeTrueOrFalseInAnyCase) {
  struct check_case {
    const char* line;
    const char* reply;
  };
  const check_case cases[] = {
      {"setoption name UCI_ShowWDL value TRUE", "show_wdl=1"},
      {"setoption name UCI_ShowWDL value yes",
       "info string UCI_ShowWDL takes true or false, not \"yes\"; it stays true"},
      {"setoption name UCI_ShowWDL value", "info string UCI_ShowWDL takes true or false, not \"\"; it stays true"},
      {"setoption name Ponder value True", "ponder=1"},
      {"setoption name Ponder value 1", "info string Ponder takes true or false, not \"1\"; it stays true"},
      {"setoption name Ponder value FALSE", "ponder=0"},
      {"setoption name UCI_AnalyseMode value true", "analyse_mode=1"},
      {"setoption name UCI_AnalyseMode value trueish",
       "info string UCI_AnalyseMode takes true or false, not \"trueish\"; it stays true"},
      {"setoption name uci_analysemode value False", "analyse_mode=0"},
      {"setoption name Syzygy50MoveRule value FALSE", "syzygy_50_move_rule=0"},
      {"setoption name Syzygy50MoveRule value on",
       "info string Syzygy50MoveRule takes true or false, not \"on\"; it stays false"},
      {"setoption name UCI_LimitStrength value maybe",
       "info string UCI_LimitStrength takes true or false, not \"maybe\"; it stays false"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_to(c.line), std::vector<std::string>{c.reply}) << c.line;
  // UCI_ShowWDL stayed on, and the search is still the full one.
  engine.send_line("go depth 3");
  const auto lines = engine.read_until("bestmove");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find(" wdl "), std::string::npos) << lines[lines.size() - 2];
}

std::optional<unsigned long long> bench_nodes(const std::vector<std::string>& lines) {
  static const std::regex total(R"(bench: (\d+) nodes \d+ nps)");
  std::smatch m;
  if (lines.empty() || !std::regex_match(lines.back(), m, total)) return std::nullopt;
  return std::stoull(m[1]);
}

// The threads "bench" names, whatever the Threads option says: more than one worker
// shares the iterations, which changes the count. The option is untouched.
TEST_F(UserInput, BenchUsesTheThreadsItNames) {
  engine.send_line("bench 9 4 1");
  const auto one = bench_nodes(engine.read_until("bench:", 120000));
  engine.send_line("bench 9 4 4");
  const auto four = bench_nodes(engine.read_until("bench:", 120000));
  engine.send_line("bench 9 4 1");
  const auto again = bench_nodes(engine.read_until("bench:", 120000));
  ASSERT_TRUE(one && four && again);
  EXPECT_NE(*four, *one);
  EXPECT_EQ(*again, *one);
  EXPECT_EQ(reply_to("setoption name Threads value 1"), std::vector<std::string>{"threads=1"});
}

// A weakened search chooses among several lines, but shows only the lines MultiPV asks for.
TEST_F(UserInput, WeakLevelShowsTheLinesMultiPvAsksFor) {
  struct weak_case {
    std::vector<std::string> options;
    std::set<int> numbers;  // the multipv numbers shown, 0 for none
  };
  const weak_case cases[] = {
      {{"Skill Level value 3", "MultiPV value 1"}, {0}},
      {{"Skill Level value 3", "MultiPV value 2"}, {1, 2}},
      {{"Skill Level value 20", "UCI_LimitStrength value true", "UCI_Elo value 1400", "MultiPV value 1"},
       {0}},
  };
  const std::regex number(R"( multipv (\d+) )");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back());
    reply_to("ucinewgame");
    for (const auto& option : c.options) reply_to("setoption name " + option);
    engine.send_line("position startpos moves e2e4");
    engine.send_line("go depth 6");
    std::set<int> shown;
    for (const auto& line : engine.read_until("bestmove")) {
      if (!starts(line, "info depth") || line.find(" score ") == std::string::npos) continue;
      std::smatch m;
      shown.insert(std::regex_search(line, m, number) ? std::stoi(m[1]) : 0);
    }
    EXPECT_EQ(shown, c.numbers);
    reply_to("setoption name UCI_LimitStrength value false");
  }
}

// A count runs beside the command loop: "isready" is answered while it runs, "stop" ends
// it with what it has, marked, and "quit" ends the program.
TEST_F(UserInput, PerftAnswersStopAndQuit) {
  struct stop_case {
    const char* count;
    const char* ending;
    std::regex last;  // the count's last line, "" for none
  };
  const stop_case cases[] = {
      {"perft 99", "stop", std::regex(R"(perft\(99\)=\d+ \(stopped\), time: \d+ms, nps: \d+ .*)")},
      {"go perft 99", "stop", std::regex(R"(Nodes searched: \d+ \(stopped\))")},
      {"perft 99", "go depth 1", std::regex(R"(perft\(99\)=\d+ \(stopped\).*)")},
      {"perft 99", "position startpos moves e2e4", std::regex(R"(perft\(99\)=\d+ \(stopped\).*)")},
      {"perft 99", "quit", std::regex(R"(perft\(99\)=\d+ \(stopped\).*)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.count) + ", then " + c.ending);
    engine_process e{ORVANE_EXE};
    ASSERT_TRUE(e.started());
    e.read_until("hash=");
    e.send_line(c.count);
    EXPECT_TRUE(e.until_ready().empty());
    e.send_line(c.ending);
    const bool divided = starts(c.count, "go ");
    const auto lines = e.read_until(divided ? "Nodes searched" : "perft(");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), c.last)) << lines.back();
    if (std::string(c.ending) == "quit") {
      EXPECT_EQ(e.wait_exit(), std::optional<int>(0));
      continue;
    }
    if (std::string(c.ending) == "go depth 1") {
      const auto search = e.read_until("bestmove");
      ASSERT_FALSE(search.empty());
      EXPECT_TRUE(starts(search.back(), "bestmove ")) << search.back();
    }
    // The game record is whole: the count took back every move it made.
    e.send_line("d");
    const auto board = e.read_until("Fen: ");
    ASSERT_FALSE(board.empty());
    const bool moved = std::string(c.ending).find("e2e4") != std::string::npos;
    EXPECT_EQ(board.back(), moved ? "Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
                                  : "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  }
}

}  // namespace
}  // namespace orvane
