// The score of a match from the first engine's side: its wins, losses and draws, how the
// games ended, and the faults of each engine.
#pragma once

#include <map>
#include <string>

#include "tools/match/game.h"

namespace orvane::match {

// Everything counted from the first engine's point of view.
struct tally_t {
  int wins = 0;
  int losses = 0;
  int draws = 0;
  std::map<std::string, int> reasons;
  std::map<end_reason, int> faults[2];  // by engine: time forfeits, illegal moves, crashes
};

// The first engine's score of a game with that result: 1, 1/2 or 0. swapped: it had black.
double first_engine_score(result_t result, bool swapped);
// Counts the game in the tally.
void add_game(tally_t* t, const game_record_t& game, bool swapped);

// "Score of A vs B: W - L - D [score] N", the Elo line when there is one, the ends by
// reason and each engine's time forfeits, illegal moves and crashes.
void print_summary(const tally_t& t, const std::string names[2]);

}  // namespace orvane::match
