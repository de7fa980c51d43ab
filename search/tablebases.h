// Syzygy endgame tablebases: the engine's side of the probing library.
#pragma once

#include "board/position.h"

namespace orvane {

// Win/draw/loss codes, from the side to move's view.
enum : int {
  TB_RESULT_LOSS = 0,
  TB_RESULT_BLESSED_LOSS = 1,  // lost, but saved by the fifty-move rule
  TB_RESULT_DRAW = 2,
  TB_RESULT_CURSED_WIN = 3,    // won, but spoiled by the fifty-move rule
  TB_RESULT_WIN = 4,
};

// Largest piece count, kings included, of any loaded table; 0 while none are loaded. The
// search probes nothing while it is 0.
int tb_largest();

// The win/draw/loss code of pos, or -1 when no table answers (also with castling rights
// or a nonzero fifty-move counter).
int tablebases_probe_wdl(const position_t* pos);

// For the root: 0 when there is no usable result, else the best move in bits 0-15 and
// its score in bits 16-31.
u32 tablebases_probe_root(const position_t* pos);

}  // namespace orvane
