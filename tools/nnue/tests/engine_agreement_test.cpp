// The engine's integer evaluation of networks the trainer writes in the wider layouts:
// trained here on the tiny records, at widths of 256 and more, with output buckets and
// mirroring, passed to the engine's own reader and evaluated there. Each position must
// get exactly the trainer's integer centipawns (the format's reference), and stay near its
// float ones.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/nnue.h"
#include "tools/nnue/trainer.h"

namespace orvane::nnue {
namespace {

const std::string data_dir = std::string(ORVANE_SOURCE_DIR) + "/tests/data/nnue";

// Rounding the weights moves a score by a few centipawns, more the more units there are
// (up to 17 here at 512 units); a misread file is off by far more.
constexpr double FLOAT_TOLERANCE_CP = 32.0;

// The hand-picked positions of the engine's fixture (bare kings to full boards, kings on
// both wings, both sides to move) and a spread of the tiny records.
std::vector<std::string> agreement_fens(const std::vector<training_record_t>& records) {
  std::vector<std::string> fens;
  std::ifstream in(data_dir + "/tiny_expected.txt");
  for (std::string line; std::getline(in, line);) fens.push_back(line.substr(0, line.find(';')));
  for (std::size_t i = 0; i < records.size(); i += 40) fens.push_back(record_fen(records[i]));
  return fens;
}

template <nnue_form F>
int engine_cp(const nnue_net_t& net, const position_t& pos) {
  nnue_accumulator_t acc;
  nnue_refresh<F>(net, &pos, &acc);
  return nnue_evaluate<F>(net, acc, &pos);
}

struct wide_case {
  int hidden;
  net_layout_t layout;
};

TEST(EngineAgreement, TheEngineGivesTheTrainersIntegersAtEveryWidthAndLayout) {
  std::vector<training_record_t> records;
  std::string error;
  ASSERT_TRUE(read_records(data_dir + "/tiny.bin", &records, &error)) << error;
  const std::vector<std::string> fens = agreement_fens(records);
  ASSERT_GT(fens.size(), 150u);
  const data_set_t data = split_holdout(records, 10);

  const wide_case cases[] = {
      {256, {nnue_activation::screlu, NNUE_MAX_BUCKETS, true}},
      {512, {nnue_activation::screlu, NNUE_MAX_BUCKETS, true}},
      {512, {nnue_activation::crelu, NNUE_MAX_BUCKETS, true}},
      {384, {nnue_activation::screlu, 1, true}},
      {256, {nnue_activation::screlu, NNUE_MAX_BUCKETS, false}},
  };
  for (const wide_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hidden << " " << nnue_activation_name(c.layout.activation)
                                    << " buckets " << c.layout.buckets
                                    << (c.layout.mirrored ? " mirrored" : ""));
    train_settings_t settings;
    settings.hidden = c.hidden;
    settings.epochs = 2;
    settings.batch = 256;
    settings.lr = 3e-3;
    settings.threads = 3;
    settings.verbose = false;
    train_state_t state = start_state(c.hidden, 140, 1, c.layout);
    train(&state, data, settings);
    const quantised_net_t q = quantise(state.net, state.k, "orvane-wide");
    const std::vector<unsigned char> bytes = nnue_file_bytes(q);

    auto net = std::make_unique<nnue_net_t>();
    const char* refused = nnue_read(bytes.data(), bytes.size(), net.get());
    ASSERT_EQ(refused, nullptr) << refused;
    int buckets_seen = 0;
    std::vector<bool> seen(NNUE_MAX_BUCKETS, false);
    for (const std::string& fen : fens) {
      SCOPED_TRACE(fen);
      training_record_t r;
      ASSERT_TRUE(record_from_fen(fen, &r));
      features_t f;
      record_features(r, &f, q.mirrored);
      const int expected = quantised_cp(q, f);
      const int bucket = nnue_bucket(f.count, q.buckets);
      buckets_seen += !seen[std::size_t(bucket)];
      seen[std::size_t(bucket)] = true;
      EXPECT_NEAR(float_cp(state.net, f, q.eval_scale), expected, FLOAT_TOLERANCE_CP);

      position_t pos{};
      ASSERT_TRUE(parse_position(&pos, fen.c_str()));
      EXPECT_EQ(engine_cp<nnue_form::scalar>(*net, pos), expected);
      if (nnue_form_available(nnue_form::sse2)) {
        EXPECT_EQ(engine_cp<nnue_form::sse2>(*net, pos), expected);
      }
      if (nnue_form_available(nnue_form::avx2)) {
        EXPECT_EQ(engine_cp<nnue_form::avx2>(*net, pos), expected);
      }
      if (nnue_form_available(nnue_form::avx512)) {
        EXPECT_EQ(engine_cp<nnue_form::avx512>(*net, pos), expected);
      }
    }
    EXPECT_EQ(buckets_seen, q.buckets);
  }
}

}  // namespace
}  // namespace orvane::nnue
