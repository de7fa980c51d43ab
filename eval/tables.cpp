// The evaluation weights and the two tables derived from them at start-up.
//
// Square tables below are laid out as the board is seen from White's side: the first
// line of eight is rank 8 (a8..h8), the last is rank 1. The constants are constexpr so
// the compiler checks their shapes; they keep external linkage through the header.
#include "eval/tables.h"

namespace orvane {

constexpr i32 piece_value[8] = {100, 310, 330, 500, 1000, 20000, 0, 0};
constexpr i32 piece_phase[8] = {0, 6, 6, 13, 28, 0, 0, 0};

static_assert(4 * piece_phase[KNIGHT] + 4 * piece_phase[BISHOP] + 4 * piece_phase[ROOK] +
                      2 * piece_phase[QUEEN] ==
                  PHASE_TOTAL,
              "the phase counter must read 0 with every starting piece on the board");

// clang-format off
constexpr i32 pst_mid_base[6][64] = {
  {   // pawn
       0,    0,    0,    0,    0,    0,    0,    0,
      14,   16,   -4,   23,   36,   34,   -5,  -27,
     -14,   -2,   20,   19,   67,   42,   10,   -8,
     -22,   -8,    4,   16,   30,   20,    2,  -20,
     -30,  -14,   -6,   12,   18,    8,   -4,  -30,
     -41,  -20,  -12,   -6,    4,   -2,   10,  -28,
     -31,  -18,  -24,  -24,  -24,   -4,   13,  -27,
       0,    0,    0,    0,    0,    0,    0,    0,
  },
  {   // knight
    -136,  -88,  -46,  -25,   19, -119, -112,  -84,
     -70,  -35,    0,   20,   30,  -10,  -30,  -30,
     -20,   30,   50,   65,   80,   60,   40,   10,
      35,   55,   70,   75,   90,   85,   70,   50,
      54,   47,   65,   64,   75,   73,   76,   65,
      30,   45,   50,   55,   60,   55,   55,   35,
      15,   30,   40,   45,   45,   40,   35,   20,
      -5,   34,   18,   37,   45,   31,   34,   10,
  },
  {   // bishop
      41,    2,  -65,  -64,  -57,  -84,  -19,    7,
       0,   -8,  -20,  -28,  -24,  -30,  -14,  -20,
     -10,   12,   24,   18,   22,   30,   14,   -6,
       0,   16,   26,   34,   36,   30,   20,    4,
      12,   22,   34,   40,   42,   30,   24,   14,
      20,   34,   40,   38,   40,   42,   32,   28,
      30,   62,   44,   36,   38,   46,   56,   32,
      32,   42,   29,   18,   29,   21,   17,   41,
  },
  {   // rook
      24,   28,   20,   36,   40,   16,   10,   30,
       7,  -11,   12,   31,    1,   11,  -27,   10,
     -10,    0,    6,   14,    6,    0,   -4,  -12,
     -24,  -16,   -8,    0,   -4,  -12,  -10,  -26,
     -36,  -28,  -20,  -12,  -14,  -22,  -26,  -40,
     -42,  -30,  -24,  -18,  -20,  -24,  -28,  -46,
     -30,  -22,  -14,   -8,   -6,  -10,  -26,  -36,
       5,    9,   13,   21,   22,   20,   -6,    3,
  },
  {   // queen
     -40,  -24,  -10,   -6,    4,  -16,  -30,  -54,
     -30,  -36,  -12,  -20,  -14,   -4,  -28,  -40,
     -20,  -14,    0,    4,   10,   18,    8,  -10,
     -18,  -12,   -4,    0,    6,   12,    4,   -6,
      -8,   -4,    4,    8,   10,   10,    6,   -2,
       6,   10,   16,   20,   22,   24,   14,   10,
      14,   24,   30,   42,   36,   32,   20,   10,
      21,   15,   18,   26,   15,    8,   -3,    8,
  },
  {   // king: the far squares are rare in the middlegame and mostly lost when reached
    -100,  -80,  -90, -110, -110, -100,  -90, -120,
     -80,  -50,  -60,  -80,  -80,  -70,  -90, -140,
     -70,  -10,  -20,  -40,  -40,  -50,  -80, -162,
     -60,   15,    5,  -15,  -20,  -35,  -50, -140,
     -57,   45,   33,   15,   11,    0,    3, -116,
     -40,   30,   20,   -5,  -10,  -20,  -10,  -70,
     -20,   20,    5,  -30,  -25,  -20,   10,  -20,
      -8,    9,    2,  -51,    2,  -34,   25,    7,
  },
};

constexpr i32 pst_end_base[6][64] = {
  {   // pawn
       0,    0,    0,    0,    0,    0,    0,    0,
       7,   16,   27,   31,   37,   27,   32,   13,
      10,   12,   14,   12,   14,   16,   18,   14,
       2,    4,   -2,   -6,   -4,    0,    6,    4,
      -7,   -4,  -19,  -23,  -19,  -13,   -8,  -15,
     -10,   -8,  -14,  -14,  -12,  -10,  -10,  -14,
      -6,   -4,   -8,   -6,   -2,   -4,   -6,  -10,
       0,    0,    0,    0,    0,    0,    0,    0,
  },
  {   // knight
     -47,  -16,   -8,  -18,  -25,  -27,  -22,  -70,
     -25,  -10,    0,   -4,   -6,  -10,  -14,  -40,
     -20,    0,   10,   12,   10,    6,   -2,  -30,
     -12,    4,   16,   20,   20,   14,    4,  -12,
      -6,    6,   17,   18,   18,   17,    0,   -1,
     -14,    0,    8,   14,   14,    6,   -2,  -12,
     -30,  -12,   -4,    0,    0,   -6,  -14,  -28,
     -40,  -30,  -18,  -14,  -14,  -18,  -32,  -44,
  },
  {   // bishop
     -20,  -14,  -10,   -8,   -8,  -10,  -14,  -22,
     -14,   -6,   -2,    0,   -2,   -4,   -8,  -16,
      -8,    0,    6,    6,    6,    4,   -2,  -10,
      -6,    2,    8,   12,   12,    6,   -2,  -12,
      -4,   -3,    8,   13,   10,    6,   -8,  -18,
     -10,   -4,    4,    8,    8,    2,   -8,  -18,
     -16,  -10,   -4,    0,    0,   -6,  -14,  -22,
     -26,  -18,  -12,  -10,  -12,  -14,  -20,  -29,
  },
  {   // rook
      32,   39,   40,   37,   38,   39,   38,   38,
      34,   36,   36,   34,   32,   32,   34,   34,
      30,   30,   30,   28,   26,   28,   30,   28,
      28,   26,   28,   24,   22,   24,   26,   26,
      24,   24,   22,   20,   18,   18,   22,   22,
      18,   18,   16,   14,   12,   12,   16,   14,
      14,   12,   12,   10,    8,    8,   12,   10,
      22,   18,   23,   14,   17,   11,   19,   16,
  },
  {   // queen
      30,   38,   44,   46,   48,   44,   36,   26,
      51,   45,   56,   60,   68,   62,   36,   30,
      30,   36,   44,   50,   54,   50,   40,   30,
      24,   32,   40,   46,   48,   44,   36,   26,
      14,   22,   30,   36,   38,   32,   26,   16,
       4,   10,   18,   24,   26,   20,   14,    6,
      -4,    0,    4,    8,    8,    2,   -2,  -13,
       4,    2,    1,   -8,   14,   -3,    6,   14,
  },
  {   // king
     -40,  -20,  -10,   -6,   -6,  -10,  -20,  -40,
     -20,    6,   14,   16,   16,   14,    6,  -20,
      -8,   16,   26,   30,   32,   26,   16,   -6,
      -1,   21,   22,   21,   18,   21,   21,    6,
      -8,   12,   20,   24,   24,   18,   12,   -6,
     -16,    2,   10,   14,   14,    8,    2,  -16,
     -30,  -10,    0,    2,    0,   -2,  -12,  -32,
     -48,  -20,   -6,   -4,  -18,   -1,  -15,  -41,
  },
};

// Rows by relative rank 0..7 (7 = no own pawn on the file), columns by file.
constexpr i32 pawn_shield[8][8] = {
  {   0,    0,    0,    0,    0,    0,    0,    0},
  {   0,   20,   22,   10,    8,   22,   12,    3},
  {  11,   21,   -5,    4,    7,    4,    7,   13},
  {   2,   -3,   -4,    3,    1,   -5,   -9,    7},
  {   4,  -16,    6,   -3,  -10,    1,   -9,   -3},
  {  36,   84,   53,  -18,  -34,   -9,   23,   -4},
  {  42,   47,   95,   37,   73,   36,    5,  -29},
  { -32,  -34,  -15,   -6,   -5,  -11,  -22,  -29},
};

constexpr i32 pawn_storm[2][8][8] = {
  {   // blocked by an own pawn
    {   0,    0,    0,    0,    0,    0,    0,    0},
    {   0,    0,    0,    0,    0,    0,    0,    0},
    { -37,  -58,  -15,  -30,  -30,   -7,  -32,   -8},
    {  28,   -4,  -12,  -14,    0,   -1,    6,   25},
    {  21,    2,   -3,    1,    9,   -5,   -5,    8},
    {  16,   34,    0,    4,   15,   -8,    8,    9},
    {  11,   27,    2,    2,    3,    6,    0,    7},
    {   0,    0,    0,    0,    0,    0,    0,    0},
  },
  {   // free to advance
    {   0,    0,    0,    0,    0,    0,    0,    0},
    {  57,   22,  -26,   17,  -54,  -45,   20,   83},
    { -20, -124,  -82,  -11,  -58,  -94,  -79,  -28},
    { -20,   -1,  -34,  -22,  -16,  -18,   -6,  -16},
    {  11,   16,  -16,  -10,   -9,   -7,    4,   -5},
    {   9,   45,    6,    6,    8,    3,   27,   21},
    {  28,   30,    3,    4,   -3,   11,   11,   14},
    {   0,    0,    0,    0,    0,    0,    0,    0},
  },
};

constexpr i32 k_cnt_mul[8] = {0, 3, 7, 12, 16, 18, 19, 20};

constexpr i32 connected_pawns[2][2][64] = {
  {   // opposed
    {   // midgame
       0,    0,    0,    0,    0,    0,    0,    0,
       0,    0,    0,    0,    0,    0,    0,    0,
       6,   15,  -17,   39,   13,   32,  -21,   30,
       2,    0,    5,   11,   27,   33,   17,   15,
      -3,   15,    9,    9,   12,   12,   23,   16,
       6,   10,   16,   16,   17,    8,   26,   15,
       9,   -1,    3,   -5,    2,   -4,    8,    1,
       0,    0,    0,    0,    0,    0,    0,    0,
    },
    {   // endgame
       0,    0,    0,    0,    0,    0,    0,    0,
       0,    0,    0,    0,    0,    0,    0,    0,
      28,   27,   45,   32,   24,   36,   37,    8,
       7,   13,    0,    3,    9,   -1,    5,   -6,
       2,    2,    6,   13,    8,    4,   -1,    2,
      -1,    5,   11,    7,   12,    5,    1,   -2,
      -4,    1,    1,    1,    5,   -6,    1,  -20,
       0,    0,    0,    0,    0,    0,    0,    0,
    },
  },
  {   // unopposed
    {   // midgame
       0,    0,    0,    0,    0,    0,    0,    0,
     146,  125,  158,  172,  189,  150,   63,   35,
      33,   39,   75,   64,   50,   52,   94,   46,
      44,   40,   45,   40,   53,   32,   35,   41,
      23,   31,   21,   31,   32,   24,   32,   30,
      22,   30,   24,   29,   31,   19,   33,   25,
      18,    5,    6,   20,   17,   -2,    7,    5,
       0,    0,    0,    0,    0,    0,    0,    0,
    },
    {   // endgame
       0,    0,    0,    0,    0,    0,    0,    0,
      56,   91,   48,   91,   78,   96,   66,   64,
      76,   64,   66,   56,   55,   57,   34,   57,
      31,   38,   37,   34,   33,   30,   28,   27,
      12,   10,   18,   25,   20,   12,    9,   12,
      -2,    4,    9,    9,    9,    2,    1,   -2,
     -16,   -6,   -5,   -4,   -3,   -8,    0,  -20,
       0,    0,    0,    0,    0,    0,    0,    0,
    },
  },
};

constexpr i32 passer_bonus[2][64] = {
  {   // midgame
       0,    0,    0,    0,    0,    0,    0,    0,
     110,   95,   92,   94,  100,   76,   90,  120,
      65,   37,   23,   37,   -3,   28,  -10,   18,
      32,   11,   14,   12,   10,    5,   23,    7,
      24,    3,  -17,   -3,  -13,   -7,  -21,    8,
      -1,   -3,  -14,   -9,  -18,  -15,  -36,   10,
      -4,   -6,   -7,    1,    8,  -40,  -31,    0,
       0,    0,    0,    0,    0,    0,    0,    0,
  },
  {   // endgame
       0,    0,    0,    0,    0,    0,    0,    0,
     103,  110,  111,  107,  107,  114,  114,  115,
      60,   69,   73,   70,   63,   81,   84,   77,
      38,   41,   35,   38,   37,   38,   44,   42,
      27,   24,   25,   23,   22,   23,   33,   28,
       7,    4,    6,    1,    4,    1,   13,    3,
       3,    9,   -2,   -2,   -7,   -3,    6,    1,
       0,    0,    0,    0,    0,    0,    0,    0,
  },
};
// clang-format on

constexpr i32 distance_bonus[2][8] = {
    {0, 2, 3, 7, 18, 38, 46, 0},  // enemy king
    {0, 3, 3, 7, 11, 18, 21, 0},  // own king
};

// Subtracted from the pawn's owner. The backward weight is negative in the midgame, so a
// backward pawn costs nothing until the pieces come off.
constexpr i32 doubled_penalty[2] = {8, 24};
constexpr i32 backward_penalty[2] = {-2, 2};
constexpr i32 isolated_penalty[2] = {4, 3};

// Counts beyond each piece's reach stay 0 and are never read.
constexpr i32 mobility[2][5][32] = {
    {
        {},
        {-2, 19, 31, 40, 49, 55, 61, 66, 71},
        {1, 14, 28, 31, 40, 46, 48, 47, 47, 48, 56, 65, 71, 100},
        {-68, 5, 19, 22, 26, 25, 28, 32, 34, 36, 34, 37, 38, 46, 43},
        {-169, 11, 9,  12, 13, 12, 16, 16, 21, 21, 22, 21, 23, 21,
         19,   20, 20, 12, 11, 15, 13, 18, 37, -7, 27, 22, -1, 13},
    },
    {
        {},
        {-67, -15, 7, 15, 20, 27, 24, 20, 6},
        {-37, -10, -3, 9, 16, 23, 26, 27, 30, 26, 26, 16, 23, 6},
        {-26, 6, 36, 43, 48, 55, 58, 59, 61, 66, 67, 68, 69, 67, 64},
        {-13, -24, -31, 15,  16,  41,  50, 65, 59, 76, 87, 95, 95, 103,
         111, 110, 104, 111, 105, 96,  86, 74, 54, 62, 59, 58, 68, 74},
    },
};

constexpr i32 threats[2][4][8] = {
    {
        {},
        {-2, -5, 26, 58, 28},  // knight on pawn, knight, bishop, rook, queen
        {5, 23, 6, 46, 38},    // bishop
        {3, 21, 21, 6, 29},    // rook
    },
    {
        {},
        {16, 3, 32, 18, 2},
        {12, 34, 21, 22, 35},
        {16, 24, 33, 10, 19},
    },
};

constexpr i32 threat_king[2] = {16, 28};
constexpr i32 threat_protected_pawn[2] = {55, 45};
constexpr i32 threat_protected_pawn_push[2] = {14, 13};

constexpr i32 threats_on_queen[6][2] = {
    {0, 0}, {16, -9}, {20, 17}, {21, 6}, {0, 0}, {0, 0},
};

constexpr i32 rook_file_bonus[2][2] = {{13, 27}, {2, 5}};
constexpr i32 bishop_pair[2] = {40, 42};
constexpr i32 pawn_mobility[2] = {1, 7};

constexpr i32 initiative[4] = {4, 66, 71, 89};

i32 pst_mid[16][64];
i32 pst_end[16][64];
i32 distance[64][64];

void init_distance() {
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) distance[a][b] = king_distance(a, b);
}

// Black reads the vertically mirrored square, so one base table serves both colours; the
// entries stay positive for both so that users subtract Black's sum once.
void init_pst() { init_pst(pst_mid_base, pst_end_base); }

void init_pst(const i32 mid_base[6][64], const i32 end_base[6][64]) {
  for (int code = 0; code < 16; ++code)
    for (int sq = 0; sq < 64; ++sq) pst_mid[code][sq] = pst_end[code][sq] = 0;
  for (int type = PAWN; type <= KING; ++type) {
    for (int sq = 0; sq < 64; ++sq) {
      i32 m = piece_value[type] + mid_base[type][sq];
      i32 e = piece_value[type] + end_base[type][sq];
      pst_mid[piece_code(WHITE, type)][sq] = m;
      pst_mid[piece_code(BLACK, type)][relative_square(sq, BLACK)] = m;
      pst_end[piece_code(WHITE, type)][sq] = e;
      pst_end[piece_code(BLACK, type)][relative_square(sq, BLACK)] = e;
    }
  }
}

// Extra queens from promotions can push the sum past the starting material; the phase
// then stays at the full-board 0 rather than going negative.
void set_phase(position_t* pos) {
  int total = PHASE_TOTAL;
  for (int sq = 0; sq < 64; ++sq) {
    int code = pos->board[sq];
    if (code != EMPTY) total -= piece_phase[type_of(code)];
  }
  pos->phase = u8(total < 0 ? 0 : total);
}

position_t* reevaluate_position(position_t* pos) {
  i32 mid[2] = {0, 0};
  i32 end[2] = {0, 0};
  for (int sq = 0; sq < 64; ++sq) {
    int code = pos->board[sq];
    if (code == EMPTY) continue;
    mid[colour_of(code)] += pst_mid[code][sq];
    end[colour_of(code)] += pst_end[code][sq];
  }
  pos->score_mid = i16(mid[WHITE] - mid[BLACK]);
  pos->score_end = i16(end[WHITE] - end[BLACK]);
  return pos;
}

}  // namespace orvane
