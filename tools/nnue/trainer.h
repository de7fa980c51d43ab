// Fitting the network to training records.
//
// The activation is the net's (float_net_t::activation): its forward and backward pass
// differ, nothing else does.
//
// Target: t = lambda * result + (1 - lambda) * sigmoid(score / K), the result for the side
// to move in {0, 0.5, 1}, sigmoid(x) = 1 / (1 + e^-x); lambda is constant or moves in a
// straight line from its start to its end value over the run, batch by batch. Loss: the
// mean of (sigmoid(y) - t)^2 over the positions. K is the fitted scale of the search's scores (the
// K that makes sigmoid(score / K) predict the results best, as orvane-tune fits its own),
// so that y * K is in the engine's centipawns.
//
// Optimiser: Adam (beta 0.9, 0.999) on mini-batches. The first layer is updated sparsely:
// only the rows of inputs active somewhere in the batch get a step, and the moments of
// the other rows stay as they were (lazy Adam: a row of a rare input is not pushed along
// by stale moments while it is absent). The learning rate follows a cosine from lr at the
// first batch to lr * lr_final at the last batch of the last epoch. After every step the
// weights are clamped to the limits of eval/nnue_format.h.
//
// Reproducibility: a batch is cut into BATCH_SLICES fixed slices whatever the number of
// threads; each slice's gradient is summed in position order, and the slices are added in
// their order, so that the same seed and data give the same weights on any thread count.
// The order of the positions in an epoch is a shuffle drawn from the seed and the epoch.
//
// Work sharing: a batch takes two passes. The first, shared out by positions, computes
// each position's output and the slope of its loss (the forward pass needs every unit,
// so it reads the whole first layer, but only reads it). The second is shared out by
// ranges of hidden units: each range's owner recomputes its units' accumulators, adds the
// slices' gradients of its columns in order and takes the Adam step on them. A thread
// then writes only its own columns' gradients, which stay in its cache, and there is no
// per-thread copy of the whole gradient to zero, move between cores and add up. Ranges
// are at least 8 units wide, so a narrow net has fewer ranges than a large machine has
// threads; then the slices of each range are shared out as well, each summed in a buffer
// of its own and added in their order once the range's last is done. Every sum runs over
// positions within a column, in the same order, so neither the width of the ranges, which
// follows the thread count, nor the sharing of the slices changes a bit of the result.
#pragma once

#include <string>
#include <vector>

#include "tools/nnue/network.h"
#include "tools/nnue/record.h"

namespace orvane::nnue {

constexpr int BATCH_SLICES = 16;
constexpr double LR_FINAL_FRACTION = 0.01;
// lambda_end's value for "no change along the run".
constexpr double LAMBDA_CONSTANT = -1;

double sigmoid(double x);

// The held-out part: every holdout_every-th record (0: none). The extractor shuffles its
// output, so these are positions from all over the set.
struct data_set_t {
  std::vector<training_record_t> train;
  std::vector<training_record_t> holdout;
};
data_set_t split_holdout(std::vector<training_record_t> all, int holdout_every);

// The K minimising the mean squared error of sigmoid(score / K) against the results, over
// at most K_FIT_POSITIONS records spread over the set.
constexpr std::size_t K_FIT_POSITIONS = 1000000;
double fit_k(const std::vector<training_record_t>& records);

double target_of(const training_record_t& r, double k, double lambda);

struct train_settings_t {
  int hidden = 128;
  net_layout_t layout;  // of a new net; a resumed one keeps its own
  int epochs = 10;
  int batch = 16384;
  double lr = 1e-3;
  double lr_final = LR_FINAL_FRACTION;  // the cosine's end, a fraction of lr (1: constant)
  double lambda = 0.3;
  double lambda_end = LAMBDA_CONSTANT;  // lambda at the end of the last epoch, when in [0, 1]
  int threads = 1;
  u64 seed = 1;
  int stop_after = 0;      // ends this run after that epoch (0: after the last), as a
                           // run that was stopped; the schedule still spans all epochs
  std::string checkpoint;  // written after every epoch when not empty
  bool verbose = true;     // progress lines on standard output
};

// Everything a run needs to go on where it stopped.
struct train_state_t {
  float_net_t net;
  std::vector<float> adam_m, adam_v;
  u64 steps = 0;   // batches done over all epochs
  int epoch = 0;   // epochs done
  double k = 0;
};

train_state_t start_state(int hidden, double k, u64 seed, net_layout_t layout = {});

// The learning rate and the result weight after `progress` of the run (0 at the first
// batch, 1 after the last).
double lr_at(const train_settings_t& s, double progress);
double lambda_at(const train_settings_t& s, double progress);

bool save_checkpoint(const std::string& path, const train_state_t& state);
bool load_checkpoint(const std::string& path, train_state_t* state, std::string* error);

// The mean loss of the net on the records.
double mean_loss(const float_net_t& net, const std::vector<training_record_t>& records, double k,
                 double lambda, int threads);

struct epoch_report_t {
  int epoch = 0;
  double lambda = 0;        // at the end of the epoch, which the held-out loss uses
  double train_loss = 0;    // mean over the epoch's batches, as they were trained
  double holdout_loss = 0;  // after the epoch
  double positions_per_second = 0;
};

// Trains from state->epoch to settings.epochs; one report per epoch.
std::vector<epoch_report_t> train(train_state_t* state, const data_set_t& data,
                                  const train_settings_t& settings);

// The gradient of mean_loss with respect to every parameter, as a training step takes it
// (with the threads' ranges of units).
std::vector<float> loss_gradient(const float_net_t& net,
                                 const std::vector<training_record_t>& records, double k,
                                 double lambda, int threads = 1);

// Float and quantised centipawns of a net on records.
struct compare_report_t {
  std::size_t positions = 0;
  double mean_abs = 0;  // mean |float cp - int cp|
  double max_abs = 0;
};
compare_report_t compare_nets(const float_net_t& net, const quantised_net_t& q,
                              const std::vector<training_record_t>& records);

// Positions for measuring the trainer's rate: the two kings and 2 to 30 other pieces on
// random squares (no pawns on the first and last ranks), random labels.
std::vector<training_record_t> synthetic_records(std::size_t n, u64 seed);

}  // namespace orvane::nnue
