// Evaluation parameters and the tables derived from them at start-up.
#pragma once

#include "board/position.h"

namespace orvane {

extern const i32 piece_value[8];
extern const i32 piece_phase[8];

// Material plus placement by piece code and square, positive for both colours.
extern i32 pst_mid[16][64];
extern i32 pst_end[16][64];

// King distance, capped at 5.
extern i32 distance[64][64];

void init_distance();
void init_pst();
void set_phase(position_t* pos);
position_t* reevaluate_position(position_t* pos);

}  // namespace orvane
