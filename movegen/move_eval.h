// Ordering scores of generated moves. Each entry keeps its move in bits 0-15 and receives a
// signed score in bits 16-31, so one signed comparison orders two entries.
#pragma once

#include "search/records.h"

namespace orvane {

struct node_threats_t;

// Base of capture and promotion scores in lists that also hold quiet moves: above every
// history score, so all tactical moves rank first.
constexpr int TACTICAL_SCORE_BASE = 24576;

// Packs a move (low 16 bits as given) with a score.
constexpr move_t pack_move_score(move_t move, int score) {
  return static_cast<move_t>((static_cast<u32>(score) << 16) | (static_cast<u32>(move) & 0xffffu));
}
constexpr int entry_score(move_t entry) { return entry >> 16; }

// 1 for moves that are neither captures, en-passant captures nor promotions.
int move_is_quiet(const position_t* pos, move_t move);
// Captures rank by the type they take, and within it by their capture history.
constexpr int CAPTURE_VICTIM_SCORE = 1024;
constexpr int CAPTURE_HISTORY_DIVISOR = 8;
void eval_material_moves(search_data_t* sd, move_t* moves, int count);
// threats: the threat set of the position the moves are played from, taken only if a quiet
// move is among them.
void eval_all_moves(search_data_t* sd, move_t* moves, int count, int ply,
                    node_threats_t* threats);
// Drops the killers and the counter move, scores the rest by history; returns the new count.
int eval_quiet_moves(search_data_t* sd, move_t* moves, int count, int ply,
                     node_threats_t* threats);

}  // namespace orvane
