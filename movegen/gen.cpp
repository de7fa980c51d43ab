// Bitboard move generators. Targets are computed as sets and walked lowest square first;
// pawns move as whole bitboards, and everything about checks is derived once per call from
// the enemy king's square.
#include "movegen/gen.h"

#include "board/bitboard.h"
#include "board/castling.h"

namespace orvane {

namespace {

constexpr u64 RANK_8 = 0x00000000000000ffULL;
constexpr u64 RANK_5 = 0x00000000ff000000ULL;
constexpr u64 RANK_4 = 0x000000ff00000000ULL;
constexpr u64 RANK_1 = 0xff00000000000000ULL;
constexpr u64 NOT_FILE_A = 0xfefefefefefefefeULL;
constexpr u64 NOT_FILE_H = 0x7f7f7f7f7f7f7f7fULL;

constexpr u32 promotion_keys[4] = {PROMOTION_QUEEN, PROMOTION_ROOK, PROMOTION_BISHOP,
                                   PROMOTION_KNIGHT};

constexpr u64 last_rank(int side) { return side == WHITE ? RANK_8 : RANK_1; }
constexpr u64 double_push_rank(int side) { return side == WHITE ? RANK_4 : RANK_5; }

// One step towards the side's last rank.
constexpr u64 forward(u64 b, int side) { return side == WHITE ? b >> 8 : b << 8; }

// Squares the pawns capture onto towards the a-file and towards the h-file.
constexpr u64 captures_west(u64 pawns, int side) {
  return side == WHITE ? (pawns >> 9) & NOT_FILE_H : (pawns << 7) & NOT_FILE_H;
}
constexpr u64 captures_east(u64 pawns, int side) {
  return side == WHITE ? (pawns >> 7) & NOT_FILE_A : (pawns << 9) & NOT_FILE_A;
}

inline void emit(move_t*& cursor, int from, int to) { *cursor++ = from << 6 | to; }

inline void emit_promotions(move_t*& cursor, int from, int to, int all) {
  const u32 code = static_cast<u32>(from << 6 | to);
  const int n = all ? 4 : 1;
  for (int i = 0; i < n; i++) *cursor++ = static_cast<move_t>(promotion_keys[i] | code);
}

// Moves of one piece to every square of targets.
inline void emit_targets(move_t*& cursor, int from, u64 targets) {
  while (targets) emit(cursor, from, pop_lsb(targets));
}

u64 _reach(int type, u64 all, int sq) {
  switch (type) {
    case KNIGHT: return knight_attack(all, sq);
    case BISHOP: return bishop_attack(all, sq);
    case ROOK: return rook_attack(all, sq);
    case QUEEN: return queen_attack(all, sq);
    default: return king_attack(all, sq);
  }
}

// Every piece of the set moves to its reach within targets.
inline void add_piece_moves(move_t*& cursor, int type, u64 pieces, u64 all, u64 targets) {
  while (pieces) {
    const int from = pop_lsb(pieces);
    emit_targets(cursor, from, _reach(type, all, from) & targets);
  }
}

inline u64 own_pawns(const position_t* pos) { return pos->piece_occ[PAWN] & pos->occ[pos->side]; }

void _add_quiet_pawn_moves(const position_t* pos, move_t*& cursor, u64 mask, u64 empty,
                           u64 target) {
  const int side = pos->side;
  const u64 pawns = own_pawns(pos) & mask;
  const u64 singles = forward(pawns, side) & empty & ~(RANK_8 | RANK_1);
  const int back = side == WHITE ? 8 : -8;
  for (u64 b = singles & target; b;) {
    const int to = pop_lsb(b);
    emit(cursor, to + back, to);
  }
  // Only a pawn on its starting rank lands on the double-push rank in two steps.
  for (u64 b = forward(singles, side) & empty & target & double_push_rank(side); b;) {
    const int to = pop_lsb(b);
    emit(cursor, to + 2 * back, to);
  }
}

void _add_pawn_captures(const position_t* pos, move_t*& cursor, u64 mask, u64 target, int all) {
  const int side = pos->side;
  const u64 pawns = own_pawns(pos) & mask;
  if (!pawns) return;
  // The en-passant square is always a target: a caller asking for captures of a checking
  // pawn wants the en-passant capture of it too, and legal_move sorts out the rest.
  if (pos->ep_square != NO_SQUARE) target |= bit(pos->ep_square);
  const u64 hits = pawn_attacks(pawns, side) & target;
  const u64* attackers_of = _b_piece_area[(side ^ 1) * 8];
  for (u64 b = hits & ~last_rank(side); b;) {
    const int to = pop_lsb(b);
    for (u64 from = attackers_of[to] & pawns; from;) emit(cursor, pop_lsb(from), to);
  }
  for (u64 b = hits & last_rank(side); b;) {
    const int to = pop_lsb(b);
    for (u64 from = attackers_of[to] & pawns; from;)
      emit_promotions(cursor, pop_lsb(from), to, all);
  }
}

void _add_non_capture_promotions(const position_t* pos, move_t*& cursor, u64 mask, u64 empty,
                                 u64 target, int all) {
  const int side = pos->side;
  for (u64 b = forward(own_pawns(pos) & mask, side) & empty & target & last_rank(side); b;) {
    const int to = pop_lsb(b);
    emit_promotions(cursor, to ^ 8, to, all);
  }
}

// Only emptiness is tested here; attacks on the king's path are legal_move's business.
// King side first. A standard position has its king and rooks on fixed squares while it
// has rights, so its squares are constants.
inline void _add_castling_moves(const position_t* pos, move_t*& cursor) {
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  const int side = pos->side;
  if (!pos->chess960) {
    if (side == WHITE) {
      if ((pos->c_flag & WHITE_KING_SIDE) && !(all & (bit(61) | bit(62)))) emit(cursor, 60, 62);
      if ((pos->c_flag & WHITE_QUEEN_SIDE) && !(all & (bit(57) | bit(58) | bit(59))))
        emit(cursor, 60, 58);
    } else {
      if ((pos->c_flag & BLACK_KING_SIDE) && !(all & (bit(5) | bit(6)))) emit(cursor, 4, 6);
      if ((pos->c_flag & BLACK_QUEEN_SIDE) && !(all & (bit(1) | bit(2) | bit(3))))
        emit(cursor, 4, 2);
    }
    return;
  }
  cursor = add_chess960_castling_moves(pos, cursor);
}

inline u64 own_pieces(const position_t* pos, int type) {
  return pos->piece_occ[type] & pos->occ[pos->side];
}

}  // namespace

void material_moves(const position_t* pos, move_t* moves, int* count, int all_promotions) {
  const int side = pos->side;
  const u64 own = pos->occ[side];
  const u64 enemy = pos->occ[side ^ 1];
  const u64 all = own | enemy;
  move_t* cursor = moves;

  const int king = pos->k_sq[side];
  emit_targets(cursor, king, king_attack(all, king) & enemy);
  _add_pawn_captures(pos, cursor, own, enemy, all_promotions);
  for (int type = KNIGHT; type <= QUEEN; type++)
    add_piece_moves(cursor, type, own_pieces(pos, type), all, enemy);
  _add_non_capture_promotions(pos, cursor, own, ~all, ~all, all_promotions);
  *count = static_cast<int>(cursor - moves);
}

void quiet_moves(const position_t* pos, move_t* moves, int* count) {
  const int side = pos->side;
  const u64 own = pos->occ[side];
  const u64 all = own | pos->occ[side ^ 1];
  const u64 empty = ~all;
  move_t* cursor = moves;

  if (pos->c_flag) _add_castling_moves(pos, cursor);
  const int king = pos->k_sq[side];
  emit_targets(cursor, king, king_attack(all, king) & empty);
  _add_quiet_pawn_moves(pos, cursor, own, empty, empty);
  for (int type = KNIGHT; type <= QUEEN; type++)
    add_piece_moves(cursor, type, own_pieces(pos, type), all, empty);
  *count = static_cast<int>(cursor - moves);
}

void get_all_moves(const position_t* pos, move_t* moves, int* count) {
  int material = 0;
  int quiet = 0;
  material_moves(pos, moves, &material, 1);
  quiet_moves(pos, moves + material, &quiet);
  *count = material + quiet;
}

int legal_moves(const position_t* pos, move_t* moves) {
  move_t all[MAX_MOVES];
  int count = 0;
  get_all_moves(pos, all, &count);
  int legal = 0;
  for (int i = 0; i < count; ++i) {
    const move_t m = all[i] & MOVE_MASK;
    if (legal_move(pos, m)) moves[legal++] = m;
  }
  return legal;
}

void check_evasion_moves(const position_t* pos, move_t* moves, int* count) {
  const int side = pos->side;
  const u64 own = pos->occ[side];
  const u64 enemy = pos->occ[side ^ 1];
  const u64 all = own | enemy;
  const u64 empty = ~all;
  const int king = pos->k_sq[side];
  move_t* cursor = moves;

  emit_targets(cursor, king, king_attack(all, king) & ~own);

  const u64 diagonal = pos->piece_occ[BISHOP] | pos->piece_occ[QUEEN];
  const u64 straight = pos->piece_occ[ROOK] | pos->piece_occ[QUEEN];
  const u64 checkers =
      enemy & ((pos->piece_occ[PAWN] & _b_piece_area[side * 8][king]) |
               (pos->piece_occ[KNIGHT] & _b_piece_area[KNIGHT][king]) |
               (diagonal & bishop_attack(all, king)) | (straight & rook_attack(all, king)));

  // Against a double check only the king can help.
  if (checkers && !(checkers & (checkers - 1))) {
    const u64 block = _b_line[_bsf(checkers)][king];
    _add_pawn_captures(pos, cursor, own, checkers, 1);
    _add_non_capture_promotions(pos, cursor, own, empty, block, 1);
    _add_quiet_pawn_moves(pos, cursor, own, empty, block | checkers);
    for (int type = KNIGHT; type <= QUEEN; type++)
      add_piece_moves(cursor, type, own_pieces(pos, type), all, block | checkers);
  }
  *count = static_cast<int>(cursor - moves);
}

void king_moves(const position_t* pos, move_t* moves, int* count) {
  const int side = pos->side;
  const u64 own = pos->occ[side];
  const u64 all = own | pos->occ[side ^ 1];
  move_t* cursor = moves;
  if (pos->c_flag) _add_castling_moves(pos, cursor);
  const int king = pos->k_sq[side];
  emit_targets(cursor, king, king_attack(all, king) & ~own);
  *count = static_cast<int>(cursor - moves);
}

void checks_and_material_moves(const position_t* pos, move_t* moves, int* count) {
  move_t* cursor = moves;
  if (pos->in_check) {
    *count = 0;
    return;
  }
  const int side = pos->side;
  const u64 own = pos->occ[side];
  const u64 enemy = pos->occ[side ^ 1];
  const u64 all = own | enemy;
  const u64 empty = ~all;
  const int enemy_king = pos->k_sq[side ^ 1];
  const int king = pos->k_sq[side];

  // Own pieces alone between an own slider and the enemy king: any move off that line is a
  // discovered check.
  u64 blockers = 0, pinners = 0, diag = 0, straight = 0;
  pins_and_attacks_to(pos, enemy_king, side, side, &blockers, &pinners, &diag, &straight);
  blockers &= own;
  const u64 knight_checks = knight_attack(all, enemy_king);
  const u64 checking_empty = (diag | straight) & empty;

  // A queen that is also a blocker checks from every square it reaches (off the line it
  // uncovers, on the line it is seen by the king), so all its moves are listed here once.
  for (u64 b = own_pieces(pos, QUEEN); b;) {
    const int from = pop_lsb(b);
    const u64 targets = (blockers & bit(from)) ? ~own : (checking_empty | enemy);
    emit_targets(cursor, from, queen_attack(all, from) & targets);
  }

  if (blockers) {
    add_piece_moves(cursor, KNIGHT, own_pieces(pos, KNIGHT) & blockers, all, ~own);
    for (u64 b = own_pawns(pos) & blockers; b;) {
      const int from = pop_lsb(b);
      const u64 off = empty & ~_b_line[enemy_king][from];
      if (!off) continue;
      _add_pawn_captures(pos, cursor, bit(from), enemy, 1);
      _add_quiet_pawn_moves(pos, cursor, bit(from), empty, off);
      _add_non_capture_promotions(pos, cursor, bit(from), empty, off, 1);
    }
    if (blockers & bit(king))
      emit_targets(cursor, king, king_attack(all, king) & ~own & ~_b_line[enemy_king][king]);
    for (int type = BISHOP; type <= ROOK; type++) {
      for (u64 b = own_pieces(pos, type) & blockers; b;) {
        const int from = pop_lsb(b);
        emit_targets(cursor, from, _reach(type, all, from) & ~own & ~_b_line[enemy_king][from]);
      }
    }
  }

  // A blocking king has had its captures listed above: the line it leaves holds no piece.
  if (!(blockers & bit(king))) emit_targets(cursor, king, king_attack(all, king) & enemy);

  const u64 free_pieces = own & ~blockers;
  _add_pawn_captures(pos, cursor, free_pieces, enemy, 1);
  _add_quiet_pawn_moves(pos, cursor, free_pieces, empty, _b_piece_area[(side ^ 1) * 8][enemy_king]);
  _add_non_capture_promotions(pos, cursor, free_pieces, empty, empty, 1);
  add_piece_moves(cursor, KNIGHT, own_pieces(pos, KNIGHT) & free_pieces, all,
                  (knight_checks & empty) | enemy);
  add_piece_moves(cursor, BISHOP, own_pieces(pos, BISHOP) & free_pieces, all,
                  (diag & empty) | enemy);
  add_piece_moves(cursor, ROOK, own_pieces(pos, ROOK) & free_pieces, all,
                  (straight & empty) | enemy);
  *count = static_cast<int>(cursor - moves);
}

int count_non_king_moves(const position_t* pos) {
  const int side = pos->side;
  const u64 own = pos->occ[side];
  const u64 enemy = pos->occ[side ^ 1];
  const u64 all = own | enemy;
  const u64 empty = ~all;
  int n = 0;

  for (int type = KNIGHT; type <= QUEEN; type++) {
    for (u64 b = own_pieces(pos, type); b;) {
      const int from = pop_lsb(b);
      n += _popcnt(_reach(type, all, from) & ~own);
    }
  }

  const u64 pawns = own_pawns(pos);
  const u64 last = last_rank(side);
  u64 targets = enemy;
  if (pos->ep_square != NO_SQUARE) targets |= bit(pos->ep_square);
  // Each capture direction has at most one pawn per target square, so counting the two
  // shifted sets counts every attacking pawn once.
  const u64 west = captures_west(pawns, side) & targets;
  const u64 east = captures_east(pawns, side) & targets;
  const u64 singles = forward(pawns, side) & empty;
  const u64 doubles = forward(singles, side) & empty & double_push_rank(side);
  n += _popcnt(west & ~last) + 4 * _popcnt(west & last);
  n += _popcnt(east & ~last) + 4 * _popcnt(east & last);
  n += _popcnt(singles & ~last) + 4 * _popcnt(singles & last);
  n += _popcnt(doubles);
  return n;
}

}  // namespace orvane
