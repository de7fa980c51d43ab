/*
 * Fits piece-square entries to results with a linear model around the engine's own evaluation.
 * Loading turns positions into flat arrays; linking then writes a table set into the engine and
 * stores each sample's evaluation and its slope for either phase. Loss and gradient use only those
 * stored numbers and the distance of the current entries from the linked ones, so samples must be
 * linked before either is computed. The engine's tables are shared state, replaced only while no
 * worker thread runs. The fit alternates gradient steps with new links and leaves the engine on
 * the tables it returns.
 */
#include "tools/tune/tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "eval/eval.h"
#include "eval/tables.h"
#include "tools/tune/scale_search.h"

namespace orvane::tune {

namespace {

// Also the offset between the phases in a flat array of ENTRIES values: the middlegame entry e has
// its endgame partner at TABLE_ENTRIES + e.
constexpr int TABLE_ENTRIES = TYPES * 64;  // one phase
// Shares a u16 with the entry index, so type * 64 + square must stay below this bit.
constexpr u16 BLACK_PIECE = 0x8000;
constexpr double LN10 = 2.302585092994046;

// K line search: a coarse scan, then golden sections around its best point.
constexpr scale_search_t K_SEARCH{0.05, 5.0, 0.05, 1e-3, 40};

constexpr double ADAM_BETA1 = 0.9;
constexpr double ADAM_BETA2 = 0.999;
constexpr double ADAM_EPSILON = 1e-12;  // the gradients are small numbers: keep it far below

// Below this many samples a thread costs more than it saves.
constexpr std::size_t SAMPLES_PER_THREAD = 4096;

// Views the nested phase, type and square arrays as one run, in the order that theta, the gradient
// and entry_index use.
const i32* flat(const pst_set_t& set) { return &set.base[0][0][0]; }
i32* flat(pst_set_t* set) { return &set->base[0][0][0]; }

// Runs f(begin, end, thread) over [0, n) in up to threads slices.
template <class F>
void _parallel(int threads, std::size_t n, F f) {
  const std::size_t wanted = std::size_t(std::max(threads, 1));
  // The division rounds down, so fewer than 8192 samples run on the calling thread, and 10000
  // samples with 8 threads give 2 slices, [0, 5000) and [5000, 10000). The thread number passed to
  // f stays below max(threads, 1), which is why callers size their per-thread arrays that way.
  const std::size_t slices = std::max<std::size_t>(1, std::min(wanted, n / SAMPLES_PER_THREAD));
  if (slices == 1) {
    f(std::size_t{0}, n, 0);
    return;
  }
  std::vector<std::thread> pool;
  // Neighbouring slices compute the same boundary, so they neither overlap nor leave a gap. f is
  // captured by reference, which holds because the threads are joined before returning.
  for (std::size_t t = 0; t < slices; ++t)
    pool.emplace_back([&, t] { f(n * t / slices, n * (t + 1) / slices, int(t)); });
  for (auto& th : pool) th.join();
}

// eval and its trace for White, and the slope of the endgame sum after the initiative.
struct traced_eval_t {
  int white = 0;
  int phase = 0;
  int end_before = 0;  // the endgame sum before the initiative, White's view
  bool clamped = false;
};

traced_eval_t _traced_eval(const position_t& set_up) {
  // Works on a copy: the stored position keeps its old sums, and several threads can evaluate
  // without writing to shared positions.
  position_t pos = set_up;
  reevaluate_position(&pos);  // the sums of the tables in force now
  eval_trace_t trace;
  const int total = eval_traced(&pos, &trace);
  traced_eval_t t;
  // eval counts from the side to move; everything in the tuner counts from White.
  t.white = pos.side == WHITE ? total : -total;
  t.phase = trace.phase;
  int end_before = 0;
  for (int term = 0; term < TERM_COUNT; ++term)
    if (term != TERM_INITIATIVE) end_before += trace.end[term];
  t.end_before = end_before;
  // A sum of 7 met by an initiative of -7 counts as clamped. A sum that was 0 already does not, so
  // its slope stays 1.
  t.clamped = end_before != 0 && end_before + trace.end[TERM_INITIATIVE] == 0;
  return t;
}

// Stores the value and slopes at the linked tables. With PHASE_ENDGAME at 128, phase 32 gives
// mid_w 0.75 and end_w 0.25; a clamped endgame sum sets end_w to 0 but leaves mid_w alone.
void _set_weights(tune_sample_t* s, const traced_eval_t& t) {
  s->base = float(t.white);
  const double slope = t.clamped ? 0.0 : 1.0;
  if (t.phase >= PHASE_ENDGAME) {
    s->mid_w = 0;
    s->end_w = float(slope);
  } else {
    s->mid_w = float(double(PHASE_ENDGAME - t.phase) / PHASE_ENDGAME);
    s->end_w = float(slope * t.phase / PHASE_ENDGAME);
  }
}

// The linear change of eval from the linked tables, delta = theta - linked.
double _change(const tuning_data_t& data, const tune_sample_t& s, const double* delta) {
  // Both phases are summed unweighted first, since the blend weights are the same for all pieces
  // of a sample.
  double mid = 0, end = 0;
  for (u32 i = s.first; i < s.first + s.count; ++i) {
    const u16 p = data.pieces[i];
    const int e = p & ~BLACK_PIECE;
    const double sign = (p & BLACK_PIECE) ? -1.0 : 1.0;
    mid += sign * delta[e];
    end += sign * delta[TABLE_ENTRIES + e];
  }
  return s.mid_w * mid + s.end_w * end;
}

// Zero everywhere when theta equals the linked tables, so the model then returns exactly the
// stored base. Computed once per pass, before the threads start, and only read by them.
std::vector<double> _delta(const tuning_data_t& data, const double* theta) {
  std::vector<double> d(ENTRIES);
  const i32* linked = flat(data.linked);
  for (int e = 0; e < ENTRIES; ++e) d[std::size_t(e)] = theta[e] - linked[e];
  return d;
}

// Uses the stored base values alone, without theta, so trying another K costs no evaluation.
// Held-out samples are skipped, and the loss is 0 when no training sample exists.
double _train_loss_at_k(const tuning_data_t& data, double k, int threads) {
  std::vector<double> sums(std::size_t(std::max(threads, 1)), 0.0);
  std::vector<long long> counts(sums.size(), 0);
  _parallel(threads, data.samples.size(), [&](std::size_t b, std::size_t e, int t) {
    for (std::size_t i = b; i < e; ++i) {
      const tune_sample_t& s = data.samples[i];
      if (s.holdout) continue;
      const double d = s.result - expected_score(k, s.base);
      sums[std::size_t(t)] += d * d;
      ++counts[std::size_t(t)];
    }
  });
  double sum = 0;
  long long n = 0;
  for (std::size_t t = 0; t < sums.size(); ++t) sum += sums[t], n += counts[t];
  return n > 0 ? sum / double(n) : 0;
}

}  // namespace

// Appends to data, and on a bad FEN the positions read before it remain there. Weights and base
// stay 0 until link fills them.
bool load_tuning_data(const std::vector<labelled_position_t>& positions, int holdout_every,
                      tuning_data_t* data, std::string* error) {
  data->positions.reserve(positions.size());
  data->samples.reserve(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const labelled_position_t& p = positions[i];
    position_t pos;
    if (!parse_position(&pos, p.fen.c_str())) {
      *error = "position " + std::to_string(i + 1) + ": \"" + p.fen + "\" is not playable";
      return false;
    }
    tune_sample_t s;
    s.result = float(p.result);
    s.first = u32(data->pieces.size());
    // Whole blocks are held out: with holdout_every 5, block 4 (indices 1024 to 1279) is the
    // first, then block 9.
    const std::size_t block = i / HOLDOUT_BLOCK;
    s.holdout = holdout_every > 0 &&
                block % std::size_t(holdout_every) == std::size_t(holdout_every - 1);
    for (int sq = 0; sq < 64; ++sq) {
      const int code = pos.board[sq];
      if (code == EMPTY) continue;
      const int colour = colour_of(code);
      // relative_square turns the board for Black, so both colours index the same table and differ
      // only in the sign bit.
      const u16 entry = u16(type_of(code) * 64 + relative_square(sq, colour));
      data->pieces.push_back(colour == BLACK ? u16(entry | BLACK_PIECE) : entry);
    }
    s.count = u8(data->pieces.size() - s.first);
    data->samples.push_back(s);
    data->positions.push_back(pos);
  }
  return true;
}

void link(tuning_data_t* data, const pst_set_t& set, int threads) {
  // Must come before the workers start: each of them evaluates with these tables. data->linked has
  // to record the same set, or the deltas would be measured from the wrong point.
  init_pst(set.base[0], set.base[1]);
  data->linked = set;
  _parallel(threads, data->samples.size(), [&](std::size_t b, std::size_t e, int) {
    // Each worker writes only the samples of its own slice, so no lock is needed.
    for (std::size_t i = b; i < e; ++i)
      _set_weights(&data->samples[i], _traced_eval(data->positions[i]));
  });
}

int engine_eval_white(const position_t& pos) { return _traced_eval(pos).white; }

// A White and a Black piece that read the same entry cancel to 0. The entry number runs over both
// phases, and the quotient by TABLE_ENTRIES selects which weight applies.
double entry_coefficient(const tuning_data_t& data, const tune_sample_t& s, int entry) {
  const int phase = entry / TABLE_ENTRIES;
  const int e = entry % TABLE_ENTRIES;
  double n = 0;
  for (u32 i = s.first; i < s.first + s.count; ++i) {
    const u16 p = data.pieces[i];
    if ((p & ~BLACK_PIECE) == e) n += (p & BLACK_PIECE) ? -1 : 1;
  }
  return n * (phase == 0 ? s.mid_w : s.end_w);
}

// Builds the whole delta array for a single sample; passes over many samples compute it once and
// call _change directly.
double model_eval(const tuning_data_t& data, const tune_sample_t& s, const double* theta) {
  const std::vector<double> d = _delta(data, theta);
  return s.base + _change(data, s, d.data());
}

double expected_score(double k, double eval) {
  // An eval of 0 gives 0.5 for any K; with K 1, an eval of 400 gives 1 / 1.1, about 0.91.
  return 1.0 / (1.0 + std::pow(10.0, -k * eval / 400.0));
}

loss_t model_loss(const tuning_data_t& data, const double* theta, double k, int threads) {
  const std::vector<double> d = _delta(data, theta);
  const std::size_t slots = std::size_t(std::max(threads, 1));
  // Index 0 collects training samples and index 1 held-out ones, picked by the holdout flag
  // itself. A group without samples reports 0, which must not be mistaken for a perfect fit.
  std::vector<double> sums[2] = {std::vector<double>(slots), std::vector<double>(slots)};
  std::vector<long long> counts[2] = {std::vector<long long>(slots),
                                      std::vector<long long>(slots)};
  _parallel(threads, data.samples.size(), [&](std::size_t b, std::size_t e, int t) {
    for (std::size_t i = b; i < e; ++i) {
      const tune_sample_t& s = data.samples[i];
      const double r = s.result - expected_score(k, s.base + _change(data, s, d.data()));
      sums[s.holdout][std::size_t(t)] += r * r;
      ++counts[s.holdout][std::size_t(t)];
    }
  });
  double mean[2];
  for (int h = 0; h < 2; ++h) {
    double sum = 0;
    long long n = 0;
    for (std::size_t t = 0; t < slots; ++t) sum += sums[h][t], n += counts[h][t];
    mean[h] = n > 0 ? sum / double(n) : 0;
  }
  return {mean[0], mean[1]};
}

// Overwrites all ENTRIES values of grad with the mean over the training samples. The ridge penalty
// is not part of it; tune adds that per free entry.
void model_gradient(const tuning_data_t& data, const double* theta, double k, double* grad,
                    int threads) {
  const std::vector<double> d = _delta(data, theta);
  const std::size_t slots = std::size_t(std::max(threads, 1));
  // One full gradient per thread, added up after the join, because different samples touch the
  // same entries.
  std::vector<std::vector<double>> parts(slots, std::vector<double>(ENTRIES, 0.0));
  std::vector<long long> counts(slots, 0);
  const double scale = LN10 * k / 400.0;
  _parallel(threads, data.samples.size(), [&](std::size_t b, std::size_t e, int t) {
    double* g = parts[std::size_t(t)].data();
    for (std::size_t i = b; i < e; ++i) {
      const tune_sample_t& s = data.samples[i];
      if (s.holdout) continue;
      ++counts[std::size_t(t)];
      const double p = expected_score(k, s.base + _change(data, s, d.data()));
      // d (r - p)^2 / d eval = 2 (p - r) p (1 - p) ln(10) K / 400
      const double f = 2 * (p - s.result) * p * (1 - p) * scale;
      // The chain rule splits here: f is the slope of the loss by eval, the weights are the slopes
      // of eval by entry. For result 1 and p 0.6, f is -0.192 * scale, so a descent step raises
      // the entries White's pieces read.
      const double fm = f * s.mid_w;
      const double fe = f * s.end_w;
      for (u32 j = s.first; j < s.first + s.count; ++j) {
        const u16 piece = data.pieces[j];
        const int entry = piece & ~BLACK_PIECE;
        const double sign = (piece & BLACK_PIECE) ? -1.0 : 1.0;
        g[entry] += sign * fm;
        g[TABLE_ENTRIES + entry] += sign * fe;
      }
    }
  });
  long long n = 0;
  for (long long c : counts) n += c;
  for (int e = 0; e < ENTRIES; ++e) {
    double sum = 0;
    for (const auto& part : parts) sum += part[std::size_t(e)];
    grad[e] = n > 0 ? sum / double(n) : 0;
  }
}

double fit_k(const tuning_data_t& data, int threads) {
  return minimise_scale(K_SEARCH, [&](double k) { return _train_loss_at_k(data, k, threads); });
}

tune_result_t tune(tuning_data_t* data, const pst_set_t& start, double k,
                   const tune_settings_t& settings) {
  tune_result_t result;
  // Presence, K and the first loss all read the weights and base values that this link stores.
  link(data, start, settings.threads);
  result.k = k > 0 ? k : fit_k(*data, settings.threads);
  std::vector<double> theta(flat(start), flat(start) + ENTRIES);
  result.before = model_loss(*data, theta.data(), result.k, settings.threads);
  if (settings.verbose)
    std::printf("K %.4f; loss %.6f (held out %.6f) with the tables as they are\n", result.k,
                result.before.train, result.before.holdout);

  std::vector<int> free_entries;
  std::vector<double> low(ENTRIES), high(ENTRIES);
  // Weighted with the slopes at the starting tables. The set of fitted entries is chosen once here
  // and does not change at later links.
  const std::vector<double> presence = entry_presence(*data);
  for (int p = 0; p < PHASES; ++p)
    for (int t = 0; t < TYPES; ++t)
      for (int sq = 0; sq < 64; ++sq) {
        const int e = entry_index(p, t, sq);
        low[std::size_t(e)] = pst_rules[p][t].low;
        high[std::size_t(e)] = pst_rules[p][t].high;
        if (is_free(p, t, sq) && presence[std::size_t(e)] >= settings.min_count)
          free_entries.push_back(e);
      }
  result.fitted = int(free_entries.size());

  // Builds whole-number tables for the engine from the fractional theta. It begins from start, so
  // entries that are not fitted keep their starting values before the clamp to bounds.
  auto rounded = [&] {
    pst_set_t set = start;
    for (int e : free_entries) flat(&set)[e] = i32(std::lround(theta[std::size_t(e)]));
    clamp_to_bounds(&set);
    return set;
  };

  const bool has_holdout = std::any_of(data->samples.begin(), data->samples.end(),
                                       [](const tune_sample_t& s) { return s.holdout; });
  pst_set_t best = start;
  // The starting tables are the first candidate, as epoch 0: they are returned if no measured
  // epoch has a strictly lower held-out loss.
  double best_holdout = result.before.holdout;

  std::vector<double> grad(ENTRIES), m(ENTRIES, 0.0), v(ENTRIES, 0.0);
  // Running powers of the betas, for correcting averages that start at 0. In epoch 1, without a
  // penalty, mh equals the gradient and vh its square, so a nonzero gradient moves the entry by
  // about rate, whatever its size.
  double b1 = 1, b2 = 1;
  for (int epoch = 1; epoch <= settings.epochs; ++epoch) {
    model_gradient(*data, theta.data(), result.k, grad.data(), settings.threads);
    b1 *= ADAM_BETA1;
    b2 *= ADAM_BETA2;
    for (int e : free_entries) {
      const std::size_t i = std::size_t(e);
      // Derivative of the ridge term. The pull is towards start, not towards the tables of the
      // latest link.
      grad[i] += 2 * settings.l2 * (theta[i] - flat(start)[e]);
      m[i] = ADAM_BETA1 * m[i] + (1 - ADAM_BETA1) * grad[i];
      v[i] = ADAM_BETA2 * v[i] + (1 - ADAM_BETA2) * grad[i] * grad[i];
      const double mh = m[i] / (1 - b1);
      const double vh = v[i] / (1 - b2);
      // Clamping in every step keeps theta itself within bounds, so the model is not fitted at
      // values the tables could not take.
      theta[i] = std::clamp(theta[i] - settings.rate * mh / (std::sqrt(vh) + ADAM_EPSILON),
                            low[i], high[i]);
    }
    // The last epoch is left out because the chosen tables are linked after the loop anyway. A
    // relink setting below 1 means every epoch.
    const bool relink = epoch % std::max(settings.relink, 1) == 0 && epoch < settings.epochs;
    // Only the linked point is rounded. theta keeps its fractions, so steps smaller than half a
    // unit still add up across links.
    if (relink) link(data, rounded(), settings.threads);
    if (relink || (has_holdout && epoch % std::max(settings.measure, 1) == 0)) {
      // Measured after any relink, so it uses the refreshed values and slopes.
      const loss_t l = model_loss(*data, theta.data(), result.k, settings.threads);
      if (has_holdout && l.holdout < best_holdout) {
        best_holdout = l.holdout;
        best = rounded();
        result.best_epoch = epoch;
      }
      if (relink && settings.verbose) {
        std::printf("epoch %d: loss %.6f (held out %.6f; lowest %.6f at epoch %d)\n", epoch,
                    l.train, l.holdout, best_holdout, result.best_epoch);
        std::fflush(stdout);
      }
    }
  }

  result.tables = has_holdout ? best : rounded();
  if (!has_holdout) result.best_epoch = settings.epochs;
  // Makes the engine's tables the result, and makes the loss below that of the engine's own
  // evaluation, since the delta from the linked tables is 0.
  link(data, result.tables, settings.threads);
  const std::vector<double> final_theta(flat(result.tables), flat(result.tables) + ENTRIES);
  result.after = model_loss(*data, final_theta.data(), result.k, settings.threads);
  return result;
}

// Adds the weights without the colour sign, so pieces of both colours on one entry add up here
// although they cancel in entry_coefficient. Needs a link first; before it the weights are 0.
std::vector<double> entry_presence(const tuning_data_t& data) {
  std::vector<double> presence(ENTRIES, 0.0);
  for (const tune_sample_t& s : data.samples) {
    if (s.holdout) continue;
    for (u32 j = s.first; j < s.first + s.count; ++j) {
      const int e = data.pieces[j] & ~BLACK_PIECE;
      presence[std::size_t(e)] += s.mid_w;
      presence[std::size_t(TABLE_ENTRIES + e)] += s.end_w;
    }
  }
  return presence;
}

// Needs data linked, with the engine still on those tables. Runs on one thread because it rewrites
// the engine's tables for each comparison.
check_report_t check_coefficients(tuning_data_t* data, int sample_count, int delta) {
  check_report_t report;
  const pst_set_t linked = data->linked;
  const std::size_t n = data->samples.size();
  const std::size_t count = std::min(n, std::size_t(std::max(sample_count, 0)));
  for (std::size_t c = 0; c < count; ++c) {
    // With 1000 samples and a count of 4 this picks 0, 250, 500 and 750. count never exceeds n, so
    // no sample is picked twice.
    const std::size_t i = c * n / count;  // spread over the whole set
    const tune_sample_t& s = data->samples[i];
    const traced_eval_t at_link = _traced_eval(data->positions[i]);
    for (u32 j = s.first; j < s.first + s.count; ++j) {
      const int e = data->pieces[j] & ~BLACK_PIECE;
      for (int phase = 0; phase < PHASES; ++phase) {
        const int entry = phase * TABLE_ENTRIES + e;
        if (!is_free(phase, e / 64, e % 64)) continue;
        // Each trial starts from the linked tables, so just one entry differs; they are put back
        // right after the evaluation.
        pst_set_t moved = linked;
        flat(&moved)[entry] += delta;
        init_pst(moved.base[0], moved.base[1]);
        const traced_eval_t moved_eval = _traced_eval(data->positions[i]);
        init_pst(linked.base[0], linked.base[1]);
        const double engine = moved_eval.white - s.base;
        const double model = entry_coefficient(*data, s, entry) * delta;
        const double diff = std::fabs(engine - model);
        // Counts the jumps and kinks below too, although these are kept out of beyond_one and
        // largest.
        ++report.checked;
        // The initiative pushes the endgame sum away from 0 on either side: where the
        // entry takes the sum across 0, the evaluation jumps.
        if ((moved_eval.end_before > 0) != (at_link.end_before > 0) ||
            (moved_eval.end_before < 0) != (at_link.end_before < 0)) {
          ++report.across_zero;
          continue;
        }
        // Where it clamps the sum to 0, the slope changes from 0 to 1 or back.
        if (moved_eval.clamped != at_link.clamped) {
          ++report.into_clamp;
          continue;
        }
        if (diff > 1) ++report.beyond_one;
        report.largest = std::max(report.largest, diff);
      }
    }
  }
  return report;
}

}  // namespace orvane::tune
