/*
 * Reads opening books in PGN or EPD form into a list of openings, each a start position with the
 * moves that follow it. Entries that cannot be used become warnings and reading goes on. For PGN,
 * a scanner feeds tags and tokens to a small state machine that replays the moves on a board and
 * stores a game when its end is seen; EPD gives one position a line and no moves. Shortening the
 * openings and choosing their order are separate steps on the loaded book.
 */
#include "tools/match/book.h"

#include <fstream>
#include <algorithm>
#include <numeric>
#include <sstream>

#include "board/random.h"
#include "tools/match/rules.h"

namespace orvane::match {

namespace {

// Collects one game at a time while the text is scanned.
class pgn_reader {
 public:
  // The book is only pointed to, so it must outlive the reader.
  explicit pgn_reader(book_t* book) : book_(book) {}

  void tag(const std::string& name, const std::string& value) {
    // A tag after moves belongs to the next game, so a game without a result is closed here.
    if (in_moves_) finish();
    tagged_ = true;
    if (name == "FEN") fen_ = value;
  }

  void token(const std::string& raw) {
    if (is_pgn_result(raw)) {
      finish();
      return;
    }
    const std::string san = pgn_move_of(raw);
    if (san.empty()) return;
    // Comes before the test of broken_, since a bad FEN is discovered here and sets that flag.
    start_moves();
    if (broken_) return;
    const move_t move = board_.parse_san(san);
    if (move == 0) {
      // The rest of the game is ignored, but the moves before this one are kept and stored as a
      // shorter opening.
      broken_ = true;
      warn("move \"" + san + "\" is not legal there; the opening stops before it");
      return;
    }
    board_.play(move);
    opening_.moves.push_back(move);
  }

  // A game's moves end at its result, at the next game's tags, or at the end of the text.
  void finish() {
    // A game with a FEN but no moves has not set up its board yet; doing it now checks the
    // position, which is then an opening by itself.
    if (!in_moves_ && !fen_.empty()) start_moves();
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
    // Skipped games are counted too, so the numbers in the warnings follow the order in the text.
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
      // Setting both makes later moves pass unread and keeps finish from storing the game or
      // warning a second time.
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
  // The last game may end with the text instead of a result.
  if (reader.pending()) reader.finish();
  return book;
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
    // Only the first four fields are taken, joined by single spaces; whatever follows them on the
    // line is ignored.
    while (count < 4 && fields >> field) {
      fen += (count > 0 ? " " : "") + field;
      ++count;
    }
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
  const bool pgn = path.size() >= 4 && path.compare(path.size() - 4, 4, ".pgn") == 0;
  *book = pgn ? parse_pgn_book(content.str()) : parse_epd_book(content.str());
  if (book->openings.empty()) {
    *error = "no usable openings in " + path;
    return false;
  }
  return true;
}

void limit_plies(book_t* book, int max_plies) {
  // Zero or less means no limit.
  if (max_plies <= 0) return;
  for (opening_t& o : book->openings)
    if (int(o.moves.size()) > max_plies) o.moves.resize(std::size_t(max_plies));
}

std::vector<int> opening_order(int count, int start, bool shuffle, u64 seed) {
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Leaves before the remainder below, which would divide by zero.
  if (count == 0) return order;
  if (shuffle) {
    random_t random{seed};
    random_shuffle(order, &random);
  }
  // Brings any start into 0 to count - 1, negative ones too: with 5 openings, 7 becomes 2 and -1
  // becomes 4, giving 4, 0, 1, 2, 3 when unshuffled. The rotation follows the shuffle, so start is
  // a place in the shuffled order, not an opening's number in the book.
  const int first = ((start % count) + count) % count;
  std::rotate(order.begin(), order.begin() + first, order.end());
  return order;
}

}  // namespace orvane::match
