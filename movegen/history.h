// Killer, counter-move and history tables of a search thread: which quiet moves were good,
// so the picker can try them early and the search can reduce the others.
#pragma once

#include "search/records.h"

namespace orvane {

// Every update bonus and every table entry stays within this magnitude.
constexpr int HISTORY_MAX = 8192;

// The continuation rows of the current node: [0] for the move one ply back, [1] for the move
// two plies back; null where that move does not exist (root, null move).
using cmh_pair_t = i16* [2];

void set_killer_move(search_data_t* sd, move_t move, int ply);
void set_counter_move(search_data_t* sd, move_t move);
move_t get_counter_move(const search_data_t* sd);
void set_counter_move_history_pointer(i16** cmh, search_data_t* sd, int ply);
// cmh may be null: then only the butterfly entry counts.
int get_h_score(const search_data_t* sd, const position_t* pos, i16* const* cmh, move_t move);
void add_to_history(search_data_t* sd, i16* const* cmh, move_t move, int bonus);

}  // namespace orvane
