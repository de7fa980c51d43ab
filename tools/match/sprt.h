// Match statistics: Elo estimates with their 95 % intervals, from single games and from
// game pairs, and the sequential probability ratio test on game pairs.
//
// Elo is the logistic one throughout: a player d points stronger expects the score
// 1 / (1 + 10^(-d / 400)). (Some frameworks test in "normalised" Elo, scaled by the
// spread of the results; bounds given here are not of that kind.)
//
// A pair is the two games of one opening with the colours exchanged. Scoring pairs rather
// than games takes out most of what an unbalanced opening adds to the noise, and counts
// the five pair scores 0, 1/2, 1, 3/2 and 2 (the pentanomial counts).
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::match {

double elo_to_score(double elo);
// The inverse, for a score strictly between 0 and 1.
double score_to_elo(double score);

struct elo_estimate_t {
  double elo = 0;
  double low = 0;   // ends of the 95 % interval
  double high = 0;
};

// From the game results of the first engine. None when there are no games or the score
// is 0 or 1 (no finite Elo). The interval ends are clamped away from 0 and 1 in score.
std::optional<elo_estimate_t> game_elo(long long wins, long long losses, long long draws);

// counts[k]: pairs in which the first engine scored k / 2 points.
struct pentanomial_t {
  std::array<long long, 5> counts{};
  long long pairs() const;
  double mean() const;      // per game, 0..1
  double variance() const;  // of the per-game mean of one pair, over the pairs
};

std::optional<elo_estimate_t> pair_elo(const pentanomial_t& p);

struct sprt_settings_t {
  double elo0 = 0;
  double elo1 = 5;
  double alpha = 0.05;  // chance to accept elo1 when elo0 holds
  double beta = 0.05;   // chance to accept elo0 when elo1 holds
};

// "elo0=0 elo1=5 alpha=0.05 beta=0.05", any subset, any order. False with a message on
// an unknown key, a bad number, elo1 not above elo0, or alpha or beta outside (0, 0.5).
bool parse_sprt(const std::vector<std::string>& words, sprt_settings_t* settings,
                std::string* error);

struct sprt_bounds_t {
  double lower = 0;  // log(beta / (1 - alpha)): at or below, elo0 is accepted
  double upper = 0;  // log((1 - beta) / alpha): at or above, elo1 is accepted
};

sprt_bounds_t sprt_bounds(const sprt_settings_t& s);

// Log-likelihood ratio of elo1 against elo0, with the pair means taken as normally
// distributed with the observed variance: N (s1 - s0) (2 m - s0 - s1) / (2 v), where m and
// v are the mean and the variance of the pair scores (per game) and s0, s1 the expected
// scores of elo0 and elo1. Pair scores not seen yet count as SPRT_PSEUDO_PAIRS pairs each,
// so that pairs without any spread (every one lost, say) still weigh as evidence. 0
// without pairs.
constexpr double SPRT_PSEUDO_PAIRS = 1e-3;
double sprt_llr(const pentanomial_t& p, const sprt_settings_t& s);

enum class sprt_decision { none, accept_elo0, accept_elo1 };

// A bound crossed decides only once SPRT_MIN_PAIRS pairs are in: the normal approximation
// rests on the observed variance, which a handful of pairs cannot give (two pairs of the
// same score crossed a bound at once).
constexpr long long SPRT_MIN_PAIRS = 30;
sprt_decision sprt_decide(double llr, const sprt_bounds_t& bounds, long long pairs);

// Joins the two games of each pair as they finish, in any order. Games 2k and 2k + 1
// (0-based) are the pair of opening k.
class pair_tally {
 public:
  // The first engine's score in that game: 0, 0.5 or 1. True when it completed a pair.
  bool add(int game_index, double score);
  const pentanomial_t& counts() const { return counts_; }
  int waiting() const { return int(half_.size()); }  // games whose partner is still out

 private:
  std::map<int, double> half_;
  pentanomial_t counts_;
};

// Report lines, each ending in a newline:
//   "SPRT elo0=0 elo1=5 alpha=0.05 beta=0.05: LLR 1.23 [-2.94, 2.94], 412 pairs"
//   "Elo (pairs): +3.1 +/- 4.2 [-1.1, +7.3] (95%)"
//   "Pairs scoring 0, 1/2, 1, 3/2, 2: 10, 80, 230, 82, 10"
std::string sprt_line(const pentanomial_t& p, const sprt_settings_t& s);
std::string pair_lines(const pentanomial_t& p);

}  // namespace orvane::match
