// The network over pipes, as a GUI meets it: the two options and their lines, network
// files refused and accepted (the engine keeps playing with the network it had), the
// "eval" line, mates and tablebase scores with the network on, and the bench signature
// with the network, the same on every program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/nnue.h"
#include "support/engine_process.h"
#include "support/temp_dir.h"
#include "support/nnue_nets.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing_support::engine_process;
using ::testing_support::file_image;
using ::testing_support::header_fields;
using ::testing_support::material_net;
using ::testing_support::payload_of;
using ::testing_support::write_file;

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class NnueProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
    ASSERT_FALSE(dir.empty());
  }

  // The lines a command prints before the answer to "isready".
  std::vector<std::string> reply_to(const std::string& command) {
    engine.send_line(command);
    return engine.until_ready(20000);
  }

  std::string one_line_reply(const std::string& command) {
    const auto lines = reply_to(command);
    EXPECT_EQ(lines.size(), 1u) << command;
    return lines.empty() ? "(nothing)" : lines.back();
  }

  // The network line of "eval".
  std::string network_line() {
    for (const auto& line : reply_to("eval"))
      if (starts(line, "network")) return line;
    return "(no network line)";
  }

  // The move of a short search from the position, checked to be legal there.
  void expect_legal_answer(const char* fen) {
    engine.send_line(std::string("position fen ") + fen);
    // By nodes, not depth: a random net's scores can make a shallow depth cost a great deal,
    // many times more under a sanitizer.
    engine.send_line("go nodes 20000");
    const auto lines = engine.read_until("bestmove", 20000);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(starts(lines.back(), "bestmove ")) << lines.back();
    const std::string move = lines.back().substr(9, lines.back().find(' ', 9) - 9);
    position_t pos;
    ASSERT_TRUE(parse_position(&pos, fen));
    EXPECT_NE(legal_move_named(&pos, move.c_str()), 0) << move << " in " << fen;
  }

  std::string path(const char* name) const { return (fs::path(dir) / name).string(); }

  ::testing_support::temp_dir temp{"orvane-nnue"};
  const std::string& dir = temp.path;
  engine_process engine{ORVANE_EXE};
};

// The "uci" lines of the options are in the handshake test.
TEST_F(NnueProtocol, OptionEchoes) {
  EXPECT_EQ(one_line_reply("setoption name Use NNUE value true"), "use_nnue=1");
  EXPECT_EQ(one_line_reply("setoption name use nnue value false"), "use_nnue=0");

  auto embedded = std::make_unique<nnue_net_t>();
  ASSERT_EQ(nnue_read_embedded(embedded.get()), nullptr);
  const std::string loaded = std::string("loaded: ") + embedded->name;
  EXPECT_EQ(one_line_reply("setoption name EvalFile value <embedded>"),
            "info string EvalFile <embedded> " + loaded);
  EXPECT_EQ(one_line_reply("setoption name EvalFile value"), "info string EvalFile <embedded> " + loaded);
}

// Each damaged file is refused with its reason; the network loaded before stays, and the
// engine still searches with it.
TEST_F(NnueProtocol, RefusedFilesLeaveTheNetworkInPlace) {
  const auto net = material_net();
  const auto good = file_image(*net);
  write_file(path("good.nnue"), good);
  EXPECT_EQ(one_line_reply("setoption name EvalFile value " + path("good.nnue")),
            "info string EvalFile " + path("good.nnue") + " loaded: test-material");
  EXPECT_EQ(one_line_reply("setoption name Use NNUE value true"), "use_nnue=1");
  engine.send_line("position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
  EXPECT_EQ(network_line(), "network test-material: 1010 for white; eval 1010 for white to move (in use)");

  auto flipped = good;
  flipped[NNUE_HEADER_BYTES + 777] ^= 0x01;
  header_fields wide;
  wide.hidden = 2 * NNUE_MAX_HIDDEN;
  struct bad_file {
    const char* name;
    std::optional<std::vector<unsigned char>> bytes;  // none: the file does not exist
    const char* reason;
  };
  const bad_file cases[] = {
      {"missing.nnue", std::nullopt, "cannot open"},
      {"empty.nnue", std::vector<unsigned char>{}, "empty"},
      {"truncated.nnue", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2),
       "truncated"},
      {"magic.nnue", [&] { auto b = good; b[0] = 'X'; return b; }(), "magic"},
      {"hidden.nnue", file_image(std::vector<unsigned char>(nnue_payload_bytes(2 * NNUE_MAX_HIDDEN)), wide, "wide"),
       "hidden"},
      {"flipped.nnue", flipped, "checksum"},
      {"longer.nnue", [&] { auto b = good; b.resize(b.size() + 4096); return b; }(), "longer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) write_file(path(c.name), *c.bytes);
    const std::string line = one_line_reply("setoption name EvalFile value " + path(c.name));
    const std::string prefix = "info string EvalFile " + path(c.name) + " refused: ";
    EXPECT_TRUE(starts(line, prefix)) << line;
    EXPECT_NE(line.find(c.reason, prefix.size()), std::string::npos) << line;
    engine.send_line("position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    EXPECT_EQ(network_line(),
              "network test-material: 1010 for white; eval 1010 for white to move (in use)");
    ASSERT_NO_FATAL_FAILURE(
        expect_legal_answer("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
  }
  // A folder is no file either.
  const std::string line = one_line_reply("setoption name EvalFile value " + dir);
  EXPECT_TRUE(starts(line, "info string EvalFile " + dir + " refused: ")) << line;
  ASSERT_NO_FATAL_FAILURE(expect_legal_answer("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1"));
}

// A network with squared units is a version 2 file, longer than a version 1 one: it is
// read whole and scores by its own activation (tests/nnue_test.cpp works the figures out).
TEST_F(NnueProtocol, ASquaredUnitsNetworkFileIsLoadedAndScores) {
  auto net = material_net("test-screlu");
  net->activation = nnue_activation::screlu;
  write_file(path("screlu.nnue"), file_image(*net));
  EXPECT_EQ(one_line_reply("setoption name EvalFile value " + path("screlu.nnue")),
            "info string EvalFile " + path("screlu.nnue") + " loaded: test-screlu");
  EXPECT_EQ(one_line_reply("setoption name Use NNUE value true"), "use_nnue=1");
  engine.send_line("position fen 4k3/8/8/8/8/8/8/R3K2R b KQ - 0 1");
  EXPECT_EQ(network_line(), "network test-screlu: 146 for white; eval -146 for black to move (in use)");
  ASSERT_NO_FATAL_FAILURE(
      expect_legal_answer("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"));
}

// Any width, bucket count and mirroring the format has plays through EvalFile, and the
// engine goes back to a narrower net as readily: its "eval" line is the score the net
// gives in this process.
TEST_F(NnueProtocol, NetworksOfEveryShapePlayWithoutARebuild) {
  EXPECT_EQ(one_line_reply("setoption name Use NNUE value true"), "use_nnue=1");
  const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1";
  const ::testing_support::net_shape shapes[] = {
      {512, NNUE_MAX_BUCKETS, true}, {256, 1, false}, {NNUE_MAX_HIDDEN, 1, true}, {128, NNUE_MAX_BUCKETS, false}};
  int n = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << "hidden " << shape.hidden);
    const auto net = ::testing_support::random_net(30 + unsigned(n), nnue_activation::screlu, shape);
    const std::string file = path(("shape" + std::to_string(n++) + ".nnue").c_str());
    write_file(file, file_image(*net));
    EXPECT_EQ(one_line_reply("setoption name EvalFile value " + file),
              "info string EvalFile " + file + " loaded: random");
    position_t pos;
    ASSERT_TRUE(parse_position(&pos, fen));
    nnue_accumulator_t acc;
    nnue_refresh<nnue_form::scalar>(*net, &pos, &acc);
    const int score = nnue_evaluate<nnue_form::scalar>(*net, acc, &pos);
    engine.send_line(std::string("position fen ") + fen);
    EXPECT_EQ(network_line(), "network random: " + std::to_string(-score) + " for white; eval " +
                                  std::to_string(score) + " for black to move (in use)");
    ASSERT_NO_FATAL_FAILURE(expect_legal_answer(fen));
  }
}

// Mate scores come from the search, tablebase scores from the tables: the network's
// scores stay below both.
TEST_F(NnueProtocol, MatesAndTablebaseScoresWithTheNetwork) {
  EXPECT_EQ(one_line_reply("setoption name Use NNUE value true"), "use_nnue=1");
  engine.send_line("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
  engine.send_line("go depth 8");
  auto lines = engine.read_until("bestmove", 20000);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find(" score mate 1 "), std::string::npos) << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "bestmove d1d8");

  const std::string tables = fs::canonical(ORVANE_TEST_SYZYGY_DIR).string();
  const auto loaded = reply_to("setoption name SyzygyPath value " + tables);
  ASSERT_FALSE(loaded.empty());
  EXPECT_EQ(loaded.front(), "syzygy_path=" + tables);
  // Five pieces: the root is searched, the positions after a capture are in the tables.
  engine.send_line("position fen 8/7k/7p/3p4/8/8/8/3Q2K1 w - - 0 1");
  engine.send_line("go depth 12");
  lines = engine.read_until("bestmove", 30000);
  ASSERT_GE(lines.size(), 2u);
  std::smatch m;
  const std::string& last = lines[lines.size() - 2];
  ASSERT_TRUE(std::regex_search(last, m, std::regex(R"( score (cp|mate) (-?\d+) )"))) << last;
  if (m[1] == "cp") {
    EXPECT_GT(std::stoi(m[2]), NNUE_SCORE_LIMIT) << last;
  } else {
    EXPECT_GT(std::stoi(m[2]), 0) << last;
  }
}

std::optional<unsigned long long> bench_nodes(const std::string& program, bool network,
                                              const std::string& eval_file = "") {
  engine_process e{program};
  if (!e.started()) return std::nullopt;
  if (!eval_file.empty()) e.send_line("setoption name EvalFile value " + eval_file);
  e.send_line(std::string("setoption name Use NNUE value ") + (network ? "true" : "false"));
  e.send_line("bench 7 6");
  const auto lines = e.read_until("bench:", 60000);
  std::smatch m;
  if (lines.empty() || !std::regex_match(lines.back(), m, std::regex(R"(bench: (\d+) nodes \d+ nps)")))
    return std::nullopt;
  return std::stoull(m[1]);
}

// The network's integer arithmetic is exact in every form: the three programs (AVX2 or
// AVX-512 in one, SSE2 in the others) search the same trees, with the built-in network and
// with a wide one that has buckets and mirroring. The count differs from the hand-crafted
// evaluation's, so the network did evaluate.
TEST(NnueBench, SignatureWithTheNetworkIsTheSameOnEveryProgram) {
  const fs::path here = fs::path(ORVANE_EXE).parent_path();
  // A sanitizer build makes only the program its tests run, which then is the reference.
  const std::string reference_program =
      fs::exists(here / "orvane-sse") ? (here / "orvane-sse").string() : std::string(ORVANE_EXE);
  const auto hand_crafted = bench_nodes(reference_program, false);
  ASSERT_TRUE(hand_crafted.has_value());
  ::testing_support::temp_dir temp{"orvane-nnue-bench"};
  const std::string wide = (fs::path(temp.path) / "wide.nnue").string();
  write_file(wide, file_image(*::testing_support::random_net(
                       12, nnue_activation::screlu, {384, NNUE_MAX_BUCKETS, true})));
  for (const std::string& eval_file : {std::string(), wide}) {
    SCOPED_TRACE(eval_file.empty() ? "built-in network" : eval_file);
    const auto reference = bench_nodes(reference_program, true, eval_file);
    ASSERT_TRUE(reference.has_value());
    EXPECT_NE(*reference, *hand_crafted);
    for (const char* program : {"orvane-no-popcnt", "orvane-bmi2"}) {
      if (!fs::exists(here / program) || (here / program).string() == reference_program) continue;
      if (std::string(program) == "orvane-bmi2" &&
          !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")))
        continue;
      const auto nodes = bench_nodes((here / program).string(), true, eval_file);
      ASSERT_TRUE(nodes.has_value()) << program;
      EXPECT_EQ(*nodes, *reference) << program;
    }
  }
}

}  // namespace
}  // namespace orvane
