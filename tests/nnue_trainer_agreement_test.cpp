// The engine's integer network against the trainer's: small networks that orvane-train
// wrote, one of each activation, with the trainer's float and integer centipawns for a
// set of positions. The
// engine must give the integer figure exactly, in every vector form the build can run,
// and so stay within the quantisation's tolerance of the float network.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/nnue.h"

namespace orvane {
namespace {

// Rounding the weights moves a position's score by a few centipawns; this much would mean
// the two sides read the file differently.
constexpr double FLOAT_TOLERANCE_CP = 16.0;

struct expected_t {
  std::string fen;
  double float_cp;
  int int_cp;
};

std::vector<expected_t> read_expected(const std::string& path) {
  std::vector<expected_t> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto a = line.find(';');
    const auto b = line.find(';', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    out.push_back({line.substr(0, a), std::stod(line.substr(a + 1, b - a - 1)),
                   std::stoi(line.substr(b + 1))});
  }
  return out;
}

template <nnue_form F>
int evaluate_fen(const nnue_net_t& net, const std::string& fen) {
  position_t pos{};
  EXPECT_TRUE(parse_position(&pos, fen.c_str())) << fen;
  nnue_accumulator_t acc;
  nnue_refresh<F>(net, &pos, &acc);
  return nnue_evaluate<F>(net, acc, &pos);
}

struct fixture_t {
  const char* stem;  // STEM.nnue and STEM_expected.txt
  nnue_activation activation;
};

void expect_agreement(const fixture_t& fixture) {
  const std::string stem = std::string(ORVANE_SOURCE_DIR) + "/tests/data/nnue/" + fixture.stem;
  auto net = std::make_unique<nnue_net_t>();
  const char* error = nnue_read_file((stem + ".nnue").c_str(), net.get());
  ASSERT_EQ(error, nullptr) << error;
  EXPECT_EQ(net->activation, fixture.activation);
  const auto cases = read_expected(stem + "_expected.txt");
  ASSERT_GE(cases.size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fen);
    const int scalar = evaluate_fen<nnue_form::scalar>(*net, c.fen);
    EXPECT_EQ(scalar, c.int_cp);
    EXPECT_NEAR(scalar, c.float_cp, FLOAT_TOLERANCE_CP);
    if (nnue_form_available(nnue_form::sse2)) {
      EXPECT_EQ(evaluate_fen<nnue_form::sse2>(*net, c.fen), c.int_cp);
    }
    if (nnue_form_available(nnue_form::avx2)) {
      EXPECT_EQ(evaluate_fen<nnue_form::avx2>(*net, c.fen), c.int_cp);
    }
    if (nnue_form_available(nnue_form::avx512)) {
      EXPECT_EQ(evaluate_fen<nnue_form::avx512>(*net, c.fen), c.int_cp);
    }
  }
}

TEST(NnueTrainerAgreement, TheEngineGivesTheTrainersIntegersAndStaysNearItsFloats) {
  const fixture_t fixtures[] = {
      {"tiny", nnue_activation::crelu},
      {"tiny_screlu", nnue_activation::screlu},
  };
  for (const fixture_t& fixture : fixtures) {
    SCOPED_TRACE(fixture.stem);
    expect_agreement(fixture);
  }
}

}  // namespace
}  // namespace orvane
