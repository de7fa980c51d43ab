// Zobrist keys and the only way positions change: copy-make on a search record's stack.
#pragma once

#include "search/records.h"

namespace orvane {

constexpr int EP_COLUMN = 16;

struct z_keys_t {
  u64 piece_square[65][17];  // columns 0..15 by piece code; EP_COLUMN: en-passant keys
  u64 castling[16];
  u64 side;
  u64 base;  // mixed into every key, drawn anew with the keys
};

extern z_keys_t shared_z_keys;
extern i32 rook_c_flag_mask[64];
extern const i32 king_c_flag_mask[2];

u64 rand64();
void init_z_keys();
// New keys for the game (the same ones every time) and a cleared transposition table.
void reset_hash_key(search_data_t* sd);
// reset_hash_key with keys drawn from the given seed instead of the game's.
void reset_hash_key_seeded(search_data_t* sd, u32 seed);
// Full Zobrist sums from scratch, without the base key: for set-up and for checks.
u64 position_key(const position_t* pos);
u64 position_pawn_key(const position_t* pos);
u32 position_non_pawn_key(const position_t* pos, int colour);
void init_rook_c_flag_mask();
inline void position_cpy(position_t* dst, const position_t* src) { *dst = *src; }
void set_piece(position_t* pos, u64* key, int code, int sq);
void make_move(search_data_t* sd, move_t move);
// The key a move leads to, but for what it does to the castling rights and the en-passant
// square and for the piece a promotion makes: near enough to fetch its table slot early.
inline u64 key_after_hint(const search_data_t* sd, move_t move) {
  const position_t* p = sd->pos;
  const auto& keys = shared_z_keys.piece_square;
  const int from = move_from(move);
  const int to = move_to(move);
  const int piece = p->board[from];
  const int captured = p->board[to];
  u64 key = sd->key ^ shared_z_keys.side ^ keys[from][piece] ^ keys[to][piece];
  if (captured != EMPTY) key ^= keys[to][captured];
  if (p->ep_square != NO_SQUARE) key ^= keys[p->ep_square][EP_COLUMN];
  return key;
}
void make_null_move(search_data_t* sd);
void undo_move(search_data_t* sd);
// Plays a move of the game being set up: make_move, then the new position replaces the
// current one in its slot, so the position stack stays one deep however long the game,
// while the key history gains the move's key and the search sees repetitions of game
// positions.
void make_move_rev(search_data_t* sd, move_t move);

}  // namespace orvane
