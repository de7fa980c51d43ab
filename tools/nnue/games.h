// Files of played games, as the data generator writes them and the extractor reads them:
// whole games rather than boards, about four bytes a position, so that hundreds of millions
// of positions fit on a disk and every later filter or label can still be chosen.
//
// A file is games one after another, with nothing before, between or after them, so that
// the files of one set (each seed's shards, from any machine) merge by concatenation.
// Every field is written byte by byte in little-endian order. One game:
//
//   char magic[3]     GAMES_MAGIC, "OVG"
//   u8   version      GAMES_VERSION
//   u8   result       for White: 0 loss, 1 draw, 2 win
//   u8   fen_bytes    n, 1 .. GAMES_MAX_FEN_BYTES
//   u16  plies        how many moves follow
//   char fen[n]       the start position as FEN (not 0-terminated), with its counters
//   then, for each ply:
//   u16  move         from | to << 6 | promotion << 12: squares in the engine's numbering
//                     (a8 = 0 .. h1 = 63), promotion the piece type (KNIGHT .. QUEEN) or 0;
//                     castling as the engine writes it in the position's form
//   i16  score        the search's score of the move in centipawns, from the mover's view
//                     (mates and tablebase results as the engine scores them), or
//                     GAMES_NO_SCORE for a move that no search chose
//
// The header carries its magic and version on every game, so a reader resynchronises on
// nothing and refuses a file that is cut or foreign at the first game that does not fit.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "board/types.h"

namespace orvane::nnue {

constexpr char GAMES_MAGIC[3] = {'O', 'V', 'G'};
constexpr u8 GAMES_VERSION = 1;
constexpr std::size_t GAMES_HEADER_BYTES = 3 + 1 + 1 + 1 + 2;
constexpr std::size_t GAMES_MAX_FEN_BYTES = 255;
constexpr std::size_t GAMES_PLY_BYTES = 4;
constexpr int GAMES_MAX_PLIES = 65535;
constexpr i16 GAMES_NO_SCORE = -32768;

enum : u8 { GAME_WHITE_LOSES = 0, GAME_DRAWN = 1, GAME_WHITE_WINS = 2 };

struct game_ply_t {
  u16 move = 0;
  i16 score = GAMES_NO_SCORE;
};

struct stored_game_t {
  std::string start_fen;
  u8 result = GAME_DRAWN;
  std::vector<game_ply_t> plies;
};

// The move's squares and promotion in the file's 16 bits, and back; the engine's flags
// (quiet, ordering scores) are not kept.
constexpr u16 game_move_code(move_t m) {
  return u16(move_from(m) | move_to(m) << 6 | move_promotion(m) << 12);
}
constexpr int game_move_from(u16 code) { return code & 63; }
constexpr int game_move_to(u16 code) { return (code >> 6) & 63; }
constexpr int game_move_promotion(u16 code) { return (code >> 12) & 7; }

// Appends the game's bytes; false (nothing appended) when it does not fit the format: an
// empty or over-long FEN, more than GAMES_MAX_PLIES plies, or a result out of range.
bool append_game(const stored_game_t& game, std::string* out);

// Reads the next game of a stream. True with the game; false at the clean end of the
// stream (error left empty) or at a game that is cut or not in the format (error says
// which).
bool read_game(std::istream& in, stored_game_t* game, std::string* error);

}  // namespace orvane::nnue
