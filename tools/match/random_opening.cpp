#include "tools/match/random_opening.h"

#include <algorithm>

#include "board/position.h"
#include "board/random.h"
#include "tools/match/rules.h"

namespace orvane::match {

namespace {

constexpr int ATTEMPTS = 64;
// A random line that leaves the side to move a capture winning more than this is a
// blunder, not an opening: the game would be decided before it starts.
constexpr int HANGING_MARGIN = 100;

// The most the side to move wins by one capture, by static exchange.
int best_capture_gain(const game_board& board) {
  position_t pos = board.position();
  int best = 0;
  for (move_t m : board.legal_moves()) {
    if (pos.board[move_to(m)] == EMPTY || colour_of(pos.board[move_to(m)]) == pos.side) continue;
    best = std::max(best, SEE(&pos, m, 0));
  }
  return best;
}

// The board after the opening's own moves.
bool set_up(const opening_t& opening, bool chess960, game_board* board) {
  if (!opening.fen.empty()) {
    if (!board->set_fen(opening.fen)) return false;
  } else if (chess960) {
    if (!board->set_fen(initial_fen)) return false;
  } else {
    board->set_startpos();
  }
  for (move_t m : opening.moves) board->play(m);
  return true;
}

}  // namespace

opening_t extend_randomly(const opening_t& opening, int plies, u64 seed, bool chess960) {
  if (plies <= 0) return opening;
  random_t random{seed};
  opening_t best = opening;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    game_board board;
    if (!set_up(opening, chess960, &board)) return opening;
    opening_t line = opening;
    for (int i = 0; i < plies; ++i) {
      // Moves that lose the piece on its new square are left out: uniform choice among all
      // moves would hang a piece in most lines.
      position_t pos = board.position();
      std::vector<move_t> moves;
      for (move_t m : board.legal_moves())
        if (SEE(&pos, m, 1) >= 0) moves.push_back(m);
      if (moves.empty()) break;
      const move_t m = moves[random_below(&random, moves.size())];
      board.play(m);
      if (board.judge(0).result != result_t::none) break;
      line.moves.push_back(m);
    }
    if (line.moves.size() == opening.moves.size() + std::size_t(plies)) {
      if (best_capture_gain(board) <= HANGING_MARGIN) return line;
      continue;
    }
    if (line.moves.size() > best.moves.size()) best = line;
  }
  return best;
}

}  // namespace orvane::match
