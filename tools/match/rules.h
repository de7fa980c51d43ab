// The referee: the board of one game from its set-up position on, the rules that end it,
// the names of results and ends, and both move notations the match speaks (long algebraic
// towards the engines, SAN in books and PGN). Moves are generated and made by the engine's
// own board code on a scratch record; the game's history and its verdict are kept here.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/position.h"

namespace orvane {
struct search_data_t;
}

namespace orvane::match {

enum class result_t { none, white_wins, black_wins, draw };

// Every way a game can end, those the board decides and those the engines cause.
enum class end_reason {
  none,
  checkmate,
  stalemate,
  repetition,
  fifty_moves,
  insufficient_material,
  max_length,
  resign_adjudication,     // both engines agree one side is lost
  draw_adjudication,       // both engines agree the game is level
  tablebase_adjudication,
  time_forfeit,
  illegal_move,
  crash,
};

struct verdict_t {
  result_t result = result_t::none;
  end_reason reason = end_reason::none;
};

const char* result_text(result_t result);  // "1-0", "0-1", "1/2-1/2", "*"
const char* reason_name(end_reason reason);  // short key for counts, e.g. "checkmate"

// Long algebraic text (e2e4, e7e8q) without the shared buffer of the engine's formatter,
// so that games may run on several threads.
std::string uci_text(move_t move);

class game_board {
 public:
  game_board();
  ~game_board();
  game_board(const game_board& other);
  game_board& operator=(const game_board& other);

  // FEN with four to six fields; false, leaving the board as it was, when the text does
  // not describe a position that can be played on.
  bool set_fen(const std::string& fen);
  void set_startpos();

  const position_t& position() const { return current_; }
  int side() const { return current_.side; }
  bool in_check() const { return current_.in_check != 0; }
  int plies() const { return int(history_.size()) - 1; }  // moves made since the set-up
  int halfmove_clock() const { return history_.back().halfmove_clock; }
  int fullmove_number() const { return first_fullmove_ + (plies() + first_side_) / 2; }
  int first_fullmove() const { return first_fullmove_; }

  std::vector<move_t> legal_moves() const;

  // The legal move the text names, or 0. The long form needs exact squares and a
  // promotion letter exactly when the move promotes.
  move_t parse_uci(std::string_view text) const;
  // SAN as written in PGN: piece letter, disambiguation, "x", "=Q", castling with O or 0,
  // trailing check and annotation marks. 0 when no legal move or more than one fits.
  move_t parse_san(std::string_view text) const;
  std::string san(move_t move) const;  // the move must be legal

  void play(move_t move);  // the move must be legal

  // How the game stands after the last move; max_plies 0 means no length limit.
  verdict_t judge(int max_plies) const;
  bool insufficient_material() const;
  int repetitions() const;  // occurrences of the current position, itself included

 private:
  // What makes two positions the same for the repetition rule. The en-passant square
  // counts only when a pawn can really capture there, since the rule compares the moves
  // available, not the record of the last double push.
  struct signature_t {
    std::array<u8, 64> board;
    u8 side;
    u8 c_flag;
    u8 ep_square;
    int halfmove_clock;
    bool same_position(const signature_t& o) const {
      return board == o.board && side == o.side && c_flag == o.c_flag &&
             ep_square == o.ep_square;
    }
  };

  explicit game_board(std::nullptr_t);  // no position yet

  position_t after(move_t move) const;
  signature_t signature_of(const position_t& pos, int halfmove_clock) const;
  void reset_history(int halfmove_clock, int fullmove);

  std::unique_ptr<search_data_t> record_;  // scratch space for make_move, heap: it is big
  position_t current_;
  std::vector<signature_t> history_;  // one per position since the set-up, current last
  int first_fullmove_ = 1;
  int first_side_ = WHITE;
};

// Legal moves of a position in the engine's own record; the scores of the generator are
// stripped so moves compare equal to parsed ones.
std::vector<move_t> legal_moves_of(const position_t& pos);

}  // namespace orvane::match
