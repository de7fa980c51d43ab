// The staged move picker: one record per search node hands out the hash move, then tactical
// moves, killers, the counter move, quiet moves and finally the losing captures, each stage
// generated only when the previous one is used up.
#pragma once

#include "movegen/history.h"
#include "search/records.h"

namespace orvane {

enum : int {
  STAGE_EVASIONS = 0,
  STAGE_TACTICAL = 1,
  STAGE_KILLER_1 = 2,
  STAGE_KILLER_2 = 3,
  STAGE_COUNTER = 4,
  STAGE_QUIETS = 5,
  STAGE_BAD_CAPTURES = 6,
  STAGE_DONE = 7,
};

constexpr int MAX_BAD_MOVES = 32;

struct move_list_t {
  i32 all_stages;  // 1: main search with every stage; 0: tactical moves only
  i32 stage;
  i32 index;       // next entry to hand out; 0 = the stage is not generated yet
  i32 count;
  i32 bad_count;
  i32 hash_done;
  node_threats_t threats;  // shared with the search at this node
  move_t bad_moves[MAX_BAD_MOVES];  // move | exchange value << 16
  move_t moves[MAX_MOVES];
};

void init_move_list(move_list_t* ml, int all_stages, int in_check);
// Returns a packed entry (move in bits 0-15, score above), or 0 when the list is exhausted.
// depth is the node's remaining depth; in the quiescence search 0, -1, -2, ...
move_t next_move(move_list_t* ml, search_data_t* sd, move_t hash_move, int depth, int ply);
void generate_moves(move_list_t* ml, search_data_t* sd, int depth, int ply);
void prepare_next_move(move_t* moves, int count, int index);
void set_move(const search_data_t* sd, move_list_t* ml, move_t move);

}  // namespace orvane
