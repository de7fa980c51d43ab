// Limited strength and win/draw/loss numbers over pipes, as a GUI uses them: the echoes,
// legal and sane moves of a weak level under every kind of "go", the full search when the
// options are off, and "wdl" in the "info" lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "search/skill.h"
#include "support/engine_process.h"
#include "support/search_lines.h"

namespace orvane {
namespace {

using testing_support::engine_process;
using namespace ::testing_support;

// An "info" line with "wdl": groups 1 score, 2 win, 3 draw, 4 loss, 5 bound.
const std::regex wdl_info_line(
    R"(info depth \d+ seldepth \d+(?: multipv \d+)? score (cp -?\d+|mate -?\d+) wdl (\d+) (\d+) (\d+)(?: (lowerbound|upperbound))? nodes \d+ nps \d+ hashfull \d+ tbhits \d+ time \d+(?: pv(?: [a-h][1-8][a-h][1-8][nbrq]?)+)?)");

const char* const MIDDLE_GAME = "r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9";

class StrengthProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  std::vector<std::string> set(const std::string& name, const std::string& value) {
    engine.send_line("setoption name " + name + " value " + value);
    return engine.until_ready();
  }

  // The lines of one search, "bestmove" last; the move it plays, "" when none came.
  std::string search(const std::string& position, const std::string& go,
                     std::vector<std::string>* lines = nullptr, int timeout_ms = 20000) {
    engine.send_line("position " + position);
    engine.send_line(go);
    auto out = engine.read_until("bestmove", timeout_ms);
    if (lines) *lines = out;
    if (out.empty() || !starts(out.back(), "bestmove ")) return "";
    return words(out.back())[1];
  }

  engine_process engine{ORVANE_EXE};
};

TEST_F(StrengthProtocol, OptionsAreListedAndEchoed) {
  engine.send_line("uci");
  const auto reply = engine.read_until("uciok");
  for (const char* line :
       {"option name UCI_LimitStrength type check default false",
        "option name UCI_Elo type spin default 2850 min 1320 max 2850",
        "option name Skill Level type spin default 20 min 0 max 20",
        "option name UCI_ShowWDL type check default false"})
    EXPECT_NE(std::find(reply.begin(), reply.end(), line), reply.end()) << line;

  struct echo_case {
    const char* name;
    const char* value;
    const char* echo;
  };
  const echo_case cases[] = {
      {"UCI_LimitStrength", "true", "limit_strength=1"},
      {"UCI_LimitStrength", "false", "limit_strength=0"},
      {"UCI_Elo", "1500", "uci_elo=1500"},
      {"UCI_Elo", "100", "uci_elo=1320"},
      {"UCI_Elo", "4000", "uci_elo=2850"},
      {"uci_elo", "2000", "uci_elo=2000"},
      {"Skill Level", "10", "skill_level=10"},
      {"Skill Level", "-4", "skill_level=0"},
      {"Skill Level", "25", "skill_level=20"},
      {"UCI_ShowWDL", "true", "show_wdl=1"},
      {"UCI_ShowWDL", "false", "show_wdl=0"},
  };
  for (const echo_case& c : cases)
    EXPECT_EQ(set(c.name, c.value), std::vector<std::string>{c.echo}) << c.name << " " << c.value;
}

// The weakest level under each kind of limit: a legal move, within the level's node budget.
// "go infinite" answers only on "stop", however early its budget ran out.
TEST_F(StrengthProtocol, LimitedStrengthPlaysLegalMovesUnderEveryLimit) {
  set("UCI_LimitStrength", "true");
  set("UCI_Elo", "1320");
  const unsigned long long budget = skill_plan_for(SKILL_MIN_ELO, true).nodes;
  const std::string position = std::string("fen ") + MIDDLE_GAME;
  for (const char* go : {"go wtime 3000 btime 3000 winc 30 binc 30", "go movetime 300",
                         "go depth 30", "go", "go nodes 100000", "go infinite"}) {
    engine.send_line("position " + position);
    engine.send_line(go);
    const bool infinite = std::string(go) == "go infinite";
    std::vector<std::string> lines;
    if (infinite) {
      // Far more time than the budget needs: the answer must still wait.
      lines = engine.read_until("bestmove", 1500);
      for (const auto& line : lines) EXPECT_FALSE(starts(line, "bestmove")) << line;
      engine.send_line("stop");
      const auto rest = engine.read_until("bestmove");
      lines.insert(lines.end(), rest.begin(), rest.end());
    } else {
      lines = engine.read_until("bestmove");
    }
    ASSERT_FALSE(lines.empty()) << go;
    ASSERT_TRUE(starts(lines.back(), "bestmove ")) << go;
    const std::string best = words(lines.back())[1];
    EXPECT_TRUE(legal_sequence(std::string(MIDDLE_GAME), {best})) << go << ": " << best;
    unsigned long long nodes = 0;
    for (const auto& line : lines) {
      const auto info = parse_info(line);
      if (!info) continue;
      nodes = std::max(nodes, info->nodes);
      // MultiPV 1: the one line of a full search, whatever it chooses among.
      EXPECT_EQ(info->multipv, 0) << line;
    }
    // The stop comes at the next check of the count, a few nodes on.
    EXPECT_LE(nodes, budget + budget / 20) << go;
  }
}

// The same UCI_Elo plays stronger per node with the network, so each evaluation has its
// own rows: the budget is the one of the evaluation in use when "go" comes.
TEST_F(StrengthProtocol, TheBudgetIsTheOneOfTheEvaluationInUse) {
  set("UCI_LimitStrength", "true");
  set("UCI_Elo", std::to_string(SKILL_MIN_ELO));
  for (const bool network : {true, false, true}) {
    set("Use NNUE", network ? "true" : "false");
    const unsigned long long budget = skill_plan_for(SKILL_MIN_ELO, network).nodes;
    std::vector<std::string> lines;
    search(std::string("fen ") + MIDDLE_GAME, "go depth 30", &lines);
    unsigned long long nodes = 0;
    for (const auto& line : lines)
      if (const auto info = parse_info(line)) nodes = std::max(nodes, info->nodes);
    EXPECT_GE(nodes, budget) << network;
    EXPECT_LE(nodes, budget + budget / 20) << network;
  }
}

// Positions where any sane player takes the queen or mates: the weakest level does, every
// time. The same position reached after moves that only shuffle pieces is another point of
// a game, with another draw of the choice.
TEST_F(StrengthProtocol, TheWeakestLevelTakesAFreeQueenAndMatesInOne) {
  set("Skill Level", "0");
  struct sane_case {
    const char* fen;
    const char* shuffle;  // four plies back to the same position
    const char* move;
  };
  const sane_case cases[] = {
      // The black queen on d4 hangs to the knight.
      {"6k1/5ppp/8/8/3q4/5N2/5PPP/6K1 w - - 0 1", " g1h1 g8h8 h1g1 h8g8", "f3d4"},
      // Back-rank mate.
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", " g1h1 g8h8 h1g1 h8g8", "a1a8"},
      // Black to move takes the undefended queen with the pawn.
      {"6k1/5ppp/8/3p4/4Q3/8/5PPP/6K1 b - - 0 1", " g8h8 g1h1 h8g8 h1g1", "d5e4"},
  };
  for (const sane_case& c : cases) {
    std::string position = std::string("fen ") + c.fen + " moves";
    for (int repeat = 0; repeat < 5; ++repeat) {
      engine.send_line("ucinewgame");
      const std::string go = repeat % 2 ? "go depth 20" : "go wtime 5000 btime 5000";
      EXPECT_EQ(search(position, go), c.move) << position << " " << go;
      position += c.shuffle;
    }
  }
}

// The same game gives the same weak moves: the choice is drawn from the position and the
// game's length, not from the clock.
TEST_F(StrengthProtocol, TheWeakChoiceIsReproducible) {
  set("Skill Level", "3");
  std::vector<std::string> first, second;
  for (auto* moves : {&first, &second}) {
    engine.send_line("ucinewgame");
    std::string position = "startpos moves";
    for (int ply = 0; ply < 12; ++ply) {
      const std::string best = search(position, "go depth 20");
      ASSERT_FALSE(best.empty());
      moves->push_back(best);
      position += " " + best;
    }
  }
  EXPECT_EQ(first, second);
}

// With the options off, or at the top of the scale, the search is the full one: the same
// lines and node counts as an engine that never heard of them.
TEST_F(StrengthProtocol, TheFullSearchWhenNotLimited) {
  engine_process fresh{ORVANE_EXE};
  ASSERT_TRUE(fresh.started());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fresh.read_line().has_value());
  auto lines_of = [](engine_process& e) {
    e.send_line("ucinewgame");
    e.send_line(std::string("position fen ") + MIDDLE_GAME);
    e.send_line("go depth 9");
    std::vector<std::string> lines;
    for (auto& line : e.read_until("bestmove"))
      if (!follows_the_clock(line))
        lines.push_back(std::regex_replace(line, std::regex(R"( nps \d+| time \d+)"), ""));
    return lines;
  };
  const auto reference = lines_of(fresh);
  ASSERT_FALSE(reference.empty());

  struct setting_case {
    std::vector<std::pair<std::string, std::string>> options;
  };
  const setting_case cases[] = {
      {{{"UCI_LimitStrength", "true"}, {"UCI_Elo", "1500"}, {"UCI_LimitStrength", "false"}}},
      {{{"Skill Level", "5"}, {"Skill Level", "20"}}},
      // UCI_LimitStrength with UCI_Elo wins over Skill Level; the top of its scale is full.
      {{{"Skill Level", "0"}, {"UCI_LimitStrength", "true"}, {"UCI_Elo", "2850"}}},
  };
  for (const setting_case& c : cases) {
    for (const auto& [name, value] : c.options) set(name, value);
    EXPECT_EQ(lines_of(engine), reference) << c.options.front().first;
    set("UCI_LimitStrength", "false");
    set("Skill Level", "20");
  }
}

TEST_F(StrengthProtocol, WdlFollowsEveryScoreWhenAsked) {
  std::vector<std::string> lines;
  search(std::string("fen ") + MIDDLE_GAME, "go depth 6", &lines);
  for (const auto& line : lines) EXPECT_EQ(line.find(" wdl "), std::string::npos) << line;

  set("UCI_ShowWDL", "true");
  set("MultiPV", "3");
  search(std::string("fen ") + MIDDLE_GAME, "go depth 8", &lines);
  int scored = 0;
  for (const auto& line : lines) {
    if (starts(line, "bestmove") || line.find(" currmove ") != std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, wdl_info_line)) << line;
    EXPECT_EQ(std::stoi(m[2]) + std::stoi(m[3]) + std::stoi(m[4]), 1000) << line;
    ++scored;
  }
  EXPECT_GE(scored, 8 * 3);
}

TEST_F(StrengthProtocol, MatesAndTablesGiveCertainWdl) {
  set("UCI_ShowWDL", "true");
  set("SyzygyPath", ORVANE_TEST_SYZYGY_DIR);
  struct certain_case {
    const char* fen;
    const char* go;
    const char* score;  // of the last "info" line
    const char* wdl;
  };
  const certain_case cases[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "go depth 6", "mate 1", "1000 0 0"},
      {"8/7p/8/8/8/5kq1/PP6/7K w - - 0 1", "go depth 6", "mate -1", "0 0 1000"},
      // Answered from the tables at the root: a win, and a draw with a score of 0.
      {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1", "go depth 10", "", "1000 0 0"},
      {"8/8/8/3rk3/8/8/8/3RK3 w - - 0 1", "go depth 10", "cp 0", "0 1000 0"},
  };
  for (const certain_case& c : cases) {
    std::vector<std::string> lines;
    ASSERT_FALSE(search(std::string("fen ") + c.fen, c.go, &lines).empty()) << c.fen;
    std::string last;
    for (const auto& line : lines)
      if (starts(line, "info depth") && line.find(" score ") != std::string::npos) last = line;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(last, m, wdl_info_line)) << last;
    if (*c.score) {
      EXPECT_EQ(m[1], c.score) << last;
    }
    EXPECT_EQ(m[2].str() + " " + m[3].str() + " " + m[4].str(), c.wdl) << last;
  }
}

}  // namespace
}  // namespace orvane
