/*
 * Turns opening files into FENs that games can start from. PGN text goes through scan_pgn, whose
 * callbacks gather one game's FEN tag and moves until the game ends; _finish_game then plays them
 * on scratch and stores the final position. Other text is taken line by line and checked by
 * parsing alone. Both readers append to book, so a caller that reads twice must clear it in
 * between.
 */
#include "openings/book.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/fen.h"
#include "board/make.h"
#include "board/san.h"
#include "openings/pgn.h"

namespace orvane {

namespace {

std::vector<std::string> _words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool _is_number(const std::string& w) {
  if (w.empty()) return false;
  for (const char c : w)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A game of the PGN file being read.
struct game_t {
  std::string fen;  // empty: the start position
  std::vector<std::string> moves;
  // Set by the first tag or token and cleared after each game, so the closing call in
  // read_pgn_book adds nothing when a result has already ended the last game.
  bool started = false;
};

void _finish_game(game_t* game, search_data_t* scratch, opening_book_t* book) {
  if (!game->started) return;
  const std::string fen = game->fen.empty() ? std::string(initial_fen) : game->fen;
  // Parsed apart from scratch: a bad FEN is rejected before the record changes, and parsed.side
  // still tells who moved first once the moves are played.
  position_t parsed;
  int fullmove = 1;
  if (!parse_position(&parsed, fen.c_str(), &fullmove)) {
    ++book->skipped;
    *game = game_t{};
    return;
  }
  read_fen(scratch, fen.c_str());
  int plies = 0;
  for (const std::string& san : game->moves) {
    const move_t move = san_move_named(scratch->pos, san.c_str());
    // The position reached so far is still stored, and the game does not count as skipped.
    if (move == 0) break;
    make_move_rev(scratch, move);
    ++plies;
  }
  char text[FEN_BYTES];
  // The number rises after each black move: White to move at 1 and three plies give 1 + 3 / 2 = 2;
  // Black at 10 and one ply give 10 + (1 + 1) / 2 = 11.
  write_fen(scratch->pos, fullmove + (plies + (parsed.side == BLACK ? 1 : 0)) / 2, text);
  book->positions.push_back({text});
  *game = game_t{};
}

}  // namespace

void read_pgn_book(const std::string& text, search_data_t* scratch, opening_book_t* book) {
  game_t game;
  bool in_moves = false;  // a tag after moves starts the next game
  pgn_events_t on;
  on.tag = [&](const std::string& name, const std::string& value) {
    if (in_moves) _finish_game(&game, scratch, book);
    in_moves = false;
    game.started = true;
    if (name == "FEN") game.fen = value;
  };
  on.token = [&](const std::string& token) {
    game.started = true;
    in_moves = true;
    if (is_pgn_result(token)) {
      _finish_game(&game, scratch, book);
      in_moves = false;
      return;
    }
    const std::string move = pgn_move_of(token);
    if (!move.empty()) game.moves.push_back(move);
  };
  scan_pgn(text, on);
  // Stores a last game that lacks a result token.
  _finish_game(&game, scratch, book);
}

void read_epd_book(const std::string& text, opening_book_t* book) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Splitting at white space also drops the carriage return that a binary read leaves.
    const std::vector<std::string> w = _words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w.size() < 2) {
      ++book->skipped;
      continue;
    }
    std::string fen = w[0] + " " + w[1] + " " + (w.size() > 2 ? w[2] : "-") + " " +
                      (w.size() > 3 ? w[3] : "-");
    // A FEN line carries its counters; an EPD line has operations there instead.
    if (w.size() >= 6 && _is_number(w[4]) && _is_number(w[5]))
      fen += " " + w[4] + " " + w[5];
    else
      fen += " 0 1";
    position_t parsed;
    if (!parse_position(&parsed, fen.c_str())) {
      ++book->skipped;
      continue;
    }
    book->positions.push_back({fen});
  }
}

bool read_opening_book(const std::string& path, search_data_t* scratch, opening_book_t* book) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  // An empty file sets the fail bit of content, not of file, so it counts as read and yields no
  // positions.
  content << file.rdbuf();
  if (file.bad()) return false;
  std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".pgn")
    read_pgn_book(content.str(), scratch, book);
  else
    read_epd_book(content.str(), book);
  return true;
}

}  // namespace orvane
