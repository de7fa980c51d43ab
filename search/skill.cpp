// A weaker player sees less and picks less well. The search sees less through a budget
// of nodes for each move that grows with the Elo (about twice the nodes for every step
// of the table's spacing), so that a weak level misses what lies deeper than its budget
// reaches, as a weaker player misses longer combinations. It picks less well through a
// choice among the best few root lines: each line gets a random bonus of up to
// "weakness" centipawns and the best score plus bonus is played, so that a line little
// worse than the best is often played and a clearly worse one rarely; a line more than
// "margin" below the best is never played, so that no level gives away a piece in a quiet
// position, and a mate or a won table position found is always played.
//
// The tables, one for each evaluation, are the one place that says how strong each
// setting plays: a new evaluation or search only needs new rows.
#include "search/skill.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "board/make.h"
#include "eval/nnue.h"
#include "search/search.h"

namespace orvane {

namespace {

// Rows by rising Elo; between two rows the node budget is interpolated geometrically, the
// weakness and the margin linearly. The last row is the full search (no node budget worth
// the name, no choice), and so is every Elo above it. Each evaluation has its own rows, as
// the same budget plays stronger with the network. The hand-crafted evaluation's rows
// were fitted against stockfish; at 10 s + 0.1 s its full search itself scores no better
// than stockfish at 2500. The network's rows were fitted against the hand-crafted
// evaluation's at the same Elo, and its full search plays at the top of the scale.
constexpr skill_anchor_t hce_strength_table[] = {
    {SKILL_MIN_ELO, 400, 110, 110},
    {1500, 2700, 80, 85},
    {2000, 30000, 30, 50},
    {2500, u64{1} << 40, 0, 0},
};
constexpr skill_anchor_t network_strength_table[] = {
    {SKILL_MIN_ELO, 270, 110, 110},
    {1500, 1650, 80, 85},
    {2000, 16000, 30, 50},
    {2500, 160000, 0, 0},
    {SKILL_MAX_ELO, u64{1} << 40, 0, 0},
};

// Lines searched at the root while the plan chooses among them: four for a wide choice,
// two once the weakness is small, as every line costs the search depth.
constexpr int CHOICE_LINES = 4;
constexpr int NARROW_CHOICE_LINES = 2;
constexpr int NARROW_WEAKNESS = 20;
// From here on a score is a mate or a table result: the best line is played.
constexpr int DECISIVE_SCORE = 20000;

int limit_on = 0;
int elo_option = SKILL_DEFAULT_ELO;
int level_option = SKILL_MAX_LEVEL;

// splitmix64: every output bit depends on every input bit, so neighbouring seeds and line
// numbers give unrelated draws.
u64 _mix(u64 x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

void set_limit_strength(int on) { limit_on = on ? 1 : 0; }
void set_uci_elo(int elo) { elo_option = std::clamp(elo, SKILL_MIN_ELO, SKILL_MAX_ELO); }
void set_skill_level(int level) { level_option = std::clamp(level, 0, SKILL_MAX_LEVEL); }
int limit_strength() { return limit_on; }
int uci_elo() { return elo_option; }
int skill_level() { return level_option; }

int skill_level_elo(int level) {
  level = std::clamp(level, 0, SKILL_MAX_LEVEL);
  return SKILL_MIN_ELO + (SKILL_MAX_ELO - SKILL_MIN_ELO) * level / SKILL_MAX_LEVEL;
}

int skill_effective_elo() {
  if (limit_on) return elo_option;
  if (level_option < SKILL_MAX_LEVEL) return skill_level_elo(level_option);
  return 0;
}

skill_plan_t skill_plan_for(int elo, bool network) {
  skill_plan_t plan;
  if (elo <= 0) return plan;
  plan.elo = std::clamp(elo, SKILL_MIN_ELO, SKILL_MAX_ELO);
  const std::span<const skill_anchor_t> table =
      network ? std::span<const skill_anchor_t>(network_strength_table)
              : std::span<const skill_anchor_t>(hce_strength_table);
  const int rows = int(table.size());
  elo = std::min(plan.elo, table[rows - 1].elo);
  int i = 0;
  while (i + 2 < rows && table[i + 1].elo <= elo) ++i;
  const skill_anchor_t& lo = table[i];
  const skill_anchor_t& hi = table[i + 1];
  const double t = std::clamp(double(elo - lo.elo) / double(hi.elo - lo.elo), 0.0, 1.0);
  plan.active = 1;
  plan.nodes = u64(std::llround(std::exp(std::log(double(lo.nodes)) * (1 - t) +
                                         std::log(double(hi.nodes)) * t)));
  plan.weakness = int(std::lround(lo.weakness + (hi.weakness - lo.weakness) * t));
  plan.margin = int(std::lround(lo.margin + (hi.margin - lo.margin) * t));
  plan.lines = plan.weakness >= NARROW_WEAKNESS ? CHOICE_LINES
                : plan.weakness > 0                ? NARROW_CHOICE_LINES
                                                   : 1;
  return plan;
}

skill_plan_t current_skill_plan() { return skill_plan_for(skill_effective_elo(), nnue_in_use()); }

u64 skill_node_limit(const skill_plan_t& plan, u64 asked) {
  if (!plan.active) return asked;
  return asked == 0 ? plan.nodes : std::min(asked, plan.nodes);
}

int skill_root_lines(const skill_plan_t& plan, int multi_pv) {
  return plan.active ? std::max(multi_pv, plan.lines) : multi_pv;
}

int skill_pick_line(const skill_plan_t& plan, const skill_line_t* lines, int count, u64 seed) {
  if (!plan.active || plan.weakness <= 0 || count <= 1) return 0;
  // A search stopped inside an iteration leaves its lines in search order: the reference
  // is the best line of the deepest iteration, wherever it stands.
  int depth = lines[0].depth;
  for (int i = 1; i < count; ++i) depth = std::max(depth, lines[i].depth);
  int top = -1;
  for (int i = 0; i < count; ++i)
    if (lines[i].depth == depth && (top < 0 || lines[i].score > lines[top].score)) top = i;
  const skill_line_t& best = lines[top];
  if (best.score >= DECISIVE_SCORE || best.score <= -DECISIVE_SCORE) return top;
  int chosen = top;
  double chosen_value = -1e9;
  for (int i = 0; i < count; ++i) {
    const skill_line_t& line = lines[i];
    if (line.depth != depth || best.score - line.score > plan.margin ||
        best.quick - line.quick > plan.margin)
      continue;
    // 53 random bits as a fraction in [0, 1).
    const double u = double(_mix(seed ^ _mix(u64(i) + 1)) >> 11) * 0x1.0p-53;
    const double value = line.score + plan.weakness * u;
    if (value > chosen_value) {
      chosen_value = value;
      chosen = i;
    }
  }
  return chosen;
}

i32 skill_quick_score(search_data_t* sd, move_t move) {
  make_move(sd, move);
  const int score = -qsearch(sd, 0, -MATE_SCORE, MATE_SCORE, 0, 1);
  undo_move(sd);
  return score;
}

}  // namespace orvane
