#include "tools/match/random_opening.h"

#include <algorithm>
#include <memory>

#include "board/make.h"
#include "board/position.h"
#include "board/random.h"
#include "movegen/gen.h"
#include "openings/random_plies.h"
#include "search/records.h"

namespace orvane::match {

namespace {

constexpr int ATTEMPTS = 64;
// A random line that leaves the side to move a capture winning more than this is a
// blunder, not an opening: the game would be decided before it starts.
constexpr int HANGING_MARGIN = 100;

// The most the side to move wins by one capture, by static exchange.
int best_capture_gain(const position_t* current) {
  position_t pos = *current;
  move_t moves[MAX_MOVES];
  const int count = legal_moves(&pos, moves);
  int best = 0;
  for (int i = 0; i < count; ++i) {
    const int target = pos.board[move_to(moves[i])];
    if (target == EMPTY || colour_of(target) == pos.side) continue;
    best = std::max(best, SEE(&pos, moves[i], 0));
  }
  return best;
}

// The record after the opening's own moves, which the book reader has checked.
bool set_up(const opening_t& opening, search_data_t* sd) {
  if (!read_fen(sd, opening.fen.empty() ? initial_fen : opening.fen.c_str())) return false;
  for (move_t m : opening.moves) make_move_rev(sd, m);
  return true;
}

}  // namespace

opening_t extend_randomly(const opening_t& opening, int plies, u64 seed) {
  if (plies <= 0) return opening;
  // About 2.5 MB: from the heap, once for all the tries.
  const auto sd = std::make_unique<search_data_t>();
  random_t random{seed};
  std::vector<move_t> drawn(std::size_t(plies), 0);
  opening_t best = opening;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    if (!set_up(opening, sd.get())) return opening;
    const int played = play_random_plies(sd.get(), plies, &random, drawn.data());
    opening_t line = opening;
    line.moves.insert(line.moves.end(), drawn.begin(), drawn.begin() + played);
    if (played == plies) {
      if (best_capture_gain(sd->pos) <= HANGING_MARGIN) return line;
      continue;
    }
    if (line.moves.size() > best.moves.size()) best = line;
  }
  return best;
}

}  // namespace orvane::match
