/*
 * Referees one game: it turns move text into legal moves and back, keeps the position, and tells
 * when the game is over. current_ is the position now and history_ holds a signature of every
 * position since set-up, the last one being that of current_, so the two must change together.
 * record_ is scratch space that after() overwrites although it is const, so two threads must not
 * use one board at once. The parsers answer 0 when no legal move fits. san() reads the position
 * before the move, so call it before play().
 */
#include "tools/match/rules.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/make.h"
#include "movegen/gen.h"
#include "search/records.h"

namespace orvane::match {

namespace {

constexpr char piece_letters[] = "PNBRQK";
constexpr char promotion_letters[] = " nbrq";

// Squares run from a8 = 0 along each rank to h1 = 63: "e4" gives 4 + 8 * 4 = 36.
int square_from_text(char file, char rank) {
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return NO_SQUARE;
  return (file - 'a') + 8 * ('8' - rank);
}

// Capitals only, so the b of "bxc4" is read as a file and not as a bishop.
int type_of_letter(char c) {
  for (int t = 0; t < 6; ++t)
    if (piece_letters[t] == c) return t;
  return -1;
}

// Castling in either form: the king's two-square move or the king taking its own rook.
bool is_castling(const position_t& pos, move_t move) {
  castling_squares_t squares;
  return castling_squares(&pos, move, &squares);
}

// The rook's side decides, not the way the king travels: with the king on b1 and the rook on a1,
// queen-side castling takes the king to the right, to c1.
bool is_king_side_castling(const position_t& pos, move_t move) {
  castling_squares_t squares;
  return castling_squares(&pos, move, &squares) && squares.rook_from > squares.king_from;
}

bool is_capture(const position_t& pos, move_t move) {
  const int from = move_from(move);
  const int to = move_to(move);
  // In the king-takes-rook form of castling the target holds a piece of the mover's own colour,
  // which is no capture.
  if (pos.board[to] != EMPTY) return colour_of(pos.board[to]) != pos.side;
  // A pawn's diagonal step onto an empty square can only be en passant.
  return type_of(pos.board[from]) == PAWN && file_of(from) != file_of(to);
}

}  // namespace

const char* result_text(result_t result) {
  switch (result) {
    case result_t::white_wins: return "1-0";
    case result_t::black_wins: return "0-1";
    case result_t::draw: return "1/2-1/2";
    case result_t::none: break;
  }
  return "*";
}

const char* reason_name(end_reason reason) {
  switch (reason) {
    case end_reason::checkmate: return "checkmate";
    case end_reason::stalemate: return "stalemate";
    case end_reason::repetition: return "repetition";
    case end_reason::fifty_moves: return "fifty moves";
    case end_reason::insufficient_material: return "insufficient material";
    case end_reason::max_length: return "maximum length";
    case end_reason::resign_adjudication: return "resign adjudication";
    case end_reason::draw_adjudication: return "draw adjudication";
    case end_reason::tablebase_adjudication: return "tablebases";
    case end_reason::time_forfeit: return "time forfeit";
    case end_reason::illegal_move: return "illegal move";
    case end_reason::crash: return "crash";
    case end_reason::none: break;
  }
  return "none";
}

std::string uci_text(move_t move) {
  if (is_no_move(move)) return "(none)";
  const int from = move_from(move);
  const int to = move_to(move);
  std::string text;
  text += char('a' + file_of(from));
  text += char('8' - row_of(from));
  text += char('a' + file_of(to));
  text += char('8' - row_of(to));
  if (move_promotion(move) != 0) text += promotion_letters[move_promotion(move)];
  return text;
}

std::vector<move_t> legal_moves_of(const position_t& pos) {
  move_t moves[MAX_MOVES];
  const int count = legal_moves(&pos, moves);
  return std::vector<move_t>(moves, moves + count);
}

game_board::game_board() : record_(std::make_unique<search_data_t>()) { set_startpos(); }

// Leaves the board without a position and history_ empty, so set_fen must come next. set_startpos
// needs this: the default constructor would call set_startpos again while its static is still
// being initialised.
game_board::game_board(std::nullptr_t) : record_(std::make_unique<search_data_t>()) {}

game_board::~game_board() = default;

// The scratch record holds nothing between calls, so a copy only needs one of its own.
game_board::game_board(const game_board& other)
    : record_(std::make_unique<search_data_t>()),
      current_(other.current_),
      history_(other.history_),
      first_fullmove_(other.first_fullmove_),
      first_side_(other.first_side_) {}

game_board& game_board::operator=(const game_board& other) {
  current_ = other.current_;
  history_ = other.history_;
  first_fullmove_ = other.first_fullmove_;
  first_side_ = other.first_side_;
  return *this;
}

bool game_board::set_fen(const std::string& fen) {
  record_->pos = &record_->pos_list[0];
  int fullmove = 1;
  // A FEN that can't be read leaves current_ and history_ as they were; only the scratch record
  // has changed.
  if (!read_fen(record_.get(), fen.c_str(), &fullmove)) return false;
  current_ = record_->pos_list[0];
  reset_history(current_.fifty_cnt, fullmove);
  return true;
}

// Every FEN set-up clears the whole scratch record, which costs far more than the parse;
// books of thousands of games from the start position would mostly pay for that.
void game_board::set_startpos() {
  // Under the Chess960 setting the start position is one of Chess960, read anew.
  if (chess960_mode()) {
    set_fen(initial_fen);
    return;
  }
  static const position_t start = [] {
    game_board board(nullptr);
    board.set_fen(initial_fen);
    return board.current_;
  }();
  current_ = start;
  reset_history(0, 1);
}

void game_board::reset_history(int halfmove_clock, int fullmove) {
  history_.clear();
  history_.push_back(signature_of(current_, halfmove_clock));
  first_fullmove_ = fullmove;
  first_side_ = current_.side;
}

game_board::signature_t game_board::signature_of(const position_t& pos, int halfmove_clock) const {
  signature_t s;
  std::copy(std::begin(pos.board), std::end(pos.board), s.board.begin());
  s.side = pos.side;
  s.c_flag = pos.c_flag;
  s.ep_square = NO_SQUARE;
  s.halfmove_clock = halfmove_clock;
  // An en passant square counts only when a pawn can legally capture there; otherwise the position
  // would look different from the same one met again without the square. After e2e4 with no black
  // pawn on d4 or f4 the signature keeps NO_SQUARE.
  if (pos.ep_square != NO_SQUARE) {
    for (move_t m : legal_moves_of(pos)) {
      if (move_to(m) == pos.ep_square && type_of(pos.board[move_from(m)]) == PAWN) {
        s.ep_square = pos.ep_square;
        break;
      }
    }
  }
  return s;
}

// The scratch record's stack is used two slots deep and its key history never grows, so
// no game is too long for the record's fixed sizes.
position_t game_board::after(move_t move) const {
  // The move is not tested for legality here, so that is up to the caller. Working on a copy
  // leaves current_ unchanged.
  search_data_t* sd = record_.get();
  sd->pos = &sd->pos_list[0];
  sd->pos_list[0] = current_;
  sd->key_history_top = 0;
  sd->key = sd->key_history[0];
  make_move(sd, move);
  return *sd->pos;
}

std::vector<move_t> game_board::legal_moves() const { return legal_moves_of(current_); }

move_t game_board::parse_uci(std::string_view text) const {
  if (text.size() != 4 && text.size() != 5) return 0;
  const int from = square_from_text(text[0], text[1]);
  const int to = square_from_text(text[2], text[3]);
  if (from == NO_SQUARE || to == NO_SQUARE) return 0;
  int promotion = 0;
  if (text.size() == 5) {
    const char* p = std::char_traits<char>::find(promotion_letters + 1, 4, text[4]);
    if (p == nullptr) return 0;
    promotion = int(p - promotion_letters);
  }
  const move_t wanted = make_move_code(from, to, promotion);
  // Castling may also come in the other form than the position's own.
  const move_t castling = promotion ? 0 : castling_move_named(&current_, from, to);
  // The move from the list is returned, not the code built from the text, so castling named in the
  // other form comes back as the position writes it.
  for (move_t m : legal_moves())
    if (same_move(m, wanted) || (castling && same_move(m, castling))) return m;
  return 0;
}

move_t game_board::parse_san(std::string_view text) const {
  // Marks that carry no information about the move itself.
  while (!text.empty() && std::string_view("+#!?").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  if (text.empty()) return 0;

  const std::vector<move_t> legal = legal_moves();
  const position_t& pos = current_;

  if (text == "O-O" || text == "0-0" || text == "O-O-O" || text == "0-0-0") {
    const bool queen_side = text.size() == 5;
    for (move_t m : legal) {
      if (is_castling(pos, m) && is_king_side_castling(pos, m) != queen_side) return m;
    }
    return 0;
  }

  // "exd8=Q" becomes "ed8Q" and "e2-e4" becomes "e2e4". The steps below then work from the end:
  // promotion piece, target square, and last what is left in front.
  std::string s;
  for (char c : text)
    if (c != 'x' && c != ':' && c != '-' && c != '=') s += c;

  int promotion = 0;
  if (s.size() >= 3 && std::string_view("NBRQ").find(s.back()) != std::string_view::npos &&
      s[s.size() - 2] >= '1' && s[s.size() - 2] <= '8') {
    promotion = type_of_letter(s.back());
    s.pop_back();
  }
  if (s.size() < 2) return 0;
  const int to = square_from_text(s[s.size() - 2], s[s.size() - 1]);
  if (to == NO_SQUARE) return 0;
  s.resize(s.size() - 2);

  int type = PAWN;
  if (!s.empty() && type_of_letter(s[0]) >= PAWN) {
    type = type_of_letter(s[0]);
    s.erase(0, 1);
  }
  // What remains may name a file, a rank or both, each once: "Nbd2" leaves "b", while a second
  // file or any other character refuses the move.
  int from_file = -1;
  int from_rank_row = -1;
  for (char c : s) {
    if (c >= 'a' && c <= 'h' && from_file < 0)
      from_file = c - 'a';
    else if (c >= '1' && c <= '8' && from_rank_row < 0)
      from_rank_row = '8' - c;
    else
      return 0;
  }
  if (promotion != 0 && type != PAWN) return 0;

  move_t found = 0;
  // Only legal moves are compared, so a pinned piece makes nothing ambiguous. A promotion without
  // its piece fits none: "e8" asks for 0, but the promoting moves carry 1 to 4.
  for (move_t m : legal) {
    const int from = move_from(m);
    if (move_to(m) != to || type_of(pos.board[from]) != type) continue;
    if (move_promotion(m) != promotion) continue;
    if (from_file >= 0 && file_of(from) != from_file) continue;
    if (from_rank_row >= 0 && row_of(from) != from_rank_row) continue;
    if (found != 0) return 0;  // ambiguous
    found = m;
  }
  return found;
}

std::string game_board::san(move_t move) const {
  const position_t& pos = current_;
  const int from = move_from(move);
  const int to = move_to(move);
  const int type = type_of(pos.board[from]);
  std::string text;

  if (is_castling(pos, move)) {
    text = is_king_side_castling(pos, move) ? "O-O" : "O-O-O";
  } else if (type == PAWN) {
    if (is_capture(pos, move)) {
      text += char('a' + file_of(from));
      text += 'x';
    }
    text += uci_text(move).substr(2, 2);
    if (move_promotion(move) != 0) {
      text += '=';
      text += piece_letters[move_promotion(move)];
    }
  } else {
    text += piece_letters[type];
    // Name the file when it tells the movers apart, else the rank, else both.
    bool rivals = false;
    bool same_file = false;
    bool same_rank = false;
    // The flags gather over all rivals. Knights on b1 and f3 give "Nbd2"; rooks on a1 and a5 give
    // "R1a3"; with queens on e4, h4 and h1 the one on h4 needs both, "Qh4e1".
    for (move_t m : legal_moves()) {
      const int other = move_from(m);
      if (other == from || move_to(m) != to || type_of(pos.board[other]) != type) continue;
      rivals = true;
      if (file_of(other) == file_of(from)) same_file = true;
      if (row_of(other) == row_of(from)) same_rank = true;
    }
    const std::string square = uci_text(move).substr(0, 2);
    if (rivals) {
      if (!same_file)
        text += square[0];
      else if (!same_rank)
        text += square[1];
      else
        text += square;
    }
    if (is_capture(pos, move)) text += 'x';
    text += uci_text(move).substr(2, 2);
  }

  // The mark depends on the opponent's position after the move: in check without a reply is mate,
  // and stalemate gets no mark.
  const position_t next = after(move);
  if (next.in_check) text += legal_moves_of(next).empty() ? '#' : '+';
  return text;
}

void game_board::play(move_t move) {
  // The reset and the new clock are worked out before current_ changes, because is_capture looks
  // at the board before the move. The signature is taken afterwards, from the new position.
  const bool resets_clock = type_of(current_.board[move_from(move)]) == PAWN ||
                            is_capture(current_, move);
  const int clock = resets_clock ? 0 : halfmove_clock() + 1;
  current_ = after(move);
  history_.push_back(signature_of(current_, clock));
}

int game_board::repetitions() const {
  const signature_t& now = history_.back();
  int count = 0;
  // Nothing before the last capture or pawn move can come back; positions with the other
  // side to move never match, so step by two.
  const int oldest = std::max(0, int(history_.size()) - 1 - now.halfmove_clock);
  // The present position counts itself, so a first occurrence gives 1. With 11 entries and a clock
  // of 4, oldest is 10 - 4 = 6 and entries 10, 8 and 6 are compared. A clock carried over from a
  // FEN can reach back past the first entry, hence the limit at 0.
  for (int i = int(history_.size()) - 1; i >= oldest; i -= 2)
    if (history_[std::size_t(i)].same_position(now)) ++count;
  return count;
}

bool game_board::insufficient_material() const { return dead_position(&current_); }

verdict_t game_board::judge(int max_plies) const {
  // Mate comes before the draws, so a mating move wins even when it also fills the fifty-move
  // count. The length limit comes last, so that a draw by the rules is reported under its own
  // reason.
  if (legal_moves().empty()) {
    if (!in_check()) return {result_t::draw, end_reason::stalemate};
    return {side() == WHITE ? result_t::black_wins : result_t::white_wins, end_reason::checkmate};
  }
  if (insufficient_material()) return {result_t::draw, end_reason::insufficient_material};
  if (halfmove_clock() >= FIFTY_MOVE_PLIES) return {result_t::draw, end_reason::fifty_moves};
  if (repetitions() >= REPETITIONS_FOR_DRAW) return {result_t::draw, end_reason::repetition};
  if (max_plies > 0 && plies() >= max_plies) return {result_t::draw, end_reason::max_length};
  return {};
}

}  // namespace orvane::match
