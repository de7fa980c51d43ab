// The chances of a win, a draw and a loss behind a score: the UCI_ShowWDL option and the
// model fitted to Orvane's own games (tools/fit_wdl.py).
#pragma once

#include "board/position.h"

namespace orvane {

// Per mille, from the side to move's view; the three always sum to 1000.
struct wdl_t {
  int win;
  int draw;
  int loss;
};

// The game's stage as the model reads it: pawns 1, knights and bishops 3, rooks 5, queens
// 9, both sides together (78 at the start).
int wdl_material(const position_t* pos);

// The model for a score in centipawns at a stage: win = 1/(1 + exp(-(score - a)/b)),
// loss = 1/(1 + exp(-(-score - a)/b)), draw the rest, with a and b quadratic in the
// material. A mate or a table win gives 1000 0 0, their opposites 0 0 1000.
wdl_t wdl_from_score(int score, int material);

// The table's verdict on a root position: a win or loss as above, a draw 0 1000 0.
wdl_t wdl_from_table_score(int score);

void set_show_wdl(int on);
int show_wdl();

}  // namespace orvane
