// Zobrist keys and copy-make. A move copies the current position into the next slot of the
// record's stack and updates the copy; taking a move back only steps back.
//
// A set-up position gets the full Zobrist sum of what it holds (combined with a base key
// drawn with the keys), and every move changes it incrementally. An occupied square
// contributes the key of its piece, an empty square contributes nothing, so two routes to
// the same placement, side, rights and en-passant square end on the same key, whether they
// start from the same "position" command or from different ones: the transposition table
// and the pawn hash outlive a position set-up.
#include "board/make.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "board/bitboard.h"
#include "board/castling.h"
#include "eval/nnue.h"
#include "eval/tables.h"
#include "search/hash.h"

namespace orvane {

z_keys_t shared_z_keys;
i32 rook_c_flag_mask[64];
// Each clears both rights of that colour: ~3 and ~12.
const i32 king_c_flag_mask[2] = {-4, -13};

namespace {

constexpr int CASTLING_BONUS_MID = 20;  // stands in for the rook's own table change
constexpr int FIFTY_CNT_MAX = 255;
constexpr int PHASE_MAX = 255;

// Keys kept when a long game line is compacted: more than any reversible stretch that can
// matter, since the fifty-move rule ends the game at 100 plies.
constexpr int KEPT_KEYS = 256;

constexpr u32 GAME_KEY_SEED = 0x6f72766e;

std::mt19937 key_generator;

inline bool _in_pawn_key(int code) {
  return code != EMPTY && (type_of(code) == PAWN || type_of(code) == KING);
}

// A piece entering or leaving a square, in its colour's non-pawn key.
inline void _toggle_non_pawn(position_t* p, int code, u64 k) {
  if (code != EMPTY && type_of(code) != PAWN) p->non_pawn_key[colour_of(code)] ^= u32(k);
}

#if defined(ORVANE_CHECKS)

int _board_phase_weight(const position_t* p) {
  int w = 0;
  for (int sq = 0; sq < 64; ++sq)
    if (p->board[sq] != EMPTY) w += piece_phase[type_of(p->board[sq])];
  return w;
}

[[noreturn]] void _inconsistent(const char* what, move_t move) {
  std::fprintf(stderr, "make_move: %s inconsistent after move %d-%d (promotion %d)\n", what,
               move_from(move), move_to(move), move_promotion(move));
  std::abort();
}

// Recomputes from the board what make_move keeps incrementally. Keys have no absolute
// value, so their change is compared instead.
void _check_position(const search_data_t* sd, move_t move) {
  const position_t* p = sd->pos;
  const position_t* before = sd->pos - 1;

  u64 occ[2] = {0, 0};
  u64 piece_occ[5] = {0, 0, 0, 0, 0};
  int k_sq[2] = {NO_SQUARE, NO_SQUARE};
  for (int sq = 0; sq < 64; ++sq) {
    const int code = p->board[sq];
    if (code == EMPTY) continue;
    occ[colour_of(code)] |= bit(sq);
    if (type_of(code) == KING)
      k_sq[colour_of(code)] = sq;
    else
      piece_occ[type_of(code)] |= bit(sq);
  }
  if (occ[WHITE] != p->occ[WHITE] || occ[BLACK] != p->occ[BLACK]) _inconsistent("occ", move);
  for (int t = PAWN; t <= QUEEN; ++t)
    if (piece_occ[t] != p->piece_occ[t]) _inconsistent("piece_occ", move);
  if (k_sq[WHITE] != p->k_sq[WHITE] || k_sq[BLACK] != p->k_sq[BLACK]) _inconsistent("k_sq", move);
  // A right stands only while its rook is on its start square and its king on its rank.
  for (int r = 0; r < CASTLING_RIGHTS; ++r) {
    if (!(p->c_flag & (1 << r))) continue;
    const int colour = r >> 1;
    if (p->c_rook[r] >= 64 || p->board[p->c_rook[r]] != piece_code(colour, ROOK) ||
        row_of(p->k_sq[colour]) != first_rank_row(colour))
      _inconsistent("castling rights", move);
  }

  // The phase grows by what was captured; a promoted piece still counts as the pawn it was.
  const int promotion = move_promotion(move);
  const int promoted_weight = promotion ? piece_phase[promotion] - piece_phase[PAWN] : 0;
  const int left = _board_phase_weight(before) - _board_phase_weight(p) + promoted_weight;
  if (p->phase != std::min(PHASE_MAX, before->phase + left)) _inconsistent("phase", move);

  if ((p->pawn_key ^ before->pawn_key) != (position_pawn_key(p) ^ position_pawn_key(before)))
    _inconsistent("pawn_key", move);
  for (int c = WHITE; c <= BLACK; ++c)
    if ((p->non_pawn_key[c] ^ before->non_pawn_key[c]) !=
        (position_non_pawn_key(p, c) ^ position_non_pawn_key(before, c)))
      _inconsistent("non_pawn_key", move);
  if ((sd->key ^ sd->key_history[sd->key_history_top - 1]) != (position_key(p) ^ position_key(before)))
    _inconsistent("key", move);
  if (sd->key_history[sd->key_history_top] != sd->key) _inconsistent("key_history", move);

  // The piece-square sums move with the tables, except that castling adds a flat bonus in
  // place of the rook's own change.
  position_t fresh_before = *before;
  position_t fresh_after = *p;
  reevaluate_position(&fresh_before);
  reevaluate_position(&fresh_after);
  int mid = fresh_after.score_mid - fresh_before.score_mid;
  const int end = fresh_after.score_end - fresh_before.score_end;
  castling_squares_t castling;
  if (castling_squares(before, move, &castling)) {
    const int side = before->side;
    const int rook = piece_code(side, ROOK);
    const int rook_change = pst_mid[rook][castling.rook_to] - pst_mid[rook][castling.rook_from];
    mid += side == WHITE ? CASTLING_BONUS_MID - rook_change : rook_change - CASTLING_BONUS_MID;
    const int rook_change_end = pst_end[rook][castling.rook_to] - pst_end[rook][castling.rook_from];
    if (i16(p->score_end - before->score_end) !=
        i16(side == WHITE ? end - rook_change_end : end + rook_change_end))
      _inconsistent("score_end", move);
  } else if (i16(p->score_end - before->score_end) != i16(end)) {
    _inconsistent("score_end", move);
  }
  if (i16(p->score_mid - before->score_mid) != i16(mid)) _inconsistent("score_mid", move);
}

#endif

}  // namespace

u64 rand64() {
  u64 result = 0;
  for (int i = 0; i < 8; ++i) result |= u64(key_generator() & 0xff) << (8 * i);
  return result;
}

void init_z_keys() {
  for (int sq = 0; sq < 64; ++sq)
    for (int column = 0; column < 17; ++column) shared_z_keys.piece_square[sq][column] = rand64();
  for (auto& k : shared_z_keys.castling) k = rand64();
  shared_z_keys.side = rand64();
}

u64 position_key(const position_t* p) {
  u64 k = p->side ? shared_z_keys.side : 0;
  for (int sq = 0; sq < 64; ++sq)
    if (p->board[sq] != EMPTY) k ^= shared_z_keys.piece_square[sq][p->board[sq]];
  if (p->c_flag) k ^= shared_z_keys.castling[p->c_flag];
  if (p->ep_square != NO_SQUARE) k ^= shared_z_keys.piece_square[p->ep_square][EP_COLUMN];
  return k;
}

u64 position_pawn_key(const position_t* p) {
  u64 k = 0;
  for (int sq = 0; sq < 64; ++sq)
    if (_in_pawn_key(p->board[sq])) k ^= shared_z_keys.piece_square[sq][p->board[sq]];
  return k;
}

u32 position_non_pawn_key(const position_t* p, int colour) {
  u64 k = 0;
  for (int sq = 0; sq < 64; ++sq) {
    const int code = p->board[sq];
    if (code != EMPTY && type_of(code) != PAWN && colour_of(code) == colour)
      k ^= shared_z_keys.piece_square[sq][code];
  }
  return u32(k);
}

// The keys decide which positions share a table slot, and so the tree a search walks and
// its node count: a fixed seed makes a search repeatable from run to run.
void reset_hash_key_seeded(search_data_t* sd, u32 seed) {
  std::seed_seq fixed{seed};
  clear_hash();
  key_generator.seed(fixed);
  init_z_keys();
  shared_z_keys.base = rand64();
  sd->key = shared_z_keys.base;
  sd->key_history_top = 0;
  sd->key_history[0] = sd->key;
}

// The game's keys come from a fixed seed too, not from the clock: with keys of the clock
// the same "go nodes" or "go depth" after "ucinewgame" would search a different tree, and
// may answer with a different move, in every run; fixed-node games and their tests need
// the same answer every time. Nothing is lost by it: an engine meets no opponent that
// could aim at its slot collisions.
void reset_hash_key(search_data_t* sd) { reset_hash_key_seeded(sd, GAME_KEY_SEED); }

void init_rook_c_flag_mask() {
  for (auto& m : rook_c_flag_mask) m = 15;
  rook_c_flag_mask[56] = 15 & ~WHITE_QUEEN_SIDE;  // a1
  rook_c_flag_mask[63] = 15 & ~WHITE_KING_SIDE;   // h1
  rook_c_flag_mask[0] = 15 & ~BLACK_QUEEN_SIDE;   // a8
  rook_c_flag_mask[7] = 15 & ~BLACK_KING_SIDE;    // h8
}

// The piece placed always belongs to the side making the move (a promoted piece, a castling
// rook); the one removed may belong to either side but is never a king.
void set_piece(position_t* pos, u64* key, int code, int sq) {
  const int old = pos->board[sq];
  if (old != EMPTY) {
    const u64 k = shared_z_keys.piece_square[sq][old];
    *key ^= k;
    if (_in_pawn_key(old)) pos->pawn_key ^= k;
    _toggle_non_pawn(pos, old, k);
  }
  pos->board[sq] = u8(code);
  if (code == EMPTY) {
    if (old == EMPTY) return;
    pos->occ[colour_of(old)] &= ~bit(sq);
    pos->piece_occ[type_of(old)] &= ~bit(sq);
    return;
  }
  const u64 k = shared_z_keys.piece_square[sq][code];
  *key ^= k;
  if (_in_pawn_key(code)) pos->pawn_key ^= k;
  _toggle_non_pawn(pos, code, k);
  pos->occ[pos->side] |= bit(sq);
  pos->occ[pos->side ^ 1] &= ~bit(sq);
  if (type_of(code) == KING) {
    pos->k_sq[colour_of(code)] = u8(sq);
    return;
  }
  pos->piece_occ[type_of(code)] |= bit(sq);
  if (old != EMPTY) pos->piece_occ[type_of(old)] &= ~bit(sq);
}

namespace {

// Castling written as the king taking its own rook. Both leave their squares before either
// lands, since the king may land where the rook stood or the rook where the king stood.
// The rook's own table change is not applied: a flat bonus stands for it, as in the
// standard form.
void _castle_onto_rook(position_t* p, u64* key, int king, int rook, int* mid, int* end) {
  const int side = p->side;
  const int king_side = rook > king ? 1 : 0;
  const int king_to = castled_king_square(side, king_side);
  const int rook_to = castled_rook_square(side, king_side);
  const int king_code = piece_code(side, KING);
  const int rook_code = piece_code(side, ROOK);
  const auto& keys = shared_z_keys.piece_square;

  const u64 king_keys = keys[king][king_code] ^ keys[king_to][king_code];
  const u64 rook_keys = keys[rook][rook_code] ^ keys[rook_to][rook_code];
  *key ^= king_keys ^ rook_keys;
  p->pawn_key ^= king_keys;
  p->non_pawn_key[side] ^= u32(king_keys ^ rook_keys);
  p->board[king] = EMPTY;
  p->board[rook] = EMPTY;
  p->board[king_to] = u8(king_code);
  p->board[rook_to] = u8(rook_code);
  p->occ[side] = (p->occ[side] & ~bit(king) & ~bit(rook)) | bit(king_to) | bit(rook_to);
  p->piece_occ[ROOK] = (p->piece_occ[ROOK] & ~bit(rook)) | bit(rook_to);
  p->k_sq[side] = u8(king_to);
  p->c_flag &= king_c_flag_mask[side];
  *mid = pst_mid[king_code][king_to] - pst_mid[king_code][king] + CASTLING_BONUS_MID;
  *end = pst_end[king_code][king_to] - pst_end[king_code][king];
}

// The rights whose rook starts on either square: a rook that leaves its start square, or
// is captured there, takes its right along. Standard positions read the fixed table.
inline int _rights_kept(const position_t* p, int from, int to) {
  if (!p->chess960) return rook_c_flag_mask[from] & rook_c_flag_mask[to];
  int kept = 15;
  for (int r = 0; r < CASTLING_RIGHTS; ++r)
    if (p->c_rook[r] == from || p->c_rook[r] == to) kept &= ~(1 << r);
  return kept;
}

// What every move ends with: the scores, the key and its history, the turn, the checks.
inline void _finish_move(search_data_t* sd, position_t* p, u64 key, int mid, int end, move_t move) {
  if (p->c_flag) key ^= shared_z_keys.castling[p->c_flag];

  if (p->side == WHITE) {
    p->score_mid = i16(p->score_mid + mid);
    p->score_end = i16(p->score_end + end);
  } else {
    p->score_mid = i16(p->score_mid - mid);
    p->score_end = i16(p->score_end - end);
  }

  sd->key = key;
  sd->key_history_top += 1;
  sd->key_history[sd->key_history_top] = key;

  p->side ^= 1;
  set_pins_and_checks(p);
  nnue_mark_child(sd);

#if defined(ORVANE_CHECKS)
  _check_position(sd, move);
#else
  (void)move;
#endif
}

}  // namespace

void make_move(search_data_t* sd, move_t move) {
  const int from = move_from(move);
  const int to = move_to(move);
  const int delta = to - from;

  // Read by the main worker's reports while this worker counts: a relaxed atomic store
  // (a plain move on common processors) keeps that reading free of a data race.
  std::atomic_ref<u64>(sd->nodes).store(sd->nodes + 1, std::memory_order_relaxed);
  position_t* p = sd->pos + 1;
  position_cpy(p, sd->pos);
  sd->pos = p;
  p->move = move;

  const int side = p->side;
  const int piece = p->board[from];
  const int captured = p->board[to];
  const int type = type_of(piece);
  const auto& keys = shared_z_keys.piece_square;

  int mid = pst_mid[piece][to] - pst_mid[piece][from];
  int end = pst_end[piece][to] - pst_end[piece][from];

  if (p->fifty_cnt < FIFTY_CNT_MAX) p->fifty_cnt += 1;

  u64 key = sd->key ^ shared_z_keys.side;
  if (p->c_flag) key ^= shared_z_keys.castling[p->c_flag];

  if (p->ep_square != NO_SQUARE) key ^= keys[p->ep_square][EP_COLUMN];
  p->ep_square = NO_SQUARE;

  if (captured != EMPTY) {
    // Only castling in its Chess960 form lands on a piece of the mover's own.
    if (colour_of(captured) == side) {
      _castle_onto_rook(p, &key, from, to, &mid, &end);
      _finish_move(sd, p, key, mid, end, move);
      return;
    }
    const int ctype = type_of(captured);
    p->fifty_cnt = 0;
    p->occ[side ^ 1] &= ~bit(to);
    if (ctype == KING)
      p->k_sq[side ^ 1] = NO_SQUARE;
    else
      p->piece_occ[ctype] ^= bit(to);
    mid += pst_mid[captured][to];
    end += pst_end[captured][to];
    p->phase = u8(std::min(PHASE_MAX, p->phase + piece_phase[ctype]));
    key ^= keys[to][captured];
    if (_in_pawn_key(captured)) p->pawn_key ^= keys[to][captured];
    _toggle_non_pawn(p, captured, keys[to][captured]);
  }

  const u64 moved = keys[from][piece] ^ keys[to][piece];
  key ^= moved;
  if (type == PAWN || type == KING) p->pawn_key ^= moved;
  if (type != PAWN) p->non_pawn_key[side] ^= u32(moved);

  p->board[from] = EMPTY;
  p->board[to] = u8(piece);
  p->c_flag &= _rights_kept(p, from, to);
  p->occ[side] ^= bit(from) | bit(to);

  if (type == KING) {
    p->k_sq[side] = u8(to);
    p->c_flag &= king_c_flag_mask[side];
    if (delta == 2 || delta == -2) {
      // The standard form: the rook stands in the corner.
      const int rook_sq = side == WHITE ? (to < from ? 56 : 63) : (to < from ? 0 : 7);
      set_piece(p, &key, EMPTY, rook_sq);
      set_piece(p, &key, piece_code(side, ROOK), (from + to) / 2);
      mid += CASTLING_BONUS_MID;
    }
  } else {
    p->piece_occ[type] ^= bit(from) | bit(to);
  }

  if (type == PAWN) {
    p->fifty_cnt = 0;
    const int promotion = move_promotion(move);
    if (promotion) {
      const int promoted = piece_code(side, promotion);
      set_piece(p, &key, promoted, to);
      mid += pst_mid[promoted][to] - pst_mid[piece_code(side, PAWN)][to];
      end += pst_end[promoted][to] - pst_end[piece_code(side, PAWN)][to];
    } else {
      const int behind = to ^ 8;
      if (delta == 16 || delta == -16) {
        p->ep_square = u8(behind);
        key ^= keys[behind][EP_COLUMN];
      } else if (captured == EMPTY && delta != 8 && delta != -8) {
        // A diagonal step onto an empty square: en passant.
        const int victim = piece_code(side ^ 1, PAWN);
        mid += pst_mid[victim][behind];
        end += pst_end[victim][behind];
        set_piece(p, &key, EMPTY, behind);
      }
    }
  }

  _finish_move(sd, p, key, mid, end, move);
}

void make_null_move(search_data_t* sd) {
  position_t* p = sd->pos + 1;
  position_cpy(p, sd->pos);
  sd->pos = p;

  if (p->ep_square != NO_SQUARE) sd->key ^= shared_z_keys.piece_square[p->ep_square][EP_COLUMN];
  p->ep_square = NO_SQUARE;
  p->move = 0;
  p->side ^= 1;
  sd->key ^= shared_z_keys.side;

  sd->key_history_top += 1;
  sd->key_history[sd->key_history_top] = sd->key;
  set_pins_and_checks(p);
  // Nothing moved: the accumulator is the parent's, copied if the node asks for it.
  nnue_mark_child(sd);
}

void undo_move(search_data_t* sd) {
  sd->pos -= 1;
  sd->key_history_top -= 1;
  sd->key = sd->key_history[sd->key_history_top];
}

void make_move_rev(search_data_t* sd, move_t move) {
  // A long game must leave the search its MAX_PLY keys. Only the latest reversible stretch
  // can hold a repetition, so the recent keys are kept and the older ones dropped. Entry 0,
  // the set-up position's key, is left where it is: KEPT_KEYS covers more than a reversible
  // stretch, so no repetition scan reaches below entry 1 after this.
  if (sd->key_history_top >= KEY_HISTORY - MAX_PLY) {
    const int first = sd->key_history_top - KEPT_KEYS + 1;
    std::memmove(&sd->key_history[1], &sd->key_history[first], KEPT_KEYS * sizeof(u64));
    sd->key_history_top = KEPT_KEYS;
  }
  make_move(sd, move);
  sd->pos -= 1;
  position_cpy(sd->pos, sd->pos + 1);
  nnue_mark_root(sd);
}

}  // namespace orvane
