/*
 * Turns the text of an opening book into FEN strings appended to an opening_book_t, and counts in
 * skipped the entries it cannot use. read_opening_book loads the file whole and picks the reader
 * by extension: PGN text is split into tokens and gathered game by game, anything else is taken
 * line by line. A PGN game is replayed on the caller's scratch record, which is left at the last
 * position reached, and gives the position after its moves. An EPD or FEN line needs no replay and
 * leaves scratch untouched.
 */
#include "uci/openings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/fen.h"
#include "board/make.h"
#include "board/san.h"

namespace orvane {

namespace {

std::vector<std::string> _words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Digits only: a sign or an empty word is refused.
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
  // Set by the first tag or move text, so that finishing twice, or at the end of an empty file,
  // adds nothing.
  bool started = false;
};

// Adds the game's final position to the book and empties the record, so that no FEN or move
// carries over to the next game.
void _finish_game(game_t* game, search_data_t* scratch, opening_book_t* book) {
  if (!game->started) return;
  const std::string fen = game->fen.empty() ? std::string(initial_fen) : game->fen;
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
    // An unreadable or illegal move ends the replay, but the position reached before it is still
    // kept.
    if (move == 0) break;
    make_move_rev(scratch, move);
    ++plies;
  }
  char text[FEN_BYTES];
  // The move number rises after each Black move, so a Black start counts as one ply already
  // played: from Black's move 5, 3 plies give 5 + (3 + 1) / 2 = 7. The side comes from parsed
  // because scratch has moved on.
  write_fen(scratch->pos, fullmove + (plies + (parsed.side == BLACK ? 1 : 0)) / 2, text);
  book->positions.push_back({text});
  *game = game_t{};
}

bool _is_result(const std::string& token) {
  return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}

}  // namespace

void read_pgn_book(const std::string& text, search_data_t* scratch, opening_book_t* book) {
  game_t game;
  bool in_moves = false;  // a tag after moves starts the next game
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '[') {
      if (in_moves) _finish_game(&game, scratch, book);
      in_moves = false;
      game.started = true;
      const std::size_t end = text.find(']', i);
      const std::string tag = text.substr(i + 1, (end == std::string::npos ? n : end) - i - 1);
      i = end == std::string::npos ? n : end + 1;
      const std::size_t open = tag.find('"');
      const std::size_t close = tag.rfind('"');
      // With a single quote mark both searches find the same place, and the tag is passed over.
      if (tag.compare(0, 3, "FEN") == 0 && open != std::string::npos && close > open)
        game.fen = tag.substr(open + 1, close - open - 1);
    } else if (c == '{') {
      const std::size_t end = text.find('}', i);
      i = end == std::string::npos ? n : end + 1;
    } else if (c == ';' || (c == '%' && (i == 0 || text[i - 1] == '\n'))) {
      const std::size_t end = text.find('\n', i);
      i = end == std::string::npos ? n : end + 1;
    } else if (c == '(') {
      // A variation, perhaps holding others: nothing of it is played.
      int depth = 0;
      for (; i < n; ++i) {
        if (text[i] == '{') {
          const std::size_t end = text.find('}', i);
          // The loop's own increment then steps past the brace, or to n when the comment is never
          // closed. Parentheses inside a comment must not change the depth.
          i = end == std::string::npos ? n - 1 : end;
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else {
      std::size_t end = i;
      while (end < n && !std::isspace(static_cast<unsigned char>(text[end])) &&
             std::strchr("{}()[];", text[end]) == nullptr)
        ++end;
      // Without this step the token would be empty and the loop would never advance.
      if (end == i) end = i + 1;  // a stray ')', ']' or '}'
      std::string token = text.substr(i, end - i);
      i = end;
      game.started = true;
      in_moves = true;
      if (_is_result(token)) {
        _finish_game(&game, scratch, book);
        in_moves = false;
        continue;
      }
      if (token[0] == '$') continue;
      // A move number, perhaps run together with the move: "12.", "12...", "1.e4".
      std::size_t skip = 0;
      while (skip < token.size() && std::isdigit(static_cast<unsigned char>(token[skip]))) ++skip;
      // Digits go only when a dot follows, so "12.Nf3" becomes "Nf3" while castling written "0-0"
      // stays whole.
      if (skip < token.size() && token[skip] == '.') {
        while (skip < token.size() && token[skip] == '.') ++skip;
        token.erase(0, skip);
      }
      if (token.empty() || std::strchr(")]}", token[0]) != nullptr) continue;
      game.moves.push_back(token);
    }
  }
  // The last game may lack a result; after one that had it, this does nothing.
  _finish_game(&game, scratch, book);
}

void read_epd_book(const std::string& text, opening_book_t* book) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = _words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w.size() < 2) {
      ++book->skipped;
      continue;
    }
    // Missing castling and en passant fields become "-", so two fields are enough.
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

// Returns false only when the file cannot be opened or read; an empty file succeeds and adds
// nothing.
bool read_opening_book(const std::string& path, search_data_t* scratch, opening_book_t* book) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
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
