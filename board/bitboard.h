// Bit functions and the attack tables every board query rests on. The three builds differ
// only here: how bits are counted and how a slider's occupancy becomes a table index.
#pragma once

#include "board/types.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

namespace orvane {

#if defined(__BMI2__)
constexpr bool has_pext = true;
#else
constexpr bool has_pext = false;
#endif
#if defined(__POPCNT__)
constexpr bool has_popcnt = true;
#else
constexpr bool has_popcnt = false;
#endif

// The tag the banner and "id name" print for this build.
constexpr const char* build_tag = has_pext ? "BMI2" : has_popcnt ? "SSE" : "NO-POPCNT";

struct attack_lookup_t {
  const u64* table;
  u64 mask;
  u64 magic;  // magic and shift stay 0 in the pext build
  i32 shift;
};

extern u64 _b_piece_area[16][64];
extern u64 _b_line[64][64];
extern u64 _b_passer_area[2][64];
extern u64 _b_doubled_pawn_area[2][64];
extern u64 _b_connected_pawn_area[2][64];
extern u64 _b_file[8];
extern u64 _b_isolated_pawn_area[8];
extern u64 _b_king_zone[64];
extern attack_lookup_t bishop_attack_lookup[64];
extern attack_lookup_t rook_attack_lookup[64];
extern u8 popcnt_lookup[65536];

void init_bitboards();

inline int _bsf(u64 b) { return __builtin_ctzll(b); }

inline int _popcnt(u64 b) {
  if constexpr (has_popcnt) {
    return __builtin_popcountll(b);
  } else {
    return popcnt_lookup[b & 0xffff] + popcnt_lookup[(b >> 16) & 0xffff] +
           popcnt_lookup[(b >> 32) & 0xffff] + popcnt_lookup[b >> 48];
  }
}

// Removes and returns the lowest set square; the bitboard must not be empty.
inline int pop_lsb(u64& b) {
  int sq = _bsf(b);
  b &= b - 1;
  return sq;
}

// The one place that turns occupancy into a slider table index.
inline u64 slider_index(const attack_lookup_t* r, u64 occupancy) {
  if constexpr (has_pext) {
#if defined(__BMI2__)
    return _pext_u64(occupancy, r->mask);
#endif
  } else {
    return ((occupancy & r->mask) * r->magic) >> r->shift;
  }
}

inline u64 bishop_attack(u64 occupancy, int sq) {
  const attack_lookup_t* r = &bishop_attack_lookup[sq];
  return r->table[slider_index(r, occupancy)];
}
inline u64 rook_attack(u64 occupancy, int sq) {
  const attack_lookup_t* r = &rook_attack_lookup[sq];
  return r->table[slider_index(r, occupancy)];
}
inline u64 queen_attack(u64 occupancy, int sq) {
  return bishop_attack(occupancy, sq) | rook_attack(occupancy, sq);
}
inline u64 knight_attack(u64, int sq) { return _b_piece_area[KNIGHT][sq]; }
inline u64 king_attack(u64, int sq) { return _b_piece_area[KING][sq]; }

inline u64 pawn_attacks(u64 p, int colour) {
  if (colour == WHITE) return ((p >> 7) & 0xfefefefefefefefeULL) | ((p >> 9) & 0x7f7f7f7f7f7f7f7fULL);
  return ((p << 9) & 0xfefefefefefefefeULL) | ((p << 7) & 0x7f7f7f7f7f7f7f7fULL);
}

inline u64 pushed_pawns(u64 p, u64 empty, int colour) {
  if (colour == WHITE) {
    u64 one = (p >> 8) & empty;
    return one | ((one >> 8) & empty & 0xff00000000ULL);
  }
  u64 one = (p << 8) & empty;
  return one | ((one << 8) & empty & 0xff000000ULL);
}

}  // namespace orvane
