// The trainer: the inputs it reads, its gradient, its reproducibility, its checkpoints,
// the quantised file and its integer evaluation, and the engine test's fixture.
#include "tools/nnue/trainer.h"

#include <gtest/gtest.h>

#include <memory>

#include "eval/nnue.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace orvane::nnue {
namespace {

constexpr nnue_activation both_activations[] = {nnue_activation::crelu, nnue_activation::screlu};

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

// The layouts the tests train: today's two plain nets and a bucketed, mirrored one.
constexpr net_layout_t layouts[] = {
    {nnue_activation::crelu, 1, false},
    {nnue_activation::screlu, 1, false},
    {nnue_activation::screlu, NNUE_MAX_BUCKETS, true},
};
std::string layout_name(const net_layout_t& l) {
  return std::string(nnue_activation_name(l.activation)) + " buckets " +
         std::to_string(l.buckets) + (l.mirrored ? " mirrored" : "");
}

void expect_gradient_is_the_slope(const net_layout_t& layout) {
  std::vector<training_record_t> records = tiny_records();
  records.resize(64);
  // 20 units on three threads: the second pass splits them into ranges of 8, 8 and 4, so
  // that a range's offset and the units past the last whole vector are both in play.
  const std::size_t h = 20;
  float_net_t net = make_float_net(int(h), 3, layout);
  // Biases away from 0 so that many units sit inside the clipped range and both layers
  // carry gradient.
  for (std::size_t i = net.ft_bias_at(); i < net.out_weight_at(); ++i) net.params[i] = 0.4f;
  const double k = 150, lambda = 0.3;
  const std::vector<float> grad = loss_gradient(net, records, k, lambda, 3);

  features_t f;
  record_features(records[0], &f, layout.mirrored);
  const std::size_t out = net.out_weight_at() + std::size_t(nnue_bucket(f.count, layout.buckets)) * 2 * h;
  const std::size_t probes[] = {
      std::size_t(f.us[0]) * h + 1,              // a row the side to move's units read
      std::size_t(f.them[f.count - 1]) * h + 17,  // one the other side's read, in the last range
      std::size_t(f.us[1]) * h + 9,              // the second range
      net.ft_bias_at() + 5,  // (unit 2 of the mirrored SCReLU net sits on a clip in one position)
      out + 3,                                   // the side to move's half of the output
      out + h + 18,                              // the other half
      net.out_bias_at() + std::size_t(nnue_bucket(f.count, layout.buckets)),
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
    // sign, factor, perspective, bucket or mirroring.
    EXPECT_NEAR(grad[at], numeric, 0.02 * std::abs(numeric) + 1e-6);
    EXPECT_NE(grad[at], 0.0f);
  }
}

TEST(Trainer, GradientIsTheSlopeOfTheLoss) {
  for (const net_layout_t& l : layouts) {
    SCOPED_TRACE(layout_name(l));
    expect_gradient_is_the_slope(l);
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
  const double k = fit_k(data.train);
  for (const net_layout_t& l : layouts) {
    SCOPED_TRACE(layout_name(l));
    const train_settings_t settings = tiny_settings(6);
    train_state_t state = start_state(settings.hidden, k, settings.seed, l);
    const double before = mean_loss(state.net, data.holdout, state.k, settings.lambda, 1);
    const std::vector<epoch_report_t> reports = train(&state, data, settings);
    ASSERT_EQ(reports.size(), 6u);
    // (the bucketed net learns more slowly on so few positions: each bucket sees a part)
    EXPECT_LT(reports.back().holdout_loss, 0.65 * before);
    EXPECT_LT(reports.back().train_loss, reports.front().train_loss);
    EXPECT_EQ(state.epoch, 6);
    EXPECT_EQ(state.net.activation, l.activation);

    // A step far too large drives weights into the clamps, never past them, and the
    // quantised file stays one the reader takes (it refuses weights beyond the limits).
    train_settings_t wild = tiny_settings(1);
    wild.lr = 1.0;
    state = start_state(16, state.k, 1, l);
    train(&state, data, wild);
    for (std::size_t i = 0; i < state.net.out_weight_at(); ++i)
      ASSERT_LE(std::abs(state.net.params[i]), float(NNUE_FT_LIMIT)) << i;
    for (std::size_t i = state.net.out_weight_at(); i < state.net.out_bias_at(); ++i)
      ASSERT_LE(std::abs(state.net.params[i]), float(NNUE_OUT_LIMIT)) << i;
    quantised_net_t back;
    std::string error;
    EXPECT_TRUE(parse_nnue(nnue_file_bytes(quantise(state.net, state.k, "wild")), &back, &error))
        << error;
  }
}

TEST(Trainer, SameSeedSameNetOnAnyThreadCountAndAcrossAResume) {
  const data_set_t data = split_holdout(tiny_records(), 50);
  auto run = [&](int threads, u64 seed, int epochs, int stop, train_state_t state) {
    train_settings_t s = tiny_settings(epochs);
    s.threads = threads;
    s.seed = seed;
    s.stop_after = stop;
    s.lambda_end = 0.8;
    train(&state, data, s);
    return state;
  };
  for (const net_layout_t& l : layouts) {
    SCOPED_TRACE(layout_name(l));
    // 40 units: one thread takes them as one range, three as 16, 16 and 8, five as five
    // of 8, and seven as five of 8 with their slices shared out among the threads, so
    // that the sums are cut differently and must still give the same bits.
    const train_state_t fresh = start_state(40, 150, 1, l);
    const train_state_t one = run(1, 1, 2, 0, fresh);
    EXPECT_EQ(run(1, 1, 2, 0, fresh).net.params, one.net.params);
    EXPECT_EQ(run(3, 1, 2, 0, fresh).net.params, one.net.params);
    EXPECT_EQ(run(5, 1, 2, 0, fresh).net.params, one.net.params);
    EXPECT_EQ(run(7, 1, 2, 0, fresh).net.params, one.net.params);
    EXPECT_NE(run(1, 2, 2, 0, start_state(40, 150, 2, l)).net.params, one.net.params);

    // Two epochs of four, a checkpoint, the other two: the same as four at once.
    const std::string path = testing::TempDir() + "trainer_test.ckpt";
    ASSERT_TRUE(save_checkpoint(path, run(2, 1, 4, 2, fresh)));
    train_state_t resumed;
    std::string error;
    ASSERT_TRUE(load_checkpoint(path, &resumed, &error)) << error;
    EXPECT_EQ(resumed.epoch, 2);
    EXPECT_EQ(resumed.k, 150);
    EXPECT_EQ(resumed.net.buckets, l.buckets);
    EXPECT_EQ(resumed.net.mirrored, l.mirrored);
    EXPECT_EQ(run(2, 1, 4, 0, resumed).net.params, run(2, 1, 4, 0, fresh).net.params);

    std::ofstream(path, std::ios::app | std::ios::binary) << "x";
    EXPECT_FALSE(load_checkpoint(path, &resumed, &error));
    std::remove(path.c_str());
  }
}

TEST(Trainer, SchedulesOfTheStepAndTheResultWeight) {
  train_settings_t s;
  s.lr = 0.002;
  s.lambda = 0.2;
  EXPECT_DOUBLE_EQ(lr_at(s, 0), 0.002);
  EXPECT_NEAR(lr_at(s, 0.5), 0.002 * (0.01 + 0.99 * 0.5), 1e-12);
  EXPECT_NEAR(lr_at(s, 1), 0.002 * 0.01, 1e-12);
  s.lr_final = 1;
  EXPECT_DOUBLE_EQ(lr_at(s, 0.7), 0.002);
  EXPECT_EQ(lambda_at(s, 0.9), 0.2);
  s.lambda_end = 0.6;
  EXPECT_DOUBLE_EQ(lambda_at(s, 0), 0.2);
  EXPECT_DOUBLE_EQ(lambda_at(s, 0.25), 0.3);
  EXPECT_DOUBLE_EQ(lambda_at(s, 1), 0.6);
  s.lambda_end = 0;  // falling is allowed too
  EXPECT_DOUBLE_EQ(lambda_at(s, 0.5), 0.1);
}

// A plain CReLU checkpoint keeps the layout older trainers read (magic ORVTRN01, no
// activation field), a plain SCReLU one names its activation (02), and a bucketed or
// mirrored one adds the buckets and the flags (03); a damaged activation is refused.
TEST(Trainer, CheckpointsKeepTheNetsShape) {
  const std::string path = testing::TempDir() + "trainer_activation.ckpt";
  auto file_bytes = [&path] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
  };
  struct checkpoint_case {
    net_layout_t layout;
    const char* magic;
    std::size_t head;
  };
  const checkpoint_case cases[] = {
      {layouts[0], "ORVTRN01", 32},
      {layouts[1], "ORVTRN02", 36},
      {layouts[2], "ORVTRN03", 44},
      {{nnue_activation::crelu, 1, true}, "ORVTRN03", 44},
  };
  for (const checkpoint_case& c : cases) {
    SCOPED_TRACE(layout_name(c.layout));
    const train_state_t state = start_state(4, 150, 1, c.layout);
    ASSERT_TRUE(save_checkpoint(path, state));
    const std::vector<unsigned char> bytes = file_bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), c.magic);
    EXPECT_EQ(bytes.size(), c.head + 3 * 4 * param_count(4, c.layout.buckets));
    train_state_t back;
    std::string error;
    ASSERT_TRUE(load_checkpoint(path, &back, &error)) << error;
    EXPECT_EQ(back.net.activation, c.layout.activation);
    EXPECT_EQ(back.net.buckets, c.layout.buckets);
    EXPECT_EQ(back.net.mirrored, c.layout.mirrored);
    EXPECT_EQ(back.k, 150);
    EXPECT_EQ(back.net.params, state.net.params);
  }
  ASSERT_TRUE(save_checkpoint(path, start_state(4, 150, 1, layouts[1])));
  std::vector<unsigned char> bytes = file_bytes();
  bytes[12] = 7;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  train_state_t back;
  std::string error;
  EXPECT_FALSE(load_checkpoint(path, &back, &error));
  EXPECT_NE(error.find("activation"), std::string::npos) << error;
  std::remove(path.c_str());
}


// A net of one hidden unit whose only non-zero first-layer rows are those of the queen's
// input from each side, so that the two accumulators are set directly.
struct integer_case {
  int bias, us_row, them_row;  // quantised first layer
  int w_us, w_them, out_bias;  // quantised output
  int eval_scale;
  int cp;
  nnue_activation activation = nnue_activation::crelu;
};

TEST(IntegerEvaluation, FollowsTheFormatsFormula) {
  const training_record_t r = from_fen("k7/8/8/8/8/8/8/3q3K w - - 0 1");
  features_t f;
  record_features(r, &f);
  const integer_case cases[] = {
      {0, 100, 50, 64, -64, 0, 255, 50},          // (100 * 64 - 50 * 64) * 255 / (255 * 64)
      {0, 300, -20, 64, 64, 0, 200, 200},         // clipped to QA and to 0
      {10, -9, 245, 64, 64, 0, 255, 256},         // the bias on both sides: (1 + 255) * 64
      {0, 1, 0, -1, 0, 0, 100, 0},                // -100 / 16320 truncates towards 0
      {0, 0, 0, 0, 0, -16321, 1, -1},
      {0, 0, 0, 0, 0, 16320 * 3 - 1, 1, 2},
      // Squared: (v_us^2 * w_us + v_them^2 * w_them) / 255 truncated, plus the bias.
      {0, 100, 50, 64, -64, 0, 255, 29, nnue_activation::screlu},    // 480000 / 255 = 1882
      {0, 300, -20, 64, 64, 0, 200, 200, nnue_activation::screlu},   // 255^2 * 64 / 255
      {10, -9, 245, 64, 64, 0, 255, 255, nnue_activation::screlu},   // (1 + 65025) * 64: 16320
      {0, 16, 0, -1, 0, 0, 16320, -1, nnue_activation::screlu},      // -256 / 255 = -1, not -2
      {0, 16, 0, 1, 0, 5, 16320, 6, nnue_activation::screlu},        // the bias after dividing
      {0, 15, 0, 1, 0, 0, 16320, 0, nnue_activation::screlu},        // 225 / 255 = 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.us_row << " " << c.them_row << " -> " << c.cp);
    quantised_net_t q;
    q.hidden = 1;
    q.activation = c.activation;
    q.eval_scale = c.eval_scale;
    q.ft_weight.assign(NNUE_INPUTS, 0);
    q.ft_weight[f.us[1]] = i16(c.us_row);
    q.ft_weight[f.them[1]] = i16(c.them_row);
    q.ft_bias = {i16(c.bias)};
    q.out_weight = {i16(c.w_us), i16(c.w_them)};
    q.out_bias = {c.out_bias};
    EXPECT_EQ(quantised_cp(q, f), c.cp);
  }
}

// A version 3 file from the trainer's writer is read by the engine, which then scores
// every position as the trainer's integer evaluation does: the same bucket and the same
// mirrored inputs, worked out on both sides independently.
TEST(NetworkFile, TheEngineScoresAVersion3NetAsTheTrainerDoes) {
  struct shape_case {
    int hidden, buckets;
    bool mirrored;
    nnue_activation activation;
  };
  const shape_case shapes[] = {
      {256, NNUE_MAX_BUCKETS, true, nnue_activation::screlu},
      {384, NNUE_MAX_BUCKETS, false, nnue_activation::crelu},
      {128, 1, true, nnue_activation::screlu},
  };
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 1",
      "8/2k5/1p6/p1p5/P1P1K3/1P6/8/8 w - - 0 1",
      "6k1/5ppp/8/8/8/8/PP6/1K6 b - - 0 1",
      "8/8/4k3/8/8/3K4/8/8 w - - 0 1",
  };
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> ft(-60, 60), out(-NNUE_OUT_MAX, NNUE_OUT_MAX);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "hidden " << shape.hidden << " buckets " << shape.buckets
                                    << " mirrored " << shape.mirrored);
    quantised_net_t q;
    q.hidden = shape.hidden;
    q.buckets = shape.buckets;
    q.mirrored = shape.mirrored;
    q.activation = shape.activation;
    q.eval_scale = 150;
    q.name = "v3";
    for (int i = 0; i < NNUE_INPUTS * shape.hidden; ++i) q.ft_weight.push_back(i16(ft(rng)));
    for (int i = 0; i < shape.hidden; ++i) q.ft_bias.push_back(i16(ft(rng) + 120));
    for (int i = 0; i < 2 * shape.hidden * shape.buckets; ++i) q.out_weight.push_back(i16(out(rng)));
    for (int b = 0; b < shape.buckets; ++b) q.out_bias.push_back(i32(rng() % 200000) - 100000);
    const std::vector<unsigned char> bytes = nnue_file_bytes(q);
    EXPECT_EQ(bytes[8], NNUE_VERSION_LAYOUT);
    auto engine_net = std::make_unique<nnue_net_t>();
    ASSERT_EQ(nnue_read(bytes.data(), bytes.size(), engine_net.get()), nullptr);
    for (const char* fen : fens) {
      SCOPED_TRACE(fen);
      features_t f;
      record_features(from_fen(fen), &f, shape.mirrored);
      position_t pos;
      ASSERT_TRUE(parse_position(&pos, fen));
      nnue_accumulator_t acc;
      nnue_refresh<nnue_form::scalar>(*engine_net, &pos, &acc);
      EXPECT_EQ(nnue_evaluate<nnue_form::scalar>(*engine_net, acc, &pos), quantised_cp(q, f));
    }
  }
}

TEST(NetworkFile, HeaderAndPayloadAsTheFormatLaysThemOut) {
  float_net_t net = make_float_net(2, 5);  // one bucket, not mirrored: version 1
  net.params[0] = 0.5f;                        // ft_weight[0][0]: 127.5 rounds to 128
  net.params[1] = -0.5f;                       // -128
  net.params[net.ft_bias_at()] = 1.0f;         // 255
  net.params[net.out_weight_at() + 3] = 0.25f;  // 16
  net.params[net.out_bias_at()] = -0.1f;       // -1632
  const quantised_net_t q = quantise(net, 140.58, "orvane-test");
  EXPECT_EQ(q.ft_weight[0], 128);
  EXPECT_EQ(q.ft_weight[1], -128);
  EXPECT_EQ(q.ft_bias[0], 255);
  EXPECT_EQ(q.out_weight[3], 16);
  EXPECT_EQ(q.out_bias, std::vector<i32>{-1632});
  EXPECT_EQ(q.eval_scale, 141);

  const std::vector<unsigned char> b = nnue_file_bytes(q);
  ASSERT_EQ(b.size(), NNUE_HEADER_BYTES + nnue_payload_bytes(2));
  auto u32_at = [&b](std::size_t at) {
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
  };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), std::string(NNUE_MAGIC, 8));
  EXPECT_EQ(u32_at(8), NNUE_VERSION_CRELU);
  EXPECT_EQ(u32_at(12), u32(NNUE_INPUTS));
  EXPECT_EQ(u32_at(16), 2u);
  EXPECT_EQ(u32_at(20), u32(NNUE_QA));
  EXPECT_EQ(u32_at(24), u32(NNUE_QB));
  EXPECT_EQ(u32_at(28), 141u);
  EXPECT_EQ(u32_at(32), nnue_payload_bytes(2));
  EXPECT_EQ(u32_at(36), nnue_checksum(&b[NNUE_HEADER_BYTES], nnue_payload_bytes(2)));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[40])), "orvane-test");
  const std::size_t p = NNUE_HEADER_BYTES;
  EXPECT_EQ(b[p], 128);  // ft_weight[0][0], little-endian
  EXPECT_EQ(b[p + 1], 0);
  EXPECT_EQ(b[p + 2], 0x80);  // ft_weight[0][1] = -128
  EXPECT_EQ(b[p + 3], 0xff);
  EXPECT_EQ(u32_at(b.size() - 4), u32(-1632));  // the output bias last

  quantised_net_t back;
  std::string error;
  ASSERT_TRUE(parse_nnue(b, &back, &error)) << error;
  EXPECT_EQ(back.ft_weight, q.ft_weight);
  EXPECT_EQ(back.ft_bias, q.ft_bias);
  EXPECT_EQ(back.out_weight, q.out_weight);
  EXPECT_EQ(back.out_bias, q.out_bias);
  EXPECT_EQ(back.name, "orvane-test");

  std::vector<unsigned char> flipped = b;
  flipped[p + 100] ^= 1;
  EXPECT_FALSE(parse_nnue(flipped, &back, &error));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
  EXPECT_FALSE(parse_nnue(std::vector<unsigned char>(b.begin(), b.end() - 1), &back, &error));
  std::vector<unsigned char> other_scale = b;
  other_scale[20] = 1;  // QA 1
  EXPECT_FALSE(parse_nnue(other_scale, &back, &error));

  // SCReLU: version 2, the activation after the name, then the same payload.
  quantised_net_t sq = q;
  sq.activation = nnue_activation::screlu;
  const std::vector<unsigned char> b2 = nnue_file_bytes(sq);
  ASSERT_EQ(b2.size(), b.size() + 4);
  EXPECT_EQ(std::vector<unsigned char>(b2.begin(), b2.begin() + 8),
            std::vector<unsigned char>(b.begin(), b.begin() + 8));
  EXPECT_EQ(b2[8], NNUE_VERSION_ACTIVATION);
  EXPECT_EQ(std::vector<unsigned char>(b2.begin() + 12, b2.begin() + NNUE_HEADER_BYTES),
            std::vector<unsigned char>(b.begin() + 12, b.begin() + NNUE_HEADER_BYTES));
  EXPECT_EQ(std::vector<unsigned char>(b2.begin() + NNUE_HEADER_BYTES, b2.begin() + NNUE_HEADER_BYTES + 4),
            (std::vector<unsigned char>{1, 0, 0, 0}));
  EXPECT_EQ(std::vector<unsigned char>(b2.begin() + NNUE_HEADER_BYTES + 4, b2.end()),
            std::vector<unsigned char>(b.begin() + NNUE_HEADER_BYTES, b.end()));
  ASSERT_TRUE(parse_nnue(b2, &back, &error)) << error;
  EXPECT_EQ(back.activation, nnue_activation::screlu);
  EXPECT_EQ(back.out_weight, q.out_weight);
  EXPECT_EQ(back.out_bias, q.out_bias);
  ASSERT_TRUE(parse_nnue(b, &back, &error)) << error;
  EXPECT_EQ(back.activation, nnue_activation::crelu);
  std::vector<unsigned char> unknown = b2;
  unknown[NNUE_HEADER_BYTES] = 2;
  EXPECT_FALSE(parse_nnue(unknown, &back, &error));
  EXPECT_NE(error.find("activation"), std::string::npos) << error;
}

// Buckets or mirroring make a version 3 file, with the buckets' output weights and biases
// in bucket order; without them a net keeps the version it had.
TEST(NetworkFile, BucketsOrMirroringMakeAVersion3File) {
  struct layout_case {
    net_layout_t layout;
    u32 version;
  };
  const layout_case cases[] = {
      {{nnue_activation::crelu, 1, false}, NNUE_VERSION_CRELU},
      {{nnue_activation::screlu, 1, false}, NNUE_VERSION_ACTIVATION},
      {{nnue_activation::crelu, NNUE_MAX_BUCKETS, false}, NNUE_VERSION_LAYOUT},
      {{nnue_activation::screlu, 1, true}, NNUE_VERSION_LAYOUT},
      {{nnue_activation::screlu, NNUE_MAX_BUCKETS, true}, NNUE_VERSION_LAYOUT},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(layout_name(c.layout));
    float_net_t net = make_float_net(4, 5, c.layout);
    for (int b = 0; b < net.buckets; ++b)
      net.params[net.out_bias_at() + std::size_t(b)] = 0.01f * float(b + 1);
    const quantised_net_t q = quantise(net, 140, "orvane-v3");
    ASSERT_EQ(q.out_weight.size(), std::size_t(c.layout.buckets) * 8);
    ASSERT_EQ(q.out_bias.size(), std::size_t(c.layout.buckets));
    EXPECT_EQ(q.out_bias.back(), std::lround(0.01 * c.layout.buckets * NNUE_QA * NNUE_QB));
    const std::vector<unsigned char> b = nnue_file_bytes(q);
    EXPECT_EQ(b[8], c.version);
    EXPECT_EQ(b.size(), nnue_header_bytes(c.version) + nnue_payload_bytes(4, c.layout.buckets));
    quantised_net_t back;
    std::string error;
    ASSERT_TRUE(parse_nnue(b, &back, &error)) << error;
    EXPECT_EQ(back.buckets, c.layout.buckets);
    EXPECT_EQ(back.mirrored, c.layout.mirrored);
    EXPECT_EQ(back.activation, c.layout.activation);
    EXPECT_EQ(back.out_weight, q.out_weight);
    EXPECT_EQ(back.out_bias, q.out_bias);
  }
}

// The float net's centipawns and the integer ones differ by the rounding of the weights,
// which is the same for every position and so adds up over the units rather than
// cancelling: a few centipawns on average, up to about 12 in a few thousand positions.
// Nearly all of it is the output weights' 1/64 steps; on the tiny data the SCReLU net
// comes out at 4.5 cp on average (2.0 for CReLU), 0.5 of it from the first layer.
constexpr double QUANTISATION_TOLERANCE_CP = 16;

TEST(Quantise, IntegerEvaluationTracksTheFloatNet) {
  const data_set_t data = split_holdout(tiny_records(), 10);
  const double k = fit_k(data.train);
  for (nnue_activation a : both_activations) {
    SCOPED_TRACE(nnue_activation_name(a));
    train_settings_t settings = tiny_settings(4);
    settings.hidden = 128;
    train_state_t state = start_state(settings.hidden, k, settings.seed, {a});
    train(&state, data, settings);
    const quantised_net_t q = quantise(state.net, state.k, "t");
    EXPECT_EQ(q.activation, a);
    const compare_report_t c = compare_nets(state.net, q, data.holdout);
    EXPECT_EQ(c.positions, data.holdout.size());
    EXPECT_LT(c.mean_abs, a == nnue_activation::crelu ? 4 : 6);
    EXPECT_LT(c.max_abs, QUANTISATION_TOLERANCE_CP);
  }
}

// tests/data/nnue/tiny.nnue and tiny_expected.txt, the engine test's fixture, and its
// SCReLU twin: the integer evaluation here gives exactly their int_cp, within the
// tolerance of their float_cp.
struct fixture_case {
  const char* stem;
  const char* name;
  nnue_activation activation;
};
constexpr fixture_case fixtures[] = {
    {"tiny", "orvane-tiny", nnue_activation::crelu},
    {"tiny_screlu", "orvane-tiny-screlu", nnue_activation::screlu},
};

void expect_fixture_is_the_integer_reference(const fixture_case& fixture) {
  quantised_net_t q;
  std::string error;
  ASSERT_TRUE(read_nnue(data_dir + "/" + fixture.stem + ".nnue", &q, &error)) << error;
  EXPECT_EQ(q.hidden, 128);
  EXPECT_EQ(q.name, fixture.name);
  EXPECT_EQ(q.activation, fixture.activation);
  std::ifstream in(data_dir + "/" + fixture.stem + "_expected.txt");
  int lines = 0, black_to_move = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    std::string fen, float_text, int_text;
    ASSERT_TRUE(std::getline(fields, fen, ';') && std::getline(fields, float_text, ';') &&
                std::getline(fields, int_text));
    training_record_t r;
    ASSERT_TRUE(record_from_fen(fen, &r));
    black_to_move += r.side == BLACK;
    features_t f;
    record_features(r, &f);
    EXPECT_EQ(quantised_cp(q, f), std::stoi(int_text));
    EXPECT_NEAR(std::stod(float_text), std::stoi(int_text), QUANTISATION_TOLERANCE_CP);
  }
  EXPECT_GE(lines, 50);
  EXPECT_GT(black_to_move, 10);
}

TEST(Fixture, ExpectedValuesAreThoseOfTheIntegerReference) {
  for (const fixture_case& f : fixtures) {
    SCOPED_TRACE(f.stem);
    expect_fixture_is_the_integer_reference(f);
  }
}

}  // namespace
}  // namespace orvane::nnue
