// The training record of the network: one position with its labels in 32 bytes, written
// field by field in little-endian order so that files move between machines and builds.
//
//   u64 occupancy      bit i set when engine square i (a8 = 0 .. h1 = 63) holds a piece
//   u8  pieces[16]     the piece codes (piece_code: colour << 3 | type) of the occupied
//                      squares in increasing square order, two a byte, the earlier square
//                      in the low nibble; unused nibbles 0
//   i16 score          the search score of the move played, centipawns, side to move's view
//   u8  result         the game's result for the side to move: 0 loss, 1 draw, 2 win
//   u8  side           side to move, WHITE or BLACK
//   u8  fifty          plies since the last capture or pawn move (255 at most)
//   u8  spare          0
//   u16 fullmove       the move number of the position
//
// Castling rights and the en-passant square are not kept: the network does not read
// them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "board/types.h"

namespace orvane::nnue {

constexpr std::size_t RECORD_BYTES = 32;
constexpr int MAX_RECORD_PIECES = 32;

enum : u8 { RESULT_LOSS = 0, RESULT_DRAW = 1, RESULT_WIN = 2 };

struct training_record_t {
  u64 occupancy = 0;
  std::array<u8, 16> pieces{};  // packed as on disk
  i16 score = 0;
  u8 result = RESULT_DRAW;
  u8 side = WHITE;
  u8 fifty = 0;
  u8 spare = 0;
  u16 fullmove = 1;
};
static_assert(sizeof(training_record_t) == RECORD_BYTES,
              "the record in memory has the size it has on disk");

using record_bytes_t = std::array<unsigned char, RECORD_BYTES>;

record_bytes_t encode_record(const training_record_t& r);
training_record_t decode_record(const unsigned char* bytes);

// The pieces of a board (piece codes by square, EMPTY where there is none). False when the
// board holds more than MAX_RECORD_PIECES pieces or a code that is not a piece.
bool set_record_board(training_record_t* r, const u8 board[64]);
// The board back: every square EMPTY but the occupied ones.
void record_board(const training_record_t& r, u8 board[64]);

// The code of the k-th piece (k-th set bit of occupancy).
inline int record_piece(const training_record_t& r, int k) {
  return (r.pieces[std::size_t(k >> 1)] >> ((k & 1) * 4)) & 15;
}

// A key of what the record holds as a position (pieces and side to move), for finding the
// same position twice. Castling and en passant are not part of it: records that differ
// only in those cannot be told apart by the trainer anyway.
u64 record_key(const training_record_t& r);

// FEN of the record's position (write_fen), castling and en passant "-".
std::string record_fen(const training_record_t& r);
// The record of a FEN's position (placement, side, and the counters when given), labels
// left at their defaults; castling and en passant are read past. False when the text is
// no placement of at most MAX_RECORD_PIECES pieces.
bool record_from_fen(const std::string& fen, training_record_t* r);

// The result for the side to move as a number: 0, 0.5 or 1.
inline double record_result(const training_record_t& r) { return r.result * 0.5; }

// Files of records, RECORD_BYTES each and nothing else. write_records is false when the
// file cannot be written; read_records appends the file's records to out, false with a
// message when it cannot be read or does not hold a whole number of records.
bool write_records(const std::string& path, const std::vector<training_record_t>& records);
bool read_records(const std::string& path, std::vector<training_record_t>* out,
                  std::string* error);

}  // namespace orvane::nnue
