// Syzygy probing through the installed Fathom library, checked against the library's own
// command-line prober (Debian package fathom) on the shared tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "movegen/gen.h"
#include "search/records.h"
#include "search/search.h"
#include "search/tablebases.h"
#include "uci/options.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* fathom_cli = "/usr/games/fathom";

// The shared tables sit beside the work tree, in a CI checkout as in the developer's.
std::string syzygy_dir() {
  for (std::string d : {std::string(ORVANE_SOURCE_DIR) + "/../shared/syzygy",
                        std::string("/work/shared/syzygy")}) {
    if (fs::exists(d + "/KRvK.rtbw")) return fs::canonical(d).string();
  }
  return "";
}

struct syzygy_case {
  std::string fen;
  int wdl;
  std::array<std::vector<std::string>, 3> moves;  // winning, drawing, losing
};

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

// tests/data/syzygy_cases.txt, made by tools/make_syzygy_cases.py.
std::vector<syzygy_case> load_cases() {
  std::vector<syzygy_case> cases;
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/syzygy_cases.txt");
  EXPECT_TRUE(in.good()) << "tests/data/syzygy_cases.txt not found";
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto fields = split(line, '|');
    if (fields.size() != 5) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    syzygy_case c{fields[0], std::stoi(fields[1]), {}};
    for (int i = 0; i < 3; ++i)
      for (const auto& m : split(fields[2 + i], ' '))
        if (!m.empty()) c.moves[i].push_back(m);
    cases.push_back(c);
  }
  return cases;
}

std::string square_name(int sq) {
  return std::string{char('a' + file_of(sq)), char('8' - row_of(sq))};
}

// 1 when the prober's name of a move (algebraic, without check marks, with a from-file,
// -rank or -square of its own choosing where two pieces could go) names this move.
bool names_move(const std::string& name, const position_t* pos, move_t move) {
  const int from = move_from(move), to = move_to(move);
  std::string rest = name;
  int type = PAWN;
  if (!rest.empty() && std::string("NBRQK").find(rest[0]) != std::string::npos) {
    type = int(std::string("PNBRQK").find(rest[0]));
    rest.erase(0, 1);
  }
  int promotion = 0;
  if (rest.size() > 2 && rest[rest.size() - 2] == '=') {
    promotion = int(std::string("PNBRQK").find(rest.back()));
    rest.resize(rest.size() - 2);
  }
  if (rest.size() < 2 || type_of(pos->board[from]) != type || move_promotion(move) != promotion)
    return false;
  if (rest.substr(rest.size() - 2) != square_name(to)) return false;
  for (char ch : rest.substr(0, rest.size() - 2)) {
    if (ch == 'x') continue;
    if (ch != square_name(from)[0] && ch != square_name(from)[1]) return false;
  }
  return true;
}

bool listed(const std::vector<std::string>& names, const position_t* pos, move_t move) {
  for (const auto& n : names)
    if (names_move(n, pos, move)) return true;
  return false;
}

int root_score(u32 root) { return i32(root) >> 16; }
move_t root_move(u32 root) { return move_t(root & 0xffff); }

// A temporary folder, removed with everything in it.
struct temp_dir {
  temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-tb-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~temp_dir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  // A writable copy of a table file of the shared set.
  std::string copy(const std::string& from_dir, const std::string& name) const {
    const std::string to = path + "/" + name;
    fs::copy_file(from_dir + "/" + name, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  std::string path;
};

class Tablebases : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sd = new search_data_t();
    dir = new std::string(syzygy_dir());
  }
  static void TearDownTestSuite() {
    delete sd;
    delete dir;
    sd = nullptr;
    dir = nullptr;
  }
  void SetUp() override {
    if (dir->empty()) GTEST_SKIP() << "the shared Syzygy tables are not there";
  }
  void TearDown() override { set_syzygy_path(""); }

  position_t* setup(const std::string& fen) {
    reset_search_data(sd);
    read_fen(sd, fen.c_str());
    EXPECT_NE(sd->pos->occ[WHITE], 0u) << "refused: " << fen;
    return sd->pos;
  }

  struct output {
    std::string out, err;
  };
  // Sets the path as the option handler receives it and returns what reached the streams.
  static output load(const std::string& path) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    apply_option("SyzygyPath", path.c_str());
    output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
  }

  static search_data_t* sd;
  static std::string* dir;
};

search_data_t* Tablebases::sd = nullptr;
std::string* Tablebases::dir = nullptr;

constexpr const char* krk_win = "8/8/8/8/8/8/k7/2K1R3 w - - 0 1";

// ---------------------------------------------------------------------------------------
// The path option

TEST_F(Tablebases, NoTablesMeansNoProbeAndNoEcho) {
  temp_dir empty;
  ASSERT_FALSE(empty.path.empty());
  const std::string no_tables[] = {
      "", "\n", "<empty>", "<empty>\n", "/nonexistent/syzygy\n", *dir + "/KRvK.rtbw\n",
      empty.path + "\n"};
  for (const auto& path : no_tables) {
    SCOPED_TRACE("path \"" + path + "\"");
    // Loaded first: clearing must switch off tables that are really there, which the
    // library alone does not do.
    ASSERT_GT(load(*dir).out.size(), 0u);
    ASSERT_EQ(tb_largest(), 5);
    const output o = load(path);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(tb_largest(), 0);
    const position_t* pos = setup(krk_win);
    EXPECT_EQ(tablebases_probe_wdl(pos), -1);
    EXPECT_EQ(tablebases_probe_root(pos), 0u);
  }
}

TEST_F(Tablebases, PathWithTablesIsEchoedWithTheLargestSize) {
  temp_dir three, four;
  for (const char* name : {"KRvK.rtbw", "KRvK.rtbz", "KQvK.rtbw"}) three.copy(*dir, name);
  // A probe also looks at the positions after captures, so KQvKR needs KQvK and KRvK.
  for (const char* name : {"KRvK.rtbw", "KQvK.rtbw", "KQvKR.rtbw", "KQvKR.rtbz"})
    four.copy(*dir, name);
  struct path_case {
    std::string path;
    std::string echoed;
    int largest;
  };
  const path_case cases[] = {
      {*dir + "\n", *dir, 5},
      {*dir, *dir, 5},
      {"/nonexistent:" + *dir + "\n", "/nonexistent:" + *dir, 5},
      {"/nonexistent;" + *dir + "\n", "/nonexistent;" + *dir, 5},
      {three.path + ":" + four.path + "\n", three.path + ":" + four.path, 4},
      {three.path + "\n", three.path, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Twice: the second load drops the first one's tables, which the library reports on
    // standard error unless the adapter keeps it quiet.
    for (int round = 0; round < 2; ++round) {
      const output o = load(c.path);
      EXPECT_EQ(o.out, "syzygy_path=" + c.echoed + "\n");
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(tb_largest(), c.largest);
    }
  }
  // A table beyond the three-piece set answers only once it is loaded.
  const std::string kqkr = "8/8/8/4k3/8/8/1r6/K2Q4 w - - 0 1";
  ASSERT_EQ(tablebases_probe_wdl(setup(kqkr)), -1);
  load(four.path);
  EXPECT_EQ(tablebases_probe_wdl(setup(kqkr)), TB_RESULT_WIN);
}

TEST_F(Tablebases, ProbeDepthIsClampedAndEchoed) {
  const std::pair<int, int> cases[] = {{0, 1}, {-7, 1}, {1, 1}, {37, 37}, {100, 100}, {150, 100}};
  for (const auto& [given, kept] : cases) {
    testing::internal::CaptureStdout();
    apply_option("SyzygyProbeDepth", std::to_string(given).c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "syzygy_probe_depth=" + std::to_string(kept) + "\n");
    EXPECT_EQ(search_settings.tb_probe_depth, kept) << given;
  }
  search_settings.tb_probe_depth = 1;
}

// ---------------------------------------------------------------------------------------
// What the library is given

TEST_F(Tablebases, LibraryReceivesTheMirroredBoardWithColoursSwapped) {
  tb_position_t tb;
  // Black to move, white king a1 and rook h1, black king h8: squares pass unchanged, the
  // black pieces become the library's white ones and its white is to move.
  to_tb_position(setup("7k/8/8/8/8/8/8/K6R b - - 0 1"), &tb);
  EXPECT_EQ(tb.white, bit(7));
  EXPECT_EQ(tb.black, bit(56) | bit(63));
  EXPECT_EQ(tb.kings, bit(56) | bit(7));
  EXPECT_EQ(tb.rooks, bit(63));
  EXPECT_EQ(tb.queens | tb.bishops | tb.knights | tb.pawns, 0u);
  EXPECT_TRUE(tb.turn);
  EXPECT_EQ(tb.ep, 0u);
  EXPECT_EQ(tb.castling, 0u);

  to_tb_position(setup("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"), &tb);
  EXPECT_FALSE(tb.turn);
  EXPECT_EQ(tb.ep, 19u);  // d6
  EXPECT_EQ(tb.pawns, bit(27) | bit(28));
}

TEST_F(Tablebases, CastlingRightsAndTheFiftyMoveCounter) {
  load(*dir);
  // A rook with its castling right is never probed, in the tree or at the root.
  position_t* pos = setup("4k2r/8/8/8/8/8/8/4K3 b k - 0 1");
  ASSERT_NE(pos->c_flag, 0);
  EXPECT_EQ(tablebases_probe_wdl(pos), -1);
  EXPECT_EQ(tablebases_probe_root(pos), 0u);
  pos = setup("4k2r/8/8/8/8/8/8/4K3 b - - 0 1");
  EXPECT_EQ(tablebases_probe_wdl(pos), TB_RESULT_WIN);

  // The tree probe answers only right after a capture or pawn move; the root passes the
  // counter on, and a win that the fifty-move rule spoils scores as a draw.
  pos = setup("8/8/8/8/3k4/8/8/K6R w - - 0 1");
  const u32 fresh = tablebases_probe_root(pos);
  EXPECT_EQ(root_score(fresh), TB_WIN_SCORE);
  pos->fifty_cnt = 1;
  EXPECT_EQ(tablebases_probe_wdl(pos), -1);
  EXPECT_EQ(root_score(tablebases_probe_root(pos)), TB_WIN_SCORE);
  pos->fifty_cnt = 90;
  const u32 late = tablebases_probe_root(pos);
  EXPECT_NE(root_move(late), 0);
  EXPECT_EQ(root_score(late), 0);
}

// ---------------------------------------------------------------------------------------
// Answers against the command-line prober

class TablebaseCases : public Tablebases {
 protected:
  static void SetUpTestSuite() {
    Tablebases::SetUpTestSuite();
    cases = new std::vector<syzygy_case>(load_cases());
  }
  static void TearDownTestSuite() {
    delete cases;
    cases = nullptr;
    Tablebases::TearDownTestSuite();
  }
  void SetUp() override {
    Tablebases::SetUp();
    if (!IsSkipped()) load(*dir);
  }
  static std::vector<syzygy_case>* cases;
};

std::vector<syzygy_case>* TablebaseCases::cases = nullptr;

TEST_F(TablebaseCases, DataCoversBothColoursEnPassantAndPromotions) {
  int codes[5] = {}, black_to_move = 0, en_passant = 0, promoting = 0;
  for (const auto& c : *cases) {
    codes[c.wdl]++;
    black_to_move += c.fen.find(" b ") != std::string::npos;
    en_passant += c.fen.find(" - - ") == std::string::npos;
    for (const auto& list : c.moves)
      for (const auto& m : list) promoting += m.find('=') != std::string::npos;
  }
  for (int code = 0; code < 5; ++code) EXPECT_GT(codes[code], 0) << "code " << code;
  EXPECT_GT(black_to_move, 0);
  EXPECT_GT(en_passant, 0);
  EXPECT_GT(promoting, 0);
}

TEST_F(TablebaseCases, WdlMatchesTheProber) {
  for (const auto& c : *cases) {
    const position_t* pos = setup(c.fen);
    EXPECT_EQ(tablebases_probe_wdl(pos), c.wdl) << c.fen;
  }
}

// The library's own choice among equally good moves is not the prober's (its line starts
// with another move in about half of these), so the move is checked for its class: in the
// prober's list of the position's class, which counts wins the fifty-move rule spoils and
// losses it saves among the drawing moves, and leading to a position of the matching value.
TEST_F(TablebaseCases, RootMoveKeepsTheResult) {
  for (const auto& c : *cases) {
    position_t* pos = setup(c.fen);
    const u32 root = tablebases_probe_root(pos);
    ASSERT_NE(root, 0u) << c.fen;
    const move_t move = root_move(root);
    const std::string name = m_to_str(move);
    const auto& names = c.wdl == TB_RESULT_WIN ? c.moves[0]
                        : c.wdl == TB_RESULT_LOSS ? c.moves[2]
                                                  : c.moves[1];
    EXPECT_TRUE(listed(names, pos, move)) << c.fen << " " << name;

    const int score = c.wdl == TB_RESULT_WIN ? TB_WIN_SCORE
                      : c.wdl == TB_RESULT_LOSS ? -TB_LOSS_SCORE
                                                : 0;
    EXPECT_EQ(root_score(root), score) << c.fen;

    // The opponent's value after the move, from the tables as if the counter started
    // afresh there: the mirror of ours, give or take the fifty-move rule for a loss.
    make_move(sd, move);
    sd->pos->fifty_cnt = 0;
    const int after = tablebases_probe_wdl(sd->pos);
    undo_move(sd);
    if (c.wdl == TB_RESULT_LOSS) {
      EXPECT_GE(after, TB_RESULT_CURSED_WIN) << c.fen << " " << name;
    } else {
      EXPECT_EQ(after, 4 - c.wdl) << c.fen << " " << name;
    }
  }
}

// Every worker probes at once, right after a load, the positions in the same order, so
// that they meet on tables no one has read yet.
TEST_F(TablebaseCases, ConcurrentProbesAfterALoadAgree) {
  std::vector<position_t> positions;
  for (const auto& c : *cases) positions.push_back(*setup(c.fen));
  constexpr int workers = 8;
  constexpr int rounds = 3;
  for (int round = 0; round < rounds; ++round) {
    load(*dir);
    std::atomic<int> waiting{workers};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (std::size_t i = 0; i < positions.size(); ++i)
          if (tablebases_probe_wdl(&positions[i]) != (*cases)[i].wdl) wrong.fetch_add(1);
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
  }
}

// ---------------------------------------------------------------------------------------
// Positions the tables do not answer with a move

TEST_F(Tablebases, MateAndStalemateHaveAValueButNoRootMove) {
  load(*dir);
  const std::pair<const char*, int> cases[] = {
      {"7k/5K2/8/8/8/8/8/7R b - - 0 1", TB_RESULT_LOSS},  // black mated
      {"8/8/8/8/8/5k2/8/r4K2 w - - 0 1", TB_RESULT_LOSS},  // white mated
      {"7k/5K2/6Q1/8/8/8/8/8 b - - 0 1", TB_RESULT_DRAW},  // black stalemated
      {"8/8/8/8/8/1q6/2k5/K7 w - - 0 1", TB_RESULT_DRAW},  // white stalemated
  };
  for (const auto& [fen, wdl] : cases) {
    const position_t* pos = setup(fen);
    EXPECT_EQ(tablebases_probe_wdl(pos), wdl) << fen;
    EXPECT_EQ(tablebases_probe_root(pos), 0u) << fen;
  }
}

TEST_F(Tablebases, RootPromotesToTheKnightTheTableAsksFor) {
  load(*dir);
  // The knight's check is the only move that does not lose: the library's code 4 must
  // become the engine's knight.
  const std::pair<const char*, move_t> cases[] = {
      {"6K1/3q1P2/6k1/8/8/8/8/8 w - - 0 1", make_move_code(13, 5, KNIGHT)},   // f7f8n
      {"8/8/8/8/8/3Q1K2/4p3/6k1 b - - 0 1", make_move_code(52, 60, KNIGHT)},  // e2e1n
  };
  for (const auto& [fen, move] : cases) {
    const u32 root = tablebases_probe_root(setup(fen));
    EXPECT_EQ(root_move(root), move) << fen << " " << m_to_str(root_move(root));
    EXPECT_EQ(root_score(root), 0) << fen;
  }
}

TEST_F(Tablebases, MissingTablesFailCleanly) {
  load(*dir);
  const char* unanswered[] = {
      // KRNvKB, a five-piece table not in the set, with no capture that would answer
      // from a smaller table.
      "8/8/8/3k4/8/8/6b1/K1RN4 w - - 0 1",
      "4k3/8/8/8/8/8/r1b5/K1RN4 w - - 0 1",   // six pieces, beyond the largest table
  };
  for (const char* fen : unanswered) {
    const position_t* pos = setup(fen);
    EXPECT_EQ(tablebases_probe_wdl(pos), -1) << fen;
    EXPECT_EQ(tablebases_probe_root(pos), 0u) << fen;
  }
  // The win/draw/loss part answers, but ranking the moves needs the distance-to-zero
  // table after a promotion, which the set lacks.
  const position_t* pos = setup("8/P7/1Q6/8/5k2/8/p7/2K5 b - - 0 1");
  EXPECT_GE(tablebases_probe_wdl(pos), TB_RESULT_LOSS);
  EXPECT_EQ(tablebases_probe_root(pos), 0u);
}

// Copies of KQvKR and the tables its captures lead to, with KQvKR's win/draw/loss file
// damaged in several ways. A file of the wrong size is not loaded, one with a wrong
// signature is refused on the first probe; a garbled header makes the library crash or
// read garbage, and which one depends on what lies where in memory.
TEST_F(Tablebases, DamagedTableNeverCrashes) {
  struct damage_case {
    const char* what;
    std::function<void(std::vector<char>*)> damage;
    int largest;  // 0: the outcome is the library's
  };
  const damage_case cases[] = {
      {"cut in half", [](std::vector<char>* b) { b->resize(b->size() / 2); }, 3},
      {"emptied", [](std::vector<char>* b) { b->clear(); }, 3},
      {"bad magic", [](std::vector<char>* b) { (*b)[0] ^= 0x5a; }, 4},
      {"garbled header",
       [](std::vector<char>* b) {
         for (auto [at, value] : {std::pair{46, 34}, {52, 202}, {120, 155}, {245, 79}})
           (*b)[at] = char(value);
       },
       0},
  };
  // No capture here, so only KQvKR's own file can answer.
  const std::string kqkr = "8/8/8/4k3/8/8/r7/2KQ4 w - - 0 1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir tables;
    for (const char* name : {"KQvK", "KRvK", "KQvKR"}) {
      tables.copy(*dir, std::string(name) + ".rtbw");
      tables.copy(*dir, std::string(name) + ".rtbz");
    }
    const std::string file = tables.path + "/KQvKR.rtbw";
    std::vector<char> bytes(fs::file_size(file));
    std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    c.damage(&bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));

    const output o = load(tables.path);
    EXPECT_EQ(o.err, "");
    if (c.largest == 0) {
      // Through the load alive. Refused, nothing is probed; taken, the table's answers
      // are as good as its bytes and not asked for, but the others still answer.
      const int intact = tablebases_probe_wdl(setup(krk_win));
      if (o.out.empty()) {
        EXPECT_EQ(tb_largest(), 0);
        EXPECT_EQ(intact, -1);
      } else {
        EXPECT_EQ(intact, TB_RESULT_WIN);
      }
      continue;
    }
    EXPECT_EQ(o.out, "syzygy_path=" + tables.path + "\n");
    EXPECT_EQ(tb_largest(), c.largest);
    // The library reports a table it cannot set up on standard error; the load has done
    // that already, so nothing comes out during a search.
    testing::internal::CaptureStderr();
    EXPECT_EQ(tablebases_probe_wdl(setup(kqkr)), -1);
    EXPECT_EQ(tablebases_probe_root(setup(kqkr)), 0u);
    EXPECT_EQ(tablebases_probe_wdl(setup(krk_win)), TB_RESULT_WIN);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Random positions of a few tables, set up afresh each run of the suite's seed, against
// the prober itself rather than the stored answers.
TEST_F(Tablebases, FreshPositionsAgreeWithTheProber) {
  if (access(fathom_cli, X_OK) != 0) GTEST_SKIP() << fathom_cli << " is not installed";
  load(*dir);
  const char* materials[] = {"KRvK",   "KQvKR",  "KPvKP",  "KBNvK",
                             "KQPvKP", "KRBvKR", "KPPvKP", "KQQvKQ"};
  const std::pair<const char*, int> codes[] = {
      {"Loss", 0}, {"BlessedLoss", 1}, {"Draw", 2}, {"CursedWin", 3}, {"Win", 4}};
  std::mt19937 rng(20240611);
  int compared = 0;
  for (int i = 0; i < 400 && compared < 40; ++i) {
    const std::string material = materials[i % std::size(materials)];
    char board[64] = {};
    for (std::size_t k = 0, colour = 0; k < material.size(); ++k) {
      if (material[k] == 'v') {
        colour = 1;
        continue;
      }
      const bool pawn = material[k] == 'P';
      int sq;
      do {
        sq = int(rng() % 64);
      } while (board[sq] != 0 || (pawn && (row_of(sq) == 0 || row_of(sq) == 7)));
      board[sq] = colour ? char(material[k] - 'A' + 'a') : material[k];
    }
    std::string fen;
    for (int row = 0; row < 8; ++row) {
      int empty = 0;
      for (int file = 0; file < 8; ++file) {
        const char piece = board[row * 8 + file];
        if (piece == 0) {
          ++empty;
          continue;
        }
        if (empty) fen += char('0' + empty);
        empty = 0;
        fen += piece;
      }
      if (empty) fen += char('0' + empty);
      if (row < 7) fen += '/';
    }
    fen += rng() % 2 ? " w - - 0 1" : " b - - 0 1";

    reset_search_data(sd);
    testing::internal::CaptureStdout();
    read_fen(sd, fen.c_str());
    testing::internal::GetCapturedStdout();
    if (sd->pos->occ[WHITE] == 0) continue;  // illegal: the side not to move in check

    const std::string command =
        std::string(fathom_cli) + " --path=" + *dir + " '" + fen + "' 2>/dev/null";
    FILE* cli = popen(command.c_str(), "r");
    ASSERT_NE(cli, nullptr);
    std::string answer;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, cli) != nullptr) answer += buffer;
    pclose(cli);
    // Mates and stalemates come back without moves, and a mate as a win: leave them out.
    if (answer.find("[WinningMoves \"\"]") != std::string::npos &&
        answer.find("[DrawingMoves \"\"]") != std::string::npos &&
        answer.find("[LosingMoves \"\"]") != std::string::npos)
      continue;
    int expected = -1;
    for (const auto& [name, code] : codes)
      if (answer.find("[WDL \"" + std::string(name) + "\"]") != std::string::npos) expected = code;
    if (expected < 0) continue;  // the prober needs a table the set lacks
    EXPECT_EQ(tablebases_probe_wdl(sd->pos), expected) << fen;
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace orvane
