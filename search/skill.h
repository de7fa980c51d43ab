// Playing strength below the full search: the UCI_LimitStrength, UCI_Elo and Skill Level
// options, the plan a weakened search follows (a node budget and several root lines) and
// the choice among those lines that replaces the best move.
#pragma once

#include "board/types.h"

namespace orvane {

// The Elo scale of UCI_Elo, anchored to Debian's stockfish 15.1 at its own UCI_Elo.
constexpr int SKILL_MIN_ELO = 1320;
constexpr int SKILL_MAX_ELO = 2850;
constexpr int SKILL_DEFAULT_ELO = SKILL_MAX_ELO;
constexpr int SKILL_MAX_LEVEL = 20;  // Skill Level 20 is the full search

// One row of the strength table: at this Elo, a budget of nodes for each move, and the
// weakness and margin of the choice among the root lines (centipawns).
struct skill_anchor_t {
  i32 elo;
  u64 nodes;
  i32 weakness;
  i32 margin;
};

// What a weakened search does; the default record (active 0) is the full search.
struct skill_plan_t {
  i32 active = 0;
  i32 elo = 0;
  u64 nodes = 0;     // node budget of the move, over all workers
  i32 lines = 1;     // root lines searched so that there is something to choose from
  i32 weakness = 0;  // the range of the random bonus each line draws, centipawns
  i32 margin = 0;    // no line more than this below the best is ever chosen
};

// The options, as "setoption" applies them (values clamped to their ranges).
void set_limit_strength(int on);
void set_uci_elo(int elo);
void set_skill_level(int level);
int limit_strength();
int uci_elo();
int skill_level();

// The Elo the options ask for, or 0 for the full search. UCI_LimitStrength with UCI_Elo
// wins over Skill Level; without it a Skill Level below 20 counts.
int skill_effective_elo();
// The Elo of a Skill Level: 0 is the bottom of the scale, 19 just below its top.
int skill_level_elo(int level);

// The plan for an Elo on the scale, interpolated in the strength table of the evaluation
// (the network's or the hand-crafted one's); for Elo 0 the full search.
skill_plan_t skill_plan_for(int elo, bool network);
// The plan the options ask for now, with the evaluation in use.
skill_plan_t current_skill_plan();

// The node limit of a search: the smaller of the one asked for (0: none) and the plan's.
u64 skill_node_limit(const skill_plan_t& plan, u64 asked);
// The root lines to search: the MultiPV asked for, and at least the plan's lines.
int skill_root_lines(const skill_plan_t& plan, int multi_pv);

// What the choice reads of one root line.
struct skill_line_t {
  i32 score;  // the search's score, side to move's view
  i32 depth;  // the iteration it comes from
  i32 quick;  // the quiescence score after its first move: what it wins or hangs at once
};

// The line to play among count root lines: only lines of the deepest iteration among them
// compete (a search stopped inside an iteration leaves older lines behind), and only those
// within the plan's margin of the best by the search's score and by the quick score, so
// that no choice hangs a piece or leaves one hanging. Each draws a bonus in [0, weakness)
// from the seed, and the highest score plus bonus is played; a decisive best score (a
// mate, a table result) is played as it is. The same seed gives the same choice.
int skill_pick_line(const skill_plan_t& plan, const skill_line_t* lines, int count, u64 seed);

// The quick score of a root move: the quiescence search of the position after it, from
// the side to move's view. sd holds the root and is left as it was.
struct search_data_t;
i32 skill_quick_score(search_data_t* sd, move_t move);

}  // namespace orvane
