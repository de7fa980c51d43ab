// The search proper: the reduction tables, the draw test, the principal variation table,
// the quiescence search and the principal variation search. The score scale is score.h.
#pragma once

#include "search/records.h"
#include "search/score.h"

namespace orvane {

// A node this far from the root is not searched but evaluated: the position stack has
// MAX_PLY slots and a line may still need a quiescence ply or a null move below it.
constexpr int MAX_SEARCH_PLY = 120;

// search_status.instability after the best root move changes; it then decays by one per
// improvement that keeps the move.
constexpr int ROOT_INSTABILITY = 9;

// Late-move reduction base values by remaining depth and move number; row 0 and column 0
// are never read.
constexpr int LMR_DEPTHS = 100;
constexpr int LMR_MOVES = 256;
extern i32 lmr[LMR_DEPTHS][LMR_MOVES];
void init_lmr();

// Late-move pruning limits by the improving flag and depth.
constexpr int LMP_MAX_DEPTH = 10;
extern const i32 lmp[2][LMP_MAX_DEPTH + 1];

// Row p: the best line found from ply p, ended by 0; row 0 is the line of the whole search.
// Written only by the main worker (thread_id 0).
extern move_t pv[MAX_PLY][MAX_PLY];
void update_pv(move_t move, int ply);

// 1 when sd's current position is drawn by the fifty-move rule (unless the side to move
// is mated), by insufficient material or by a repetition since the last irreversible move.
int draw(const search_data_t* sd);

int qsearch(search_data_t* sd, int pv_node, int alpha, int beta, int qdepth, int ply);

// The history bonus of a cut-off at a depth (movegen/history.h applies it).
int history_bonus(int depth);

// root: nonzero only for the call from iterative deepening, pvs(sd, 1, 1, alpha, beta,
// depth, 0, 0, 0). pruning: nonzero allows the node-level pruning block and internal
// iterative deepening. excluded: a move to leave out (singular search), 0 for none.
// cut_node: a null-window node expected to fail high, whose late moves are reduced more.
// A score returned once search_status.stop is set means nothing.
int pvs(search_data_t* sd, int root, int pv_node, int alpha, int beta, int depth, int ply,
        int pruning, move_t excluded, int cut_node = 0);

}  // namespace orvane
