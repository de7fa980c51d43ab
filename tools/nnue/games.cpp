/*
 * Turns one played game into the bytes of a games file and back. append_game checks the game, then
 * adds a fixed header, the start FEN and four bytes a ply to a string. read_game takes the same
 * parts from a stream in the same order, so a caller loops until it returns false and then looks
 * at error.
 */
#include "tools/nnue/games.h"

#include <cstring>

namespace orvane::nnue {

namespace {

void _put_u16(std::string* out, u16 v) {
  out->push_back(char(v & 0xff));
  out->push_back(char(v >> 8));
}

u16 _get_u16(const unsigned char* p) { return u16(p[0] | p[1] << 8); }

}  // namespace

bool append_game(const stored_game_t& game, std::string* out) {
  // All limits are tested before the first append, so a refused game leaves out as it was and the
  // narrowing casts below lose nothing.
  if (game.start_fen.empty() || game.start_fen.size() > GAMES_MAX_FEN_BYTES ||
      game.plies.size() > std::size_t(GAMES_MAX_PLIES) || game.result > GAME_WHITE_WINS)
    return false;
  out->append(GAMES_MAGIC, sizeof GAMES_MAGIC);
  out->push_back(char(GAMES_VERSION));
  out->push_back(char(game.result));
  out->push_back(char(u8(game.start_fen.size())));
  _put_u16(out, u16(game.plies.size()));
  out->append(game.start_fen);
  for (const game_ply_t& ply : game.plies) {
    // Low byte first: e2 to e4 without promotion is 52 | 36 << 6 = 2356, stored as 34 09 in
    // hexadecimal.
    _put_u16(out, ply.move);
    _put_u16(out, u16(ply.score));
  }
  return true;
}

bool read_game(std::istream& in, stored_game_t* game, std::string* error) {
  error->clear();
  unsigned char header[GAMES_HEADER_BYTES];
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const std::streamsize got = in.gcount();
  // No byte at all is the clean end between two games, so error stays empty; one to seven bytes
  // are a cut header.
  if (got == 0) return false;
  if (got < std::streamsize(sizeof header)) {
    *error = "the file ends inside a game's header";
    return false;
  }
  if (std::memcmp(header, GAMES_MAGIC, sizeof GAMES_MAGIC) != 0) {
    *error = "not a game of this format (wrong magic)";
    return false;
  }
  if (header[3] != GAMES_VERSION) {
    *error = "a game of version " + std::to_string(header[3]) + ", this reader knows " +
             std::to_string(GAMES_VERSION);
    return false;
  }
  if (header[4] > GAME_WHITE_WINS || header[5] == 0) {
    *error = "a game with a result or start position out of range";
    return false;
  }
  game->result = header[4];
  const std::size_t fen_bytes = header[5];
  const std::size_t plies = _get_u16(header + 6);

  game->start_fen.assign(fen_bytes, '\0');
  in.read(game->start_fen.data(), std::streamsize(fen_bytes));
  std::string body(plies * GAMES_PLY_BYTES, '\0');
  in.read(body.data(), std::streamsize(body.size()));
  // A short FEN read fails the stream, the body read then takes nothing, and this one test covers
  // both.
  if (!in) {
    *error = "the file ends inside a game";
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(body.data());
  game->plies.resize(plies);
  for (std::size_t i = 0; i < plies; ++i, p += GAMES_PLY_BYTES) {
    game->plies[i].move = _get_u16(p);
    game->plies[i].score = i16(_get_u16(p + 2));
  }
  return true;
}

}  // namespace orvane::nnue
