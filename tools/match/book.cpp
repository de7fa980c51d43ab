/*
 * Turns opening-book text into positions with moves to play from them, and decides how much of a
 * book is used and in what order. load_book reads the whole file and picks a parser by extension.
 * For PGN, scan_pgn walks the text once and fires callbacks, and pgn_reader gathers them into one
 * game at a time, replaying its moves on a board. EPD lines are tested by setting them up on a
 * board. Unusable entries become warnings, so a load fails only when the file does not open or no
 * opening is left.
 */
#include "tools/match/book.h"

#include <cctype>
#include <fstream>
#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>

#include "tools/match/rules.h"

namespace orvane::match {

namespace {

bool is_result_token(const std::string& t) {
  return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*";
}

// "12." or "12..." before a move, possibly glued to it ("1.e4"); returns the rest.
std::string strip_move_number(const std::string& token) {
  std::size_t i = 0;
  while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) ++i;
  // A word without leading digits, or whose digits are not followed by a dot, comes back
  // unchanged, so a result or "0-0" survives. "12..." gives an empty string, which token() passes
  // over.
  if (i == 0 || i == token.size() || token[i] != '.') return token;
  while (i < token.size() && token[i] == '.') ++i;
  return token.substr(i);
}

// Collects one game at a time while the text is scanned.
class pgn_reader {
 public:
  explicit pgn_reader(book_t* book) : book_(book) {}

  void tag(const std::string& name, const std::string& value) {
    // Tags after moves belong to the next game, so a game that had no result is stored before its
    // state is overwritten.
    if (in_moves_) finish();
    tagged_ = true;
    if (name == "FEN") fen_ = value;
  }

  void token(const std::string& raw) {
    if (is_result_token(raw)) {
      finish();
      return;
    }
    const std::string san = strip_move_number(raw);
    if (san.empty()) return;
    // The board is set up only at the first move, once the tags, and with them any FEN, have been
    // read. After a bad move or FEN, broken_ drops the remaining moves until finish() clears it.
    start_moves();
    if (broken_) return;
    const move_t move = board_.parse_san(san);
    if (move == 0) {
      broken_ = true;
      warn("move \"" + san + "\" is not legal there; the opening stops before it");
      return;
    }
    board_.play(move);
    opening_.moves.push_back(move);
  }

  // A game's moves end at its result, at the next game's tags, or at the end of the text.
  void finish() {
    // A game with a FEN tag and no moves is still an opening. Its FEN has not been tried yet, so
    // start_moves() does that here.
    if (!in_moves_ && !fen_.empty()) start_moves();
    // A bad FEN takes neither branch, because start_moves() has already warned about it.
    if (in_moves_ && !bad_fen_ && (!opening_.moves.empty() || !opening_.fen.empty()))
      book_->openings.push_back(opening_);
    else if ((in_moves_ || tagged_) && !bad_fen_)
      warn("no moves; skipped");
    in_moves_ = false;
    tagged_ = false;
    broken_ = false;
    bad_fen_ = false;
    fen_.clear();
    opening_ = {};
    // Skipped games count too, so the number in a warning follows the game's place in the text.
    ++game_;
  }

  bool pending() const { return in_moves_ || tagged_; }

 private:
  void start_moves() {
    if (in_moves_) return;
    in_moves_ = true;
    opening_.fen = fen_;
    if (fen_.empty()) {
      board_.set_startpos();
    } else if (!board_.set_fen(fen_)) {
      bad_fen_ = broken_ = true;
      warn("FEN \"" + fen_ + "\" is not a playable position; skipped");
    }
  }

  void warn(const std::string& what) {
    book_->warnings.push_back("game " + std::to_string(game_ + 1) + ": " + what);
  }

  book_t* book_;
  game_board board_;
  opening_t opening_;
  std::string fen_;
  bool in_moves_ = false;
  bool tagged_ = false;
  bool broken_ = false;
  bool bad_fen_ = false;
  int game_ = 0;
};

}  // namespace

book_t parse_pgn_book(const std::string& text) {
  book_t book;
  pgn_reader reader(&book);
  scan_pgn(text, {[&](const std::string& name, const std::string& value) { reader.tag(name, value); },
                  [&](const std::string& token) { reader.token(token); }, nullptr});
  // The last game may lack a result token; without this call it would be lost.
  if (reader.pending()) reader.finish();
  return book;
}

void scan_pgn(const std::string& text, const pgn_events_t& on) {
  const std::size_t n = text.size();
  std::size_t i = 0;

  while (i < n) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      while (j < n && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      std::string name;
      while (j < n && !std::isspace(static_cast<unsigned char>(text[j])) && text[j] != '"' &&
             text[j] != ']')
        name += text[j++];
      while (j < n && text[j] != '"' && text[j] != ']') ++j;
      std::string value;
      if (j < n && text[j] == '"') {
        for (++j; j < n && text[j] != '"'; ++j) {
          // A backslash makes the next character literal, so an escaped quote does not end the
          // value.
          if (text[j] == '\\' && j + 1 < n) ++j;
          value += text[j];
        }
        while (j < n && text[j] != ']') ++j;
      }
      if (on.tag) on.tag(name, value);
      // A tag that is never closed uses up the rest of the text.
      i = j < n ? j + 1 : n;
    } else if (c == '{') {
      const std::size_t close = text.find('}', i);
      const std::size_t end = close == std::string::npos ? n : close;
      if (on.comment) on.comment(text.substr(i + 1, end - i - 1));
      i = close == std::string::npos ? n : close + 1;
    } else if (c == ';' || (c == '%' && (i == 0 || text[i - 1] == '\n'))) {
      const std::size_t eol = text.find('\n', i);
      i = eol == std::string::npos ? n : eol + 1;
    } else if (c == '(') {
      // Variations are not part of the opening; skip them with any nesting and comments.
      int depth = 0;
      // For "(1.d4 (1.c4) d5)" depth runs 1, 2, 1, 0, and scanning resumes after the last
      // parenthesis. Comments are jumped over whole, so a parenthesis inside one does not change
      // the depth.
      for (; i < n; ++i) {
        if (text[i] == '{') {
          const std::size_t close = text.find('}', i);
          if (close == std::string::npos) {
            i = n;
            break;
          }
          i = close;
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else if (c == '$') {
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      // A stray closing bracket has to be consumed here: the token loop below stops at it without
      // advancing, and the scan would never end.
      ++i;
    } else {
      std::string token;
      while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) &&
             std::string_view("{}()[];$").find(text[i]) == std::string_view::npos)
        token += text[i++];
      if (on.token) on.token(token);
    }
  }
}

book_t parse_epd_book(const std::string& text) {
  book_t book;
  game_board board;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream fields(line);
    std::string field;
    std::string fen;
    int count = 0;
    while (count < 4 && fields >> field) {
      fen += (count > 0 ? " " : "") + field;
      ++count;
    }
    // An empty line is tested by its count; '#' is looked for in the first field, so leading
    // blanks do not matter.
    if (count == 0 || fen[0] == '#') continue;
    if (count < 4 || !board.set_fen(fen)) {
      book.warnings.push_back("line " + std::to_string(number) + ": \"" + fen +
                              "\" is not a playable position; skipped");
      continue;
    }
    book.openings.push_back({fen, {}});
  }
  return book;
}

bool load_book(const std::string& path, book_t* book, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  // The comparison is case-sensitive, and a name shorter than four characters goes to the EPD
  // parser.
  const bool pgn = path.size() >= 4 && path.compare(path.size() - 4, 4, ".pgn") == 0;
  *book = pgn ? parse_pgn_book(content.str()) : parse_epd_book(content.str());
  // *book is already replaced at this point, so its warnings can still be read after a failure.
  if (book->openings.empty()) {
    *error = "no usable openings in " + path;
    return false;
  }
  return true;
}

void limit_plies(book_t* book, int max_plies) {
  if (max_plies <= 0) return;
  for (opening_t& o : book->openings)
    if (int(o.moves.size()) > max_plies) o.moves.resize(std::size_t(max_plies));
}

std::vector<int> opening_order(int count, int start, bool shuffle, u64 seed) {
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  if (count == 0) return order;
  if (shuffle) {
    // Fisher-Yates on the raw engine output: the distributions of the standard library
    // may differ between implementations, the generator's sequence may not.
    std::mt19937_64 random(seed);
    // Position i swaps with one drawn from 0 to i, itself included; i = 0 has nothing left to swap
    // with.
    for (int i = count - 1; i > 0; --i) {
      const int j = int(random() % u64(i + 1));
      std::swap(order[std::size_t(i)], order[std::size_t(j)]);
    }
  }
  // Brings any start into 0..count-1, as rotate needs: with count 5, start 7 gives 2 and start -1
  // gives 4. The division is why an empty book returned earlier.
  const int first = ((start % count) + count) % count;
  std::rotate(order.begin(), order.begin() + first, order.end());
  return order;
}

}  // namespace orvane::match
