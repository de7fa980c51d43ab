/*
 * Turns finished games into a score from the first engine's side. add_game maps each colour-based
 * result to that engine's win, loss or draw and counts the ending; print_summary then derives the
 * game total, score and Elo from those counters.
 */
#include "tools/match/tally.h"

#include <cmath>
#include <cstdio>

#include "tools/match/sprt.h"

namespace orvane::match {

double first_engine_score(result_t result, bool swapped) {
  if (result == result_t::draw) return 0.5;
  // Comparing with swapped flips the colours: a white win with swapped true gives true != true, so
  // the first engine, playing black, scores 0.
  return (result == result_t::white_wins) != swapped ? 1.0 : 0.0;
}

void add_game(tally_t* t, const game_record_t& game, bool swapped) {
  const result_t r = game.verdict.result;
  if (r == result_t::draw) {
    ++t->draws;
  } else if ((r == result_t::white_wins) != swapped) {
    ++t->wins;
  } else {
    ++t->losses;
  }
  ++t->reasons[reason_name(game.verdict.reason)];
  if (game.loser >= 0) {
    // The index is the engine, not the colour: white at fault with swapped true lands on 1.
    const int engine = (game.loser == WHITE) == !swapped ? 0 : 1;
    ++t->faults[engine][game.verdict.reason];
  }
}

void print_summary(const tally_t& t, const std::string names[2]) {
  const int n = t.wins + t.losses + t.draws;
  const double score = n > 0 ? (t.wins + 0.5 * t.draws) / n : 0.0;
  std::printf("Score of %s vs %s: %d - %d - %d [%.3f] %d\n", names[0].c_str(), names[1].c_str(),
              t.wins, t.losses, t.draws, score, n);
  if (const auto e = game_elo(t.wins, t.losses, t.draws)) {
    const double diff = std::fabs(e->elo) < 0.05 ? 0.0 : e->elo;  // no "-0.0"
    std::printf("Elo difference: %+.1f +/- %.1f [%+.1f, %+.1f] (95%%)\n", diff,
                (e->high - e->low) / 2, e->low, e->high);
  }
  std::string ends = "Ends:";
  for (const auto& [reason, count] : t.reasons)
    ends += " " + reason + " " + std::to_string(count) + ",";
  // Drops the last comma; with no reasons counted it takes the colon instead, leaving "Ends".
  ends.pop_back();
  std::printf("%s\n", ends.c_str());
  for (int e = 0; e < 2; ++e) {
    auto count = [&](end_reason r) {
      const auto it = t.faults[e].find(r);
      return it == t.faults[e].end() ? 0 : it->second;
    };
    std::printf("%s: %d lost on time, %d illegal moves, %d crashes\n", names[e].c_str(),
                count(end_reason::time_forfeit), count(end_reason::illegal_move),
                count(end_reason::crash));
  }
}

}  // namespace orvane::match
