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

// The library's promotion code (none, queen, rook, bishop, knight) as an engine type.
inline constexpr i32 promotion_table[8] = {0, QUEEN, ROOK, BISHOP, KNIGHT, 0, 0, 0};

// A position in the library's terms. Its squares run a1 = 0 .. h8 = 63, the engine's
// a8 = 0 .. h1 = 63, so the engine's bitboards read unchanged describe the board mirrored
// top to bottom. Swapping the colours and the side to move as well gives a position with
// the same result for the side to move and the same move squares, which is what is
// handed over: no bitboard is ever flipped.
struct tb_position_t {
  u64 white, black, kings, queens, rooks, bishops, knights, pawns;
  unsigned rule50;
  unsigned castling;  // nonzero when any castling right remains
  unsigned ep;        // 0 for none (a1 can never be an en-passant square)
  bool turn;          // true when the library's white, the engine's black, is to move
};

void to_tb_position(const position_t* pos, tb_position_t* tb);

// Largest piece count, kings included, of the tables the search may probe: of the loaded
// tables, at most the SyzygyProbeLimit option. The search probes nothing while it is 0.
int tb_largest();
// Largest piece count of any loaded table, whatever the probe limit; 0 while none are loaded.
int tb_loaded_largest();

// The SyzygyProbeLimit option: tables of more pieces than this are not probed (0: none is).
constexpr int MAX_TB_PROBE_LIMIT = 7;
void set_tb_probe_limit(int pieces);
// The Syzygy50MoveRule option. On, a win the fifty-move rule spoils (a cursed win) counts
// as a draw, and so does a loss it saves (a blessed loss); off, they count as win and loss.
void set_tb_fifty_move_rule(bool on);
bool tb_fifty_move_rule();
// A win/draw/loss code as the option has it count: with the rule off, cursed wins and
// blessed losses become wins and losses.
int tb_result_under_rule(int wdl);

// The table files (".rtbw") in the directories of a path, by piece count: counts[n] for n
// pieces, n from 0 to MAX_TB_PROBE_LIMIT. The same file name in two directories counts once.
void count_table_files(const char* path, int counts[MAX_TB_PROBE_LIMIT + 1]);

// The SyzygyPath option: the directories to load the tables from, separated by ':' (';'
// is taken as well). An empty path or "<empty>" switches probing off, as does a path
// without usable tables; tb_largest() tells which.
void set_syzygy_path(const char* path);

// The win/draw/loss code of pos under the Syzygy50MoveRule option, or -1 when no table
// answers (also with castling rights or a nonzero fifty-move counter).
int tablebases_probe_wdl(const position_t* pos);

// For the root: 0 when there is no usable result, else the best move in bits 0-15 and
// its score in bits 16-31 (a win, a loss or 0, under the Syzygy50MoveRule option).
u32 tablebases_probe_root(const position_t* pos);

// What copies the engine's output beside standard output (the debug log) is paused while
// the tables are loaded: the library's lines are not meant for the interface. Set once
// at start-up, before any table is loaded.
void set_tablebase_output_pause(void (*pause)(bool));

}  // namespace orvane
