// Fitting the free piece-square entries to game results: the usual logistic fit of the
// static evaluation. A position evaluated e (centipawns, White's view) is expected to score
// sigmoid(K e / 400) = 1 / (1 + 10^(-K e / 400)) for White; the loss is the mean squared
// difference from the results. K is fitted first, by a line search, with the tables as
// they are; then the entries, by gradient (Adam), with K fixed.
//
// The evaluation is linear in each entry through the phase blend: moving entry (type, sq)
// of the middlegame table by d moves the blended value by n (128 - phase) / 128 * d, and
// the endgame entry by n * phase / 128 * d (n * d from phase 128 on), where n counts White's
// pieces of that type on sq minus Black's on the mirrored square. The evaluation's own
// code gives everything else: the value at the tables of the last "link" comes from eval,
// and the model adds the linear change of the entries since then. What is not linear in
// the code is kept exact or near it this way:
// - the blend's shift rounds down, within 1 cp of the linear value;
// - the initiative term moves the endgame sum by a constant away from 0, slope 1, except
//   where it clamps the sum to 0: there the slope is 0 (read from the evaluation's trace);
// - the tempo and every other term do not depend on the entries;
// - the sums are stored in 16 bits, which no position within the bounds reaches.
// Linking again (with the engine's tables rebuilt from the current entries) every few
// epochs refreshes the values and the slopes.
#pragma once

#include <string>
#include <vector>

#include "tools/tune/positions.h"
#include "tools/tune/pst_layout.h"

namespace orvane::tune {

struct tune_sample_t {
  float base = 0;    // eval at the linked tables, White's view
  float mid_w = 0;   // change of eval per unit of a middlegame entry, per piece
  float end_w = 0;   // the same for an endgame entry (0 where the initiative clamps)
  float result = 0;  // for White
  u32 first = 0;     // its pieces in tuning_data_t::pieces
  u8 count = 0;
  bool holdout = false;
};

struct tuning_data_t {
  // As set up, with the piece-square sums of whatever tables were in force then: every
  // evaluation first recomputes them.
  std::vector<position_t> positions;
  std::vector<tune_sample_t> samples;
  // One per piece: bit 15 set for Black, below it type * 64 + square from the piece's
  // own side (Black's mirrored), i.e. the entry of either table it reads.
  std::vector<u16> pieces;
  pst_set_t linked{};
};

// Sets up every position with the engine's board code. Every holdout_every-th block of
// HOLDOUT_BLOCK positions (0 = none) is kept out of the fit and only scored: positions of
// one game follow each other in the files and share its result, so single positions held
// out would be scored on games the fit has seen. False with a message on a bad FEN.
constexpr int HOLDOUT_BLOCK = 256;
bool load_tuning_data(const std::vector<labelled_position_t>& positions, int holdout_every,
                      tuning_data_t* data, std::string* error);

// Builds the engine's tables from set, and evaluates every position with them again.
void link(tuning_data_t* data, const pst_set_t& set, int threads);

// The engine's evaluation of one position with the engine's current tables, White's view.
int engine_eval_white(const position_t& pos);

// d eval / d entry for one sample, as the model has it.
double entry_coefficient(const tuning_data_t& data, const tune_sample_t& s, int entry);

// Model evaluation of a sample with the entries theta (ENTRIES values, tables as linked at
// theta == linked).
double model_eval(const tuning_data_t& data, const tune_sample_t& s, const double* theta);

double expected_score(double k, double eval);

struct loss_t {
  double train = 0;
  double holdout = 0;
};

loss_t model_loss(const tuning_data_t& data, const double* theta, double k, int threads);
// d train loss / d theta for every entry (free or not).
void model_gradient(const tuning_data_t& data, const double* theta, double k, double* grad,
                    int threads);

// The K that minimises the training loss of the linked evaluations.
double fit_k(const tuning_data_t& data, int threads);

struct tune_settings_t {
  int epochs = 1000;
  double rate = 1.0;    // Adam step, centipawns
  int relink = 100;     // epochs between links
  // A free entry read by fewer training positions than this (weighted by its slope, so a
  // middlegame entry in an endgame counts little) keeps its value: a handful of games
  // cannot tell what it is worth, and Adam would move it as fast as any other.
  double min_count = 0;
  // Ridge penalty: l2 * (entry - its starting value)^2 per free entry is added to the
  // training loss, so that an entry moves only as far as the positions that read it
  // pay for.
  double l2 = 0;
  // Every this many epochs the held-out loss is measured; with positions held out, the
  // result is the rounded tables of the measure with the lowest one (early stopping).
  int measure = 10;
  int threads = 1;
  bool verbose = true;  // a progress line at every link
};

struct tune_result_t {
  double k = 0;
  loss_t before;  // the engine's evaluation with the starting tables
  loss_t after;   // the engine's evaluation with the tuned, rounded tables
  int fitted = 0;  // free entries with enough positions to be fitted
  int best_epoch = 0;  // the epoch whose tables were kept (0: the starting ones)
  pst_set_t tables{};
};

// How much the training positions read each entry: the sum of |d eval / d entry|.
std::vector<double> entry_presence(const tuning_data_t& data);

// Fits from start (the engine's tables, usually); the given k, or a fitted one if k <= 0.
// Entries outside the free set never move; free ones stay inside their bounds. The
// engine's tables are the tuned ones afterwards.
tune_result_t tune(tuning_data_t* data, const pst_set_t& start, double k,
                   const tune_settings_t& settings);

// Compares the model's coefficients with the engine's evaluation moved by delta in one
// entry, for every free entry that the pieces of up to sample_count positions read.
struct check_report_t {
  int checked = 0;
  int across_zero = 0;  // the move took the endgame sum across 0, where eval jumps
  int into_clamp = 0;   // ... into or out of the initiative's clamp to 0, a kink
  int beyond_one = 0;   // other differences above 1 cp (the blend's rounding allows 1)
  double largest = 0;   // largest of those other differences, cp
};
check_report_t check_coefficients(tuning_data_t* data, int sample_count, int delta);

}  // namespace orvane::tune
