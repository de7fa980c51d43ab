/*
 * Turns win, draw and pair counts into Elo estimates and into a sequential test decision.
 * pair_tally joins single games into pentanomial counts; from these sprt_llr computes the ratio
 * that sprt_decide compares with the limits of sprt_bounds, while pair_elo and game_elo share one
 * interval calculation. The arithmetic is done in score, 0 to 1 per game, and converted to Elo at
 * the end. Nothing here locks, so a tally shared by threads needs the caller's mutex.
 */
#include "tools/match/sprt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvane::match {

namespace {

constexpr double Z_95 = 1.959964;  // two-sided 95 % quantile of the normal distribution
// Interval ends in score are kept this far inside (0, 1), where Elo is finite.
constexpr double SCORE_EDGE = 1e-6;

double clamp_score(double s) { return std::clamp(s, SCORE_EDGE, 1 - SCORE_EDGE); }

// The variance is that of one sample, so the standard error is sqrt(variance / samples). Both ends
// are converted separately, which makes the interval lopsided in Elo unless the mean is 0.5.
std::optional<elo_estimate_t> estimate(double mean, double variance, double samples) {
  if (samples <= 0 || mean <= 0 || mean >= 1) return std::nullopt;
  const double margin = Z_95 * std::sqrt(variance / samples);
  return elo_estimate_t{score_to_elo(mean), score_to_elo(clamp_score(mean - margin)),
                        score_to_elo(clamp_score(mean + margin))};
}

bool parse_double(const std::string& text, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be used up, so "5x" fails, and "inf" and "nan" are refused too.
  if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// "+3.1", never "-0.0".
std::string signed_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f", std::fabs(v) < 0.05 ? 0.0 : v);
  return text;
}

}  // namespace

// 0 Elo gives 0.5 and +100 about 0.64.
double elo_to_score(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

// 0.75 gives about +191; at 0 or 1 the result would be infinite, hence the checks and clamping in
// estimate.
double score_to_elo(double score) { return -400.0 * std::log10(1.0 / score - 1.0); }

std::optional<elo_estimate_t> game_elo(long long wins, long long losses, long long draws) {
  const double n = double(wins + losses + draws);
  if (n <= 0) return std::nullopt;
  const double s = (wins + 0.5 * draws) / n;
  // Mean squared distance of the results 1, 0 and 0.5 from s. With 25 wins, 25 losses and 50
  // draws, s is 0.5 and the variance 0.125, giving a margin of about 0.069 in score, or 48 Elo
  // either way.
  const double variance =
      (wins * (1 - s) * (1 - s) + losses * s * s + draws * (0.5 - s) * (0.5 - s)) / n;
  return estimate(s, variance, n);
}

long long pentanomial_t::pairs() const {
  long long n = 0;
  for (long long c : counts) n += c;
  return n;
}

double pentanomial_t::mean() const {
  const long long n = pairs();
  if (n == 0) return 0;
  double sum = 0;
  // Bucket k holds k half points out of 4, so k / 4 is the score per game.
  for (int k = 0; k < 5; ++k) sum += double(counts[std::size_t(k)]) * k / 4.0;
  return sum / double(n);
}

double pentanomial_t::variance() const {
  const long long n = pairs();
  if (n == 0) return 0;
  const double m = mean();
  double sum = 0;
  for (int k = 0; k < 5; ++k) {
    const double d = k / 4.0 - m;
    sum += double(counts[std::size_t(k)]) * d * d;
  }
  return sum / double(n);
}

std::optional<elo_estimate_t> pair_elo(const pentanomial_t& p) {
  // The sample count is pairs, not games, because the variance is that of pair means. Without
  // pairs the result is none.
  return estimate(p.mean(), p.variance(), double(p.pairs()));
}

bool parse_sprt(const std::vector<std::string>& words, sprt_settings_t* settings,
                std::string* error) {
  // Works on a copy, so a failure leaves the caller's settings untouched and keys not given keep
  // their values. A repeated key takes the last value.
  sprt_settings_t s = *settings;
  for (const std::string& kv : words) {
    const std::size_t eq = kv.find('=');
    const std::string key = kv.substr(0, eq);
    double* field = key == "elo0"    ? &s.elo0
                    : key == "elo1"  ? &s.elo1
                    : key == "alpha" ? &s.alpha
                    : key == "beta"  ? &s.beta
                                     : nullptr;
    if (eq == std::string::npos || field == nullptr || !parse_double(kv.substr(eq + 1), field)) {
      *error = "-sprt: cannot use \"" + kv + "\"";
      return false;
    }
  }
  // The ratio must rise with the score, which needs s1 above s0.
  if (!(s.elo1 > s.elo0)) {
    *error = "-sprt: elo1 must be above elo0";
    return false;
  }
  // Below 0.5 the lower bound is negative and the upper positive, so a ratio of 0 decides nothing.
  if (!(s.alpha > 0 && s.alpha < 0.5 && s.beta > 0 && s.beta < 0.5)) {
    *error = "-sprt: alpha and beta must lie between 0 and 0.5";
    return false;
  }
  *settings = s;
  return true;
}

sprt_bounds_t sprt_bounds(const sprt_settings_t& s) {
  // With alpha and beta at 0.05 the bounds are log(0.05 / 0.95) and log(0.95 / 0.05), about -2.94
  // and +2.94.
  return {std::log(s.beta / (1 - s.alpha)), std::log((1 - s.beta) / s.alpha)};
}

double sprt_llr(const pentanomial_t& p, const sprt_settings_t& s) {
  if (p.pairs() == 0) return 0;
  double counts[5];
  double n = 0, sum = 0;
  for (int k = 0; k < 5; ++k) {
    const long long c = p.counts[std::size_t(k)];
    counts[k] = c > 0 ? double(c) : SPRT_PSEUDO_PAIRS;
    n += counts[k];
    sum += counts[k] * k / 4.0;
  }
  const double mean = sum / n;
  double variance = 0;
  for (int k = 0; k < 5; ++k) variance += counts[k] * (k / 4.0 - mean) * (k / 4.0 - mean);
  variance /= n;
  const double s0 = elo_to_score(s.elo0);
  const double s1 = elo_to_score(s.elo1);
  // The sign depends on whether the mean lies above the midpoint of s0 and s1. Counts 10, 80, 230,
  // 82, 10 with elo0=0 and elo1=5 have mean 0.5012 against a midpoint of 0.5036, and give about
  // -0.19.
  return n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance);
}

sprt_decision sprt_decide(double llr, const sprt_bounds_t& bounds, long long pairs) {
  if (pairs < SPRT_MIN_PAIRS) return sprt_decision::none;
  if (llr >= bounds.upper) return sprt_decision::accept_elo1;
  if (llr <= bounds.lower) return sprt_decision::accept_elo0;
  return sprt_decision::none;
}

bool pair_tally::add(int game_index, double score) {
  // Flipping the lowest bit pairs 6 with 7 and 7 with 6, so either may finish first.
  const int partner = game_index ^ 1;
  const auto it = half_.find(partner);
  if (it == half_.end()) {
    half_[game_index] = score;
    return false;
  }
  // Scores 0.5 and 1 make 3 half points and go to bucket 3. The clamp keeps the index inside the
  // array.
  const int points = int(std::lround(2 * (score + it->second)));  // half points, 0..4
  // Removing the partner leaves only unmatched games in half_, which waiting counts.
  half_.erase(it);
  ++counts_.counts[std::size_t(std::clamp(points, 0, 4))];
  return true;
}

std::string sprt_line(const pentanomial_t& p, const sprt_settings_t& s) {
  const sprt_bounds_t b = sprt_bounds(s);
  char text[200];
  std::snprintf(text, sizeof text,
                "SPRT elo0=%g elo1=%g alpha=%g beta=%g: LLR %.2f [%.2f, %.2f], %lld pairs\n",
                s.elo0, s.elo1, s.alpha, s.beta, sprt_llr(p, s), b.lower, b.upper, p.pairs());
  return text;
}

std::string pair_lines(const pentanomial_t& p) {
  std::string text;
  if (const auto e = pair_elo(p)) {
    // Half the width stands for the margin, as the two ends may lie at different distances from
    // the estimate. The Elo line is left out when there is no finite estimate.
    const double half = (e->high - e->low) / 2;
    text += "Elo (pairs): " + signed_text(e->elo) + " +/- ";
    char margin[32];
    std::snprintf(margin, sizeof margin, "%.1f", half);
    text += std::string(margin) + " [" + signed_text(e->low) + ", " + signed_text(e->high) +
            "] (95%)\n";
  }
  text += "Pairs scoring 0, 1/2, 1, 3/2, 2:";
  for (std::size_t k = 0; k < 5; ++k)
    text += (k == 0 ? " " : ", ") + std::to_string(p.counts[k]);
  return text + "\n";
}

}  // namespace orvane::match
