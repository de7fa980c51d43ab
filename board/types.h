// Codes shared by every module: squares, colours, pieces, castling rights and moves.
#pragma once

#include <cstdint>

namespace orvane {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Squares run a8 = 0 .. h8 = 7 .. a1 = 56 .. h1 = 63; bit i of a bitboard is square i.
constexpr int NO_SQUARE = 64;
constexpr int file_of(int sq) { return sq & 7; }
constexpr int row_of(int sq) { return sq >> 3; }  // 0 = rank 8, 7 = rank 1
constexpr u64 bit(int sq) { return u64{1} << sq; }

enum : int { WHITE = 0, BLACK = 1 };
enum : int { PAWN = 0, KNIGHT = 1, BISHOP = 2, ROOK = 3, QUEEN = 4, KING = 5 };
constexpr int EMPTY = 15;
constexpr int piece_code(int colour, int type) { return colour << 3 | type; }
constexpr int colour_of(int code) { return code >> 3; }
constexpr int type_of(int code) { return code & 7; }

// Castling rights, one bit each.
enum : int { WHITE_QUEEN_SIDE = 1, WHITE_KING_SIDE = 2, BLACK_QUEEN_SIDE = 4, BLACK_KING_SIDE = 8 };

// A move is 16 bits carried in 32: to 0-5, from 6-11, QUIET_FLAG 12, promotion type 13-15.
// Move-list entries keep an ordering score in bits 16-31.
using move_t = i32;
constexpr int QUIET_FLAG = 0x1000;
constexpr int MOVE_MASK = 0xefff;  // compare moves on this, ignoring QUIET_FLAG and the score
constexpr int move_to(move_t m) { return m & 63; }
constexpr int move_from(move_t m) { return (m >> 6) & 63; }
constexpr int move_promotion(move_t m) { return (m >> 13) & 7; }
constexpr move_t make_move_code(int from, int to, int promotion = 0) {
  return promotion << 13 | from << 6 | to;
}
constexpr bool same_move(move_t a, move_t b) { return ((a ^ b) & MOVE_MASK) == 0; }
constexpr bool is_no_move(move_t m) { return (m & MOVE_MASK) == 0; }

constexpr int MAX_MOVES = 256;     // room every generator's caller provides
constexpr int MAX_PLY = 128;       // slots of a thread's position stack
constexpr int KEY_HISTORY = 1024;  // keys of the game line plus the search line

}  // namespace orvane
