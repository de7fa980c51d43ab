// The trainer: the inputs it reads, its gradient, its reproducibility, its checkpoints,
// the quantised file and its integer evaluation, and the engine test's fixture.
#include "tools/nnue/trainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace orvane::nnue {
namespace {

const std::string data_dir = std::string(ORVANE_SOURCE_DIR) + "/tests/data/nnue";

std::vector<training_record_t> tiny_records() {
  std::vector<training_record_t> records;
  std::string error;
  EXPECT_TRUE(read_records(data_dir + "/tiny.bin", &records, &error)) << error;
  return records;
}

training_record_t from_fen(const char* fen) {
  training_record_t r;
  EXPECT_TRUE(record_from_fen(fen, &r)) << fen;
  return r;
}

struct feature_case {
  const char* fen;
  int us;    // the one piece's input seen from the side to move
  int them;  // and from the other side
};

TEST(NetworkInputs, OwnPiecesFirstAndBlackSeesTheBoardMirrored) {
  // One piece between the kings on a8 (square 0) and h1 (63): the white pawn on e2 is
  // square 52, for Black square 52 ^ 56 = 12 and an enemy piece (+384).
  const feature_case cases[] = {
      {"k7/8/8/8/8/8/4P3/7K w - - 0 1", 0 * 384 + PAWN * 64 + 52, 384 + PAWN * 64 + 12},
      {"k7/8/8/8/8/8/4P3/7K b - - 0 1", 384 + PAWN * 64 + 12, 0 * 384 + PAWN * 64 + 52},
      {"k7/8/8/8/8/8/8/3q3K w - - 0 1", 384 + QUEEN * 64 + 59, QUEEN * 64 + 3},
      {"k7/8/8/8/8/8/8/3q3K b - - 0 1", QUEEN * 64 + 3, 384 + QUEEN * 64 + 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    features_t f;
    record_features(from_fen(c.fen), &f);
    ASSERT_EQ(f.count, 3);
    // Squares in increasing order: the a8 king first, the piece, the h1 king last.
    EXPECT_EQ(f.us[1], c.us);
    EXPECT_EQ(f.them[1], c.them);
  }
}

TEST(Trainer, GradientIsTheSlopeOfTheLoss) {
  std::vector<training_record_t> records = tiny_records();
  records.resize(64);
  float_net_t net = make_float_net(8, 3);
  // Biases away from 0 so that many units sit inside the clipped range and both layers
  // carry gradient.
  for (std::size_t i = net.ft_bias_at(); i < net.out_weight_at(); ++i) net.params[i] = 0.4f;
  const double k = 150, lambda = 0.3;
  const std::vector<float> grad = loss_gradient(net, records, k, lambda);

  features_t f;
  record_features(records[0], &f);
  const std::size_t h = 8;
  const std::size_t probes[] = {
      std::size_t(f.us[0]) * h + 1,      // a row the side to move's units read
      std::size_t(f.them[f.count - 1]) * h + 5,  // one the other side's read
      net.ft_bias_at() + 2,
      net.out_weight_at() + 3,           // the side to move's half of the output
      net.out_weight_at() + h + 6,       // the other half
      net.out_bias_at(),
  };
  for (std::size_t at : probes) {
    SCOPED_TRACE(at);
    const float was = net.params[at];
    const float step = 1e-3f;
    net.params[at] = was + step;
    const double up = mean_loss(net, records, k, lambda, 1);
    net.params[at] = was - step;
    const double down = mean_loss(net, records, k, lambda, 1);
    net.params[at] = was;
    const double numeric = (up - down) / (2 * double(step));
    // Loose enough for units that cross a clip within the step, tight enough for a wrong
    // sign, factor or perspective.
    EXPECT_NEAR(grad[at], numeric, 0.02 * std::abs(numeric) + 1e-6);
    EXPECT_NE(grad[at], 0.0f);
  }
}

train_settings_t tiny_settings(int epochs) {
  train_settings_t s;
  s.hidden = 16;
  s.epochs = epochs;
  s.batch = 256;
  s.lr = 3e-3;
  s.threads = 2;
  s.verbose = false;
  return s;
}

TEST(Trainer, LowersTheHeldOutLossAndKeepsTheLimits) {
  const data_set_t data = split_holdout(tiny_records(), 10);
  ASSERT_GT(data.holdout.size(), 400u);
  const train_settings_t settings = tiny_settings(6);
  train_state_t state = start_state(settings.hidden, fit_k(data.train), settings.seed);
  const double before = mean_loss(state.net, data.holdout, state.k, settings.lambda, 1);
  const std::vector<epoch_report_t> reports = train(&state, data, settings);
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_LT(reports.back().holdout_loss, 0.5 * before);
  EXPECT_LT(reports.back().train_loss, reports.front().train_loss);
  EXPECT_EQ(state.epoch, 6);

  // A step far too large drives weights into the clamps, never past them.
  train_settings_t wild = tiny_settings(1);
  wild.lr = 1.0;
  state = start_state(16, state.k, 1);
  train(&state, data, wild);
  for (std::size_t i = 0; i < state.net.out_weight_at(); ++i)
    ASSERT_LE(std::abs(state.net.params[i]), float(NNUE_FT_LIMIT)) << i;
  for (std::size_t i = state.net.out_weight_at(); i < state.net.out_bias_at(); ++i)
    ASSERT_LE(std::abs(state.net.params[i]), float(NNUE_OUT_LIMIT)) << i;
}

TEST(Trainer, SameSeedSameNetOnAnyThreadCountAndAcrossAResume) {
  const data_set_t data = split_holdout(tiny_records(), 50);
  auto run = [&](int threads, u64 seed, int epochs, int stop, train_state_t state) {
    train_settings_t s = tiny_settings(epochs);
    s.threads = threads;
    s.seed = seed;
    s.stop_after = stop;
    train(&state, data, s);
    return state;
  };
  const train_state_t fresh = start_state(16, 150, 1);
  const train_state_t one = run(1, 1, 2, 0, fresh);
  EXPECT_EQ(run(3, 1, 2, 0, fresh).net.params, one.net.params);
  EXPECT_NE(run(1, 2, 2, 0, start_state(16, 150, 2)).net.params, one.net.params);

  // Two epochs of four, a checkpoint, the other two: the same as four at once.
  const std::string path = testing::TempDir() + "trainer_test.ckpt";
  ASSERT_TRUE(save_checkpoint(path, run(2, 1, 4, 2, fresh)));
  train_state_t resumed;
  std::string error;
  ASSERT_TRUE(load_checkpoint(path, &resumed, &error)) << error;
  EXPECT_EQ(resumed.epoch, 2);
  EXPECT_EQ(resumed.k, 150);
  EXPECT_EQ(run(2, 1, 4, 0, resumed).net.params, run(2, 1, 4, 0, fresh).net.params);

  std::ofstream(path, std::ios::app | std::ios::binary) << "x";
  EXPECT_FALSE(load_checkpoint(path, &resumed, &error));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvane::nnue
