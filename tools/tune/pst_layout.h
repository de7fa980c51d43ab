// The piece-square bases as the tuner sees them: which entries it may move and within
// which bounds, and how a set of bases is written back as the evaluation's source text.
#pragma once

#include <string>

#include "board/types.h"

namespace orvane::tune {

constexpr int PHASES = 2;  // 0 middlegame, 1 endgame
constexpr int TYPES = 6;   // pawn .. king
constexpr int ENTRIES = PHASES * TYPES * 64;

// Entry number of a base value: phase, piece type, square from White's side (a8 = 0).
constexpr int entry_index(int phase, int type, int sq) { return (phase * TYPES + type) * 64 + sq; }

// Both bases in the engine's shape.
struct pst_set_t {
  i32 base[PHASES][TYPES][64];
};

// The bases the engine is built with.
pst_set_t engine_pst();

// Rules for one table: the range of its entries and the ranks whose values are given and
// stay as they are (bit r - 1 for rank r).
struct table_rule_t {
  i32 low;
  i32 high;
  u32 fixed_ranks;
};

extern const table_rule_t pst_rules[PHASES][TYPES];

bool is_free(int phase, int type, int sq);
int free_entry_count();

// Moves every free entry of set into its table's range; the given rows are left alone.
void clamp_to_bounds(pst_set_t* set);

// The two definitions as they stand in eval/tables.cpp (constexpr i32 pst_mid_base ...
// and pst_end_base ...), ready to paste.
std::string format_pst(const pst_set_t& set);

// The source text with the numbers of both definitions replaced by those of set, every
// comment and line kept. False with a message when a definition is missing or does not
// have its 6 x 8 lines of eight numbers.
bool patch_tables_source(const std::string& source, const pst_set_t& set, std::string* out,
                         std::string* error);

}  // namespace orvane::tune
