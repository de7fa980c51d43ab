// The evaluation weights and the two tables derived from them at start-up.
//
// Square tables below are laid out as the board is seen from White's side: the first
// line of eight is rank 8 (a8..h8), the last is rank 1. The constants are constexpr so
// the compiler checks their shapes; they keep external linkage through the header.
#include "eval/tables.h"

namespace orvane {

// Indexed by piece type, pawn first. init_pst adds these into every square entry, so material is
// already inside pst_mid and pst_end and must not be added again to a score built from them. The
// king's 20000 drops out of white minus black as long as each side has exactly one king.
constexpr i32 piece_value[8] = {100, 310, 330, 500, 1000, 20000, 0, 0};
// What each piece on the board takes off PHASE_TOTAL in set_phase. Pawns and kings weigh 0, so a
// position with nothing else stays at the full total however many pawns it has.
constexpr i32 piece_phase[8] = {0, 6, 6, 13, 28, 0, 0, 0};

// 4 * 6 + 4 * 6 + 4 * 13 + 2 * 28 = 24 + 24 + 52 + 56 = 156, so retuning any phase weight means
// changing PHASE_TOTAL with it. The total must also stay within 255, because set_phase stores the
// counter in a u8.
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
     -32,    2,  -11,    2,  -15,    7,   -4,  -13,
     -26,  -18,   -7,   -8,    2,    0,  -16,  -41,
     -31,  -22,  -29,  -25,  -15,  -31,   -9,  -37,
     -31,  -18,  -24,  -24,  -24,   -4,   13,  -27,
       0,    0,    0,    0,    0,    0,    0,    0,
  },
  {   // knight
    -136,  -88,  -46,  -25,   19, -119, -112,  -84,
     -50,  -27,   13,   27,   35,    0,  -30,  -30,
     -18,   59,   67,   57,   80,   43,   15,   16,
      57,   54,   70,   79,   74,   90,   76,   51,
      54,   47,   65,   64,   75,   73,   76,   65,
      30,   47,   43,   50,   49,   59,   64,   40,
       6,   23,   41,   45,   56,   57,   36,   32,
      -5,   34,   18,   37,   45,   31,   34,   10,
  },
  {   // bishop
      41,    2,  -65,  -64,  -57,  -84,  -19,    7,
      17,    7,  -14,  -25,  -15,  -39,  -14,  -39,
       9,   11,   23,   33,   15,   27,   21,    7,
      12,   38,   44,   32,   38,   44,   41,   16,
      14,   15,   38,   37,   48,   46,   30,   30,
      24,   37,   36,   32,   36,   52,   41,   37,
      28,   38,   32,   21,   32,   59,   55,   23,
      32,   42,   29,   18,   29,   21,   17,   41,
  },
  {   // rook
      35,   33,    8,   29,   40,   14,    8,   19,
       7,  -11,   12,   31,    1,   11,  -27,   10,
       9,   14,    9,   25,   14,    5,   -4,   -2,
      -8,    0,   14,    1,   -4,   -1,    3,  -25,
     -23,  -19,  -11,  -24,  -13,  -23,  -14,  -34,
     -21,  -19,  -10,  -23,  -17,   -7,  -10,  -46,
     -17,    3,  -31,   -7,  -12,  -15,  -20,  -40,
       5,    9,   13,   21,   22,   20,   -6,    3,
  },
  {   // queen
     -47,  -19,  -13,   -6,    4,  -17,  -32,  -54,
     -20,  -29,  -23,  -13,  -16,   -9,  -29,  -23,
      -3,   -3,   10,   14,    6,    3,   -1,  -39,
     -11,   15,   18,   22,   26,   26,   17,   -1,
      15,   11,   32,   13,   22,   26,   28,  -10,
      14,   42,   18,   14,   20,   22,   42,   18,
      16,   36,   31,   29,   31,   26,   41,   14,
      21,   15,   18,   26,   15,    8,   -3,    8,
  },
  {   // king: the far squares are rare in the middlegame and mostly lost when reached
    -100,  -80,  -90, -110, -110, -100,  -90, -120,
     -80,  -50,  -60,  -80,  -80,  -70,  -90, -140,
     -70,  -10,  -20,  -40,  -40,  -50,  -80, -162,
     -60,   15,    6,  -15,  -18,  -30,  -48, -139,
     -57,   45,   33,   15,   11,    0,    3, -116,
     -35,   28,   25,    7,   -3,    4,   -5,  -66,
     -15,    5,   23,  -34,  -18,   -1,    1,  -15,
      -8,    9,    2,  -51,    2,  -34,   25,    7,
  },
};

// Offsets to the piece value, like the midgame set, so a 0 means the bare value and not a
// worthless square. The king's rows show why the phases need separate tables: on g1 it has 25 in
// the midgame and -15 here, on e4 11 there and 16 here.
constexpr i32 pst_end_base[6][64] = {
  {   // pawn
       0,    0,    0,    0,    0,    0,    0,    0,
       7,   16,   27,   31,   37,   27,   32,   13,
      -9,  -13,   -1,   -9,   19,   15,  -21,  -18,
       5,    1,    5,   -6,    0,   -8,   -5,   -4,
      -7,   -4,  -19,  -23,  -19,  -13,   -8,  -15,
      -5,   -7,  -12,  -14,   -8,    5,   -7,   -9,
      -6,   -5,  -12,  -18,   -9,    3,   -3,  -16,
       0,    0,    0,    0,    0,    0,    0,    0,
  },
  {   // knight
     -47,  -16,   -8,  -18,  -25,  -27,  -22,  -70,
      -8,   -5,   -6,  -10,  -13,   -5,  -17,  -33,
     -22,   -7,   12,   16,   17,   10,  -17,  -14,
       1,    6,   15,   20,    5,   19,   -6,  -10,
      -6,    6,   17,   18,   18,   17,    0,   -1,
      -3,    4,    7,    0,   20,    2,    1,   -9,
     -22,  -12,   -6,   -1,   -8,    5,  -16,  -23,
     -36,  -25,  -26,   -1,  -18,   -8,  -17,  -41,
  },
  {   // bishop
      -1,   -6,  -12,   -8,  -13,   -3,  -10,  -10,
      -9,    4,   13,    4,   13,  -13,    3,  -12,
      -9,    7,    8,   13,    6,   13,   -3,   -6,
      -8,    3,    7,   10,   13,  -13,    4,  -21,
      -4,   -3,    8,   13,   10,    6,   -8,  -18,
       1,   13,    7,   -4,    7,   -3,   -9,  -13,
     -10,  -11,   -1,   -1,   -5,    0,   -9,  -17,
     -29,  -26,  -11,  -10,  -18,  -13,  -24,  -12,
  },
  {   // rook
      32,   39,   40,   37,   38,   39,   38,   38,
      37,   35,   31,   27,   31,   29,   25,   30,
      40,   32,   38,   28,   37,   36,   33,   33,
      37,   38,   36,   36,   37,   37,   40,   37,
      34,   40,   38,   31,   19,   21,   26,   27,
      27,   33,   23,   22,   16,   18,   18,   22,
      28,   20,   38,   21,    9,   13,    9,    8,
      22,   18,   23,   14,   17,   11,   19,   16,
  },
  {   // queen
      25,   37,   42,   39,   50,   44,   34,   27,
      51,   45,   56,   60,   68,   62,   36,   30,
      36,   41,   49,   46,   50,   43,   37,   19,
      32,   40,   60,   52,   53,   49,   43,   16,
      31,   34,   35,   50,   34,   47,   35,   24,
      12,   16,   13,   27,   31,   30,   26,    2,
       2,    1,    6,   13,   12,   -9,   10,   -9,
       4,    2,    1,   -8,   14,   -3,    6,   14,
  },
  {   // king
     -48,  -23,   -5,  -13,  -14,   -7,    0,  -48,
     -27,   13,   15,   16,   11,    8,   16,  -16,
     -12,   32,   19,    5,   12,   29,   26,    0,
      -1,   21,   22,   21,   18,   21,   21,    6,
      -7,   18,   23,   12,   16,   27,   23,    1,
      -6,   11,   10,    3,    0,   17,   13,   -3,
     -12,   -3,   16,   -2,   -3,    4,    6,   -6,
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

// Indexed [unblocked][rank][file], with the rank counted from the defending king's side, so a low
// row is an enemy pawn that has come close. eval_pawn_shield adds the entry to the defender's
// midgame sum, hence negative means danger: against a white king, a black pawn on g3 reads row 2,
// file 6, which is -79 when free and -32 when blocked. Row 1 of the blocked half is 0 because the
// blocker would have to stand on its own first rank.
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

// Grows by 3, 4, 5, 4, 2, 1 and 1, steepest in the middle and nearly flat at the end. There are
// eight entries, so an index has to be held to 0..7 before the lookup.
constexpr i32 k_cnt_mul[8] = {0, 3, 7, 12, 16, 18, 19, 20};

// Indexed [unopposed][phase][relative square], added for a pawn that has a neighbour or a
// defender. A white one on d5 is square 27: 40 midgame and 34 endgame with no enemy pawn ahead on
// its file, but 11 and 3 with one. The opposed seventh-rank rows are 0, since the opposing pawn
// would have to be on the eighth rank. A pawn scored here skips the doubled, backward and isolated
// penalties.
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

// Indexed [phase][relative square]. The midgame takes the entry alone, while the endgame also adds
// the king distances to the square in front, weighted by distance_bonus. A white passer on e6 has
// relative rank 5: with the enemy king 4 steps from e7 and its own king 1 step away, the endgame
// gets 63 + 4 * 38 - 1 * 18 = 197, the midgame just -3.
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
// The sign works through the subtraction in _score_colour: mid -= -2 raises the midgame sum by 2,
// and end -= 2 lowers the endgame sum by 2.
constexpr i32 backward_penalty[2] = {-2, 2};
// Can add up with the backward penalty, because a pawn without neighbours also has none that could
// defend its advance. If an enemy pawn holds or watches the square in front, the two together come
// to -2 in the midgame and -5 in the endgame.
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

// Indexed [phase][attacker type][victim type]; a knight attacking a rook is 58 in the midgame and
// 18 in the endgame. The pawn's row is empty, and the rows stop at the rook, so a queen as
// attacker would index past the end. Victim columns from the king on are 0.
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

// The pair is the last index here, the reverse of threats and mobility, where the phase comes
// first. Code copied from one table to the other has to swap its subscripts.
constexpr i32 threats_on_queen[6][2] = {
    {0, 0}, {16, -9}, {20, 17}, {21, 6}, {0, 0}, {0, 0},
};

constexpr i32 rook_file_bonus[2][2] = {{13, 27}, {2, 5}};
constexpr i32 bishop_pair[2] = {40, 42};
constexpr i32 pawn_mobility[2] = {1, 7};

constexpr i32 initiative[4] = {4, 66, 71, 89};

// Indexed by piece code, then square with a8 = 0. Both square tables are zero until init_pst has
// run, and a position scored before that comes out as 0.
i32 pst_mid[16][64];
i32 pst_end[16][64];
// Looked up by the pawn evaluation for the distance from each king to the square in front of a
// pawn; all zero until init_distance fills it.
i32 distance[64][64];

// Has to run before the first pawn_eval. Besides giving wrong king terms, an earlier call would
// leave its result in the pawn hash, where later probes for the same key would go on finding it.
void init_distance() {
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b) distance[a][b] = king_distance(a, b);
}

// Black reads the vertically mirrored square, so one base table serves both colours; the
// entries stay positive for both so that users subtract Black's sum once.
void init_pst() { init_pst(pst_mid_base, pst_end_base); }

// Can be called again with other base tables, as every entry is rewritten. Scores already held in
// a position are not touched by that; reevaluate_position has to be run on it to bring them in
// line.
void init_pst(const i32 mid_base[6][64], const i32 end_base[6][64]) {
  // Only twelve of the sixteen codes belong to a piece. Clearing all of them first leaves the
  // other rows at 0, so a lookup with such a code adds nothing.
  for (int code = 0; code < 16; ++code)
    for (int sq = 0; sq < 64; ++sq) pst_mid[code][sq] = pst_end[code][sq] = 0;
  for (int type = PAWN; type <= KING; ++type) {
    for (int sq = 0; sq < 64; ++sq) {
      i32 m = piece_value[type] + mid_base[type][sq];
      i32 e = piece_value[type] + end_base[type][sq];
      pst_mid[piece_code(WHITE, type)][sq] = m;
      // Mirroring twice gives the same square back, so writing Black's value at the mirrored index
      // is the same as Black reading the base table mirrored, and each square is filled exactly
      // once. The pawn entry for e4 is 100 + 2 = 102, stored for White on e4 and for Black on e5.
      pst_mid[piece_code(BLACK, type)][relative_square(sq, BLACK)] = m;
      pst_end[piece_code(WHITE, type)][sq] = e;
      pst_end[piece_code(BLACK, type)][relative_square(sq, BLACK)] = e;
    }
  }
}

// Extra queens from promotions can push the sum past the starting material; the phase
// then stays at the full-board 0 rather than going negative.
void set_phase(position_t* pos) {
  // Counts down from the total, so a larger phase means fewer pieces: 0 at the start of a game,
  // 156 with only kings and pawns. One rook left on each side gives 156 - 26 = 130.
  int total = PHASE_TOTAL;
  for (int sq = 0; sq < 64; ++sq) {
    int code = pos->board[sq];
    if (code != EMPTY) total -= piece_phase[type_of(code)];
  }
  // Without the clamp the cast would wrap: the full starting pieces plus one promoted queen give
  // -28, which as a u8 is 228, beyond even the value of a bare pawn ending.
  pos->phase = u8(total < 0 ? 0 : total);
}

// Rebuilds both scores from the board alone, ignoring what they held before. It needs init_pst to
// have run and leaves pos->phase as it is; that one is set_phase's job.
position_t* reevaluate_position(position_t* pos) {
  // Summed per colour in 32 bits because each side's total includes its king: the starting army
  // alone is 24080 before square offsets, and promotions could carry it past what an i16 holds.
  i32 mid[2] = {0, 0};
  i32 end[2] = {0, 0};
  for (int sq = 0; sq < 64; ++sq) {
    int code = pos->board[sq];
    if (code == EMPTY) continue;
    mid[colour_of(code)] += pst_mid[code][sq];
    end[colour_of(code)] += pst_end[code][sq];
  }
  // Black's entries are positive too, so this single subtraction gives White's view, and the
  // starting position scores 0. Narrowing to i16 relies on the two kings cancelling; what remains
  // is the difference in the other material and in square offsets.
  pos->score_mid = i16(mid[WHITE] - mid[BLACK]);
  pos->score_end = i16(end[WHITE] - end[BLACK]);
  return pos;
}

}  // namespace orvane
