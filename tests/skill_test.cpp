// The strength model: which Elo the options ask for, the plan the table gives each Elo,
// and the choice among root lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/search.h"
#include "search/skill.h"

namespace orvane {
namespace {

// The options are process-wide: each test starts from the defaults and leaves them so.
class Skill : public ::testing::Test {
 protected:
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }
  static void restore() {
    set_limit_strength(0);
    set_uci_elo(SKILL_DEFAULT_ELO);
    set_skill_level(SKILL_MAX_LEVEL);
  }
};

TEST_F(Skill, TheOptionsGiveTheEloOfTheStrongerRule) {
  struct option_case {
    int limit, elo, level;
    int expected;  // 0: the full search
  };
  const option_case cases[] = {
      {0, 2850, 20, 0},                     // the defaults
      {0, 1500, 20, 0},                     // UCI_Elo alone does nothing
      {1, 1500, 20, 1500},                  // with UCI_LimitStrength it counts
      {1, 1500, 0, 1500},                   // and wins over Skill Level
      {0, 1500, 0, SKILL_MIN_ELO},          // Skill Level alone
      {0, 2850, 10, skill_level_elo(10)},
      {1, 100, 20, SKILL_MIN_ELO},          // clamped to the scale
      {1, 9999, 20, SKILL_MAX_ELO},
      {0, 2850, -5, SKILL_MIN_ELO},         // a level below 0 is level 0
      {0, 2850, 99, 0},                     // above 20 is 20
  };
  for (const option_case& c : cases) {
    set_limit_strength(c.limit);
    set_uci_elo(c.elo);
    set_skill_level(c.level);
    EXPECT_EQ(skill_effective_elo(), c.expected) << c.limit << " " << c.elo << " " << c.level;
  }
}

TEST_F(Skill, LevelsRiseOverTheWholeScale) {
  EXPECT_EQ(skill_level_elo(0), SKILL_MIN_ELO);
  EXPECT_EQ(skill_level_elo(SKILL_MAX_LEVEL), SKILL_MAX_ELO);
  for (int level = 1; level <= SKILL_MAX_LEVEL; ++level)
    EXPECT_GT(skill_level_elo(level), skill_level_elo(level - 1)) << level;
}

TEST_F(Skill, AStrongerPlanSearchesMoreAndChoosesBetter) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "hand-crafted evaluation");
    EXPECT_FALSE(skill_plan_for(0, network).active);
    // The top of the scale is the full search's choice: one line, no bonus, and a budget
    // that no clock lets it reach.
    const skill_plan_t top = skill_plan_for(SKILL_MAX_ELO, network);
    EXPECT_EQ(top.weakness, 0);
    EXPECT_EQ(top.lines, 1);
    EXPECT_GE(top.nodes, u64{1} << 40);

    skill_plan_t previous = skill_plan_for(SKILL_MIN_ELO, network);
    EXPECT_GT(previous.nodes, 0u);
    EXPECT_GT(previous.lines, 1);
    for (int elo = SKILL_MIN_ELO + 10; elo <= SKILL_MAX_ELO; elo += 10) {
      const skill_plan_t plan = skill_plan_for(elo, network);
      ASSERT_TRUE(plan.active);
      EXPECT_EQ(plan.elo, elo);
      // Rising until the full search, which the rest of the scale stays at.
      if (previous.nodes < top.nodes) {
        EXPECT_GT(plan.nodes, previous.nodes) << elo;
      } else {
        EXPECT_EQ(plan.nodes, previous.nodes) << elo;
      }
      EXPECT_LE(plan.weakness, previous.weakness) << elo;
      EXPECT_LE(plan.margin, previous.margin) << elo;
      EXPECT_LE(plan.lines, previous.lines) << elo;
      previous = plan;
    }
  }
}

TEST_F(Skill, NodeLimitAndLinesOnlyWhenActive) {
  const skill_plan_t off;
  EXPECT_EQ(skill_node_limit(off, 0), 0u);
  EXPECT_EQ(skill_node_limit(off, 5000), 5000u);
  EXPECT_EQ(skill_root_lines(off, 1), 1);
  EXPECT_EQ(skill_root_lines(off, 3), 3);

  const skill_plan_t weak = skill_plan_for(SKILL_MIN_ELO, true);
  EXPECT_EQ(skill_node_limit(weak, 0), weak.nodes);
  EXPECT_EQ(skill_node_limit(weak, 10), 10u);  // "go nodes" below the budget stands
  EXPECT_EQ(skill_node_limit(weak, weak.nodes * 10), weak.nodes);
  EXPECT_EQ(skill_root_lines(weak, 1), weak.lines);
  EXPECT_EQ(skill_root_lines(weak, 10), 10);  // a larger MultiPV stays
}

// Lines of one iteration, with quick scores that hang nothing.
std::vector<skill_line_t> same_depth(const std::vector<i32>& scores, int depth = 6) {
  std::vector<skill_line_t> out;
  for (i32 s : scores) out.push_back({s, depth, 0});
  return out;
}

// Over many seeds: never a line beyond the margin, sometimes one other than the best, and
// the same seed always gives the same line.
TEST_F(Skill, TheChoiceStaysWithinTheMargin) {
  const skill_plan_t plan = skill_plan_for(SKILL_MIN_ELO, true);
  ASSERT_GT(plan.margin, 20);
  ASSERT_GT(plan.weakness, 20);
  // Best first; the third line lies just inside the margin, the fourth just outside.
  const auto lines = same_depth({50, 40, 50 - plan.margin, 49 - plan.margin});
  std::vector<int> picked(4, 0);
  for (u64 seed = 0; seed < 2000; ++seed) {
    const int k = skill_pick_line(plan, lines.data(), 4, seed);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 3) << seed;
    ++picked[k];
    EXPECT_EQ(skill_pick_line(plan, lines.data(), 4, seed), k);
  }
  EXPECT_GT(picked[0], picked[1]);  // the better line more often
  EXPECT_GT(picked[1], 0);
  // The line at the margin needs the largest bonus and the best the smallest: it wins
  // only when the weakness exceeds the margin, which no row of the table has.
  if (plan.weakness <= plan.margin) {
    EXPECT_EQ(picked[2], 0);
  }
}

TEST_F(Skill, OnlyLinesThatCompareFairlyCompete) {
  const skill_plan_t plan = skill_plan_for(SKILL_MIN_ELO, true);
  struct choice_case {
    const char* what;
    std::vector<skill_line_t> lines;
    std::vector<int> allowed;
  };
  const choice_case cases[] = {
      {"a mate found is played", same_depth({MATE_SCORE - 3, MATE_SCORE - 5, 900}), {0}},
      {"the shortest mate, wherever it stands",
       same_depth({MATE_SCORE - 5, MATE_SCORE - 3, 900}), {1}},
      {"a table win in a line searched later", same_depth({10, TB_WIN_SCORE - 4, 0}), {1}},
      {"mated: the longest defence", same_depth({-MATE_SCORE + 4, -MATE_SCORE + 8}), {1}},
      {"one line", same_depth({30}), {0}},
      // A stopped iteration: the lines searched in it first, older ones after them.
      {"older lines wait", {{40, 7, 0}, {45, 6, 0}, {44, 6, 0}}, {0}},
      {"the best of the deepest iteration is the reference",
       {{0, 7, 0}, {300, 7, 0}, {290, 6, 0}}, {1}},
      // Close by the search, but one hangs a piece at once (or leaves one to take).
      {"nothing hangs", {{40, 6, 300}, {35, 6, 300}, {38, 6, -600}, {30, 6, 0}}, {0, 1}},
  };
  for (const choice_case& c : cases) {
    for (u64 seed = 0; seed < 200; ++seed) {
      const int k = skill_pick_line(plan, c.lines.data(), int(c.lines.size()), seed);
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), k), c.allowed.end())
          << c.what << ": line " << k << ", seed " << seed;
    }
  }
  // The full search plays line 1.
  const auto lines = same_depth({0, 300, 290});
  EXPECT_EQ(skill_pick_line(skill_plan_t{}, lines.data(), 3, 7), 0);
}

}  // namespace
}  // namespace orvane
