// Syzygy probing through the installed Fathom library, checked against answers of the
// library's own command-line prober (Debian package fathom) stored in tests/data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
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
#include "support/temp_dir.h"
#include "uci/options.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The tables in the tree: all of three pieces and a few of four (tests/data/README.md).
constexpr int tree_set_largest = 4;

std::string syzygy_dir() { return fs::canonical(ORVANE_TEST_SYZYGY_DIR).string(); }

// A larger set a developer may name, which the wide cases are checked against as well.
std::string wide_syzygy_dir() {
  const char* d = std::getenv("ORVANE_SYZYGY_DIR");
  return d == nullptr ? "" : d;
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

// A file of tests/data made by tools/make_syzygy_cases.py.
std::vector<syzygy_case> load_cases(const std::string& name) {
  std::vector<syzygy_case> cases;
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/" + name);
  EXPECT_TRUE(in.good()) << "tests/data/" << name << " not found";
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

using ::testing_support::temp_dir;

// A writable copy in the folder of a table file of the set.
std::string copy_table(const temp_dir& to_dir, const std::string& from_dir,
                       const std::string& name) {
  const std::string to = to_dir.path + "/" + name;
  fs::copy_file(from_dir + "/" + name, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  return to;
}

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
    ASSERT_TRUE(fs::exists(*dir + "/KRvK.rtbw")) << "no tables in " << *dir;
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
  temp_dir empty{"orvane-tb"};
  ASSERT_FALSE(empty.path.empty());
  const std::string no_tables[] = {
      "", "\n", "<empty>", "<empty>\n", "/nonexistent/syzygy\n", *dir + "/KRvK.rtbw\n",
      empty.path + "\n"};
  for (const auto& path : no_tables) {
    SCOPED_TRACE("path \"" + path + "\"");
    // Loaded first: clearing must switch off tables that are really there, which the
    // library alone does not do.
    ASSERT_GT(load(*dir).out.size(), 0u);
    ASSERT_EQ(tb_largest(), tree_set_largest);
    const output o = load(path);
    // Clearing says nothing; a path without a table file says so.
    std::string given = path;
    if (!given.empty() && given.back() == '\n') given.pop_back();
    const bool clearing = given.empty() || given == "<empty>";
    EXPECT_EQ(o.out, clearing ? "" : "info string no tablebase files found in " + given + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(tb_largest(), 0);
    const position_t* pos = setup(krk_win);
    EXPECT_EQ(tablebases_probe_wdl(pos), -1);
    EXPECT_EQ(tablebases_probe_root(pos), 0u);
  }
}

TEST_F(Tablebases, PathWithTablesIsEchoedWithTheLargestSize) {
  temp_dir three{"orvane-tb"}, four{"orvane-tb"};
  for (const char* name : {"KRvK.rtbw", "KRvK.rtbz", "KQvK.rtbw"}) copy_table(three, *dir, name);
  // A probe also looks at the positions after captures, so KQvKR needs KQvK and KRvK.
  for (const char* name : {"KRvK.rtbw", "KQvK.rtbw", "KQvKR.rtbw"}) copy_table(four, *dir, name);
  struct path_case {
    std::string path;
    std::string echoed;
    int largest;
    std::string found;  // the table files by size; one name in two folders counts once
  };
  const std::string tree_set = "5 3-piece, 11 4-piece";
  const path_case cases[] = {
      {*dir + "\n", *dir, tree_set_largest, tree_set},
      {*dir, *dir, tree_set_largest, tree_set},
      {"/nonexistent:" + *dir + "\n", "/nonexistent:" + *dir, tree_set_largest, tree_set},
      {"/nonexistent;" + *dir + "\n", "/nonexistent;" + *dir, tree_set_largest, tree_set},
      {three.path + ":" + four.path + "\n", three.path + ":" + four.path, 4, "2 3-piece, 1 4-piece"},
      {three.path + "\n", three.path, 3, "2 3-piece"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Twice: the second load drops the first one's tables, which the library reports on
    // standard error unless the adapter keeps it quiet.
    for (int round = 0; round < 2; ++round) {
      const output o = load(c.path);
      EXPECT_EQ(o.out, "syzygy_path=" + c.echoed + "\ninfo string found " + c.found +
                           " tables in " + c.echoed + "\n");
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

// Cases and the folder whose tables answer them. The tables in the tree always take part;
// ORVANE_SYZYGY_DIR may name a set holding the tables the wide cases were made from (every
// three- and four-piece table and the five-piece ones tools/make_syzygy_cases.py lists),
// whose five-piece positions bring in the results the fifty-move rule changes.
struct case_set {
  std::string name;
  std::string dir;
  std::vector<syzygy_case> cases;
  std::vector<int> codes;  // every win/draw/loss code its cases must show
};

class TablebaseCases : public Tablebases {
 protected:
  static void SetUpTestSuite() {
    Tablebases::SetUpTestSuite();
    sets = new std::vector<case_set>();
    // Wins the fifty-move rule spoils, and losses it saves, begin with five pieces.
    sets->push_back({"tests/data/syzygy", *dir, load_cases("syzygy_cases.txt"),
                     {TB_RESULT_LOSS, TB_RESULT_DRAW, TB_RESULT_WIN}});
    const std::string wide = wide_syzygy_dir();
    if (!wide.empty())
      sets->push_back({"ORVANE_SYZYGY_DIR", wide, load_cases("syzygy_cases_wide.txt"),
                       {TB_RESULT_LOSS, TB_RESULT_BLESSED_LOSS, TB_RESULT_DRAW,
                        TB_RESULT_CURSED_WIN, TB_RESULT_WIN}});
  }
  static void TearDownTestSuite() {
    delete sets;
    sets = nullptr;
    Tablebases::TearDownTestSuite();
  }
  static std::vector<case_set>* sets;
};

std::vector<case_set>* TablebaseCases::sets = nullptr;

TEST_F(TablebaseCases, DataCoversBothColoursEnPassantAndPromotions) {
  for (const auto& set : *sets) {
    SCOPED_TRACE(set.name);
    int codes[5] = {}, black_to_move = 0, en_passant = 0, promoting = 0;
    for (const auto& c : set.cases) {
      codes[c.wdl]++;
      black_to_move += c.fen.find(" b ") != std::string::npos;
      en_passant += c.fen.find(" - - ") == std::string::npos;
      for (const auto& list : c.moves)
        for (const auto& m : list) promoting += m.find('=') != std::string::npos;
    }
    for (int code : set.codes) EXPECT_GT(codes[code], 0) << "code " << code;
    EXPECT_GT(black_to_move, 0);
    EXPECT_GT(en_passant, 0);
    EXPECT_GT(promoting, 0);
  }
}

TEST_F(TablebaseCases, WdlMatchesTheProber) {
  for (const auto& set : *sets) {
    SCOPED_TRACE(set.name);
    ASSERT_FALSE(load(set.dir).out.empty()) << "no tables in " << set.dir;
    for (const auto& c : set.cases) {
      const position_t* pos = setup(c.fen);
      EXPECT_EQ(tablebases_probe_wdl(pos), c.wdl) << c.fen;
    }
  }
}

// The library's own choice among equally good moves is not the prober's (its line starts
// with another move in about half of these), so the move is checked for its class: in the
// prober's list of the position's class, which counts wins the fifty-move rule spoils and
// losses it saves among the drawing moves, and leading to a position of the matching value.
TEST_F(TablebaseCases, RootMoveKeepsTheResult) {
  for (const auto& set : *sets) {
    SCOPED_TRACE(set.name);
    ASSERT_FALSE(load(set.dir).out.empty()) << "no tables in " << set.dir;
    for (const auto& c : set.cases) {
      position_t* pos = setup(c.fen);
      const u32 root = tablebases_probe_root(pos);
      ASSERT_NE(root, 0u) << c.fen;
      const move_t move = root_move(root);
      const std::string name = m_to_str(move);
      const auto& names = c.wdl == TB_RESULT_WIN    ? c.moves[0]
                          : c.wdl == TB_RESULT_LOSS ? c.moves[2]
                                                    : c.moves[1];
      EXPECT_TRUE(listed(names, pos, move)) << c.fen << " " << name;

      const int score = c.wdl == TB_RESULT_WIN    ? TB_WIN_SCORE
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
}

// Every worker probes at once, right after a load, the positions in the same order, so
// that they meet on tables no one has read yet.
TEST_F(TablebaseCases, ConcurrentProbesAfterALoadAgree) {
  for (const auto& set : *sets) {
    SCOPED_TRACE(set.name);
    std::vector<position_t> positions;
    for (const auto& c : set.cases) positions.push_back(*setup(c.fen));
    constexpr int workers = 8;
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
      ASSERT_FALSE(load(set.dir).out.empty()) << "no tables in " << set.dir;
      std::atomic<int> waiting{workers};
      std::atomic<int> wrong{0};
      std::vector<std::thread> threads;
      for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
          waiting.fetch_sub(1);
          while (waiting.load() > 0) std::this_thread::yield();
          for (std::size_t i = 0; i < positions.size(); ++i)
            if (tablebases_probe_wdl(&positions[i]) != set.cases[i].wdl) wrong.fetch_add(1);
        });
      }
      for (auto& t : threads) t.join();
      EXPECT_EQ(wrong.load(), 0) << "round " << round;
    }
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
      // KRvKN, a four-piece table not in the set, with no capture that would answer
      // from a smaller table.
      "8/8/8/3k4/8/8/6n1/K1R5 w - - 0 1",
      "4k3/8/8/8/8/8/7r/K1RN4 w - - 0 1",  // five pieces, beyond the largest table
  };
  for (const char* fen : unanswered) {
    const position_t* pos = setup(fen);
    EXPECT_EQ(tablebases_probe_wdl(pos), -1) << fen;
    EXPECT_EQ(tablebases_probe_root(pos), 0u) << fen;
  }
  // The win/draw/loss part answers, but ranking the moves needs a distance-to-zero table
  // the set lacks: KQvKR's own, or after the promotion to a rook, KRvKP's.
  for (const char* fen : {"8/8/8/4k3/8/8/1r6/K2Q4 w - - 0 1", "8/P7/8/8/5k2/8/p7/2K5 b - - 0 1"}) {
    const position_t* pos = setup(fen);
    EXPECT_EQ(tablebases_probe_wdl(pos), TB_RESULT_WIN) << fen;
    EXPECT_EQ(tablebases_probe_root(pos), 0u) << fen;
  }
}

// A path whose every table file is damaged loads nothing: the message names the path and
// the files found there, and nothing is probed.
TEST_F(Tablebases, PathWhoseFilesFailToLoadSaysSo) {
  struct damage_case {
    const char* what;
    std::function<void(std::vector<char>*)> damage;
  };
  const damage_case cases[] = {
      {"cut in half", [](std::vector<char>* b) { b->resize(b->size() / 2); }},
      {"emptied", [](std::vector<char>* b) { b->clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir tables{"orvane-tb"};
    for (const char* name : {"KQvK.rtbw", "KRvK.rtbw", "KQvKR.rtbw"}) {
      const std::string file = copy_table(tables, *dir, name);
      std::vector<char> bytes(fs::file_size(file));
      std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
      c.damage(&bytes);
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(bytes.data(), std::streamsize(bytes.size()));
    }
    ASSERT_GT(load(*dir).out.size(), 0u);  // tables loaded before are dropped
    const output o = load(tables.path + "\n");
    EXPECT_EQ(o.out, "info string the tablebase files in " + tables.path +
                         " (2 3-piece, 1 4-piece) failed to load, playing without tables\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(tb_largest(), 0);
    EXPECT_EQ(tablebases_probe_wdl(setup(krk_win)), -1);
  }
}

// Copies of the win/draw/loss files of KQvKR and of the tables its captures lead to, with
// KQvKR's damaged in several ways. A file of the wrong size is not loaded, one with a wrong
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
    temp_dir tables{"orvane-tb"};
    for (const char* name : {"KQvK.rtbw", "KRvK.rtbw", "KQvKR.rtbw"}) copy_table(tables, *dir, name);
    const std::string file = tables.path + "/KQvKR.rtbw";
    std::vector<char> bytes(fs::file_size(file));
    std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    c.damage(&bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));

    const output o = load(tables.path);
    EXPECT_EQ(o.err, "");
    if (c.largest == 0) {
      // Through the load alive. Refused, nothing is probed and the path is named; taken,
      // the table's answers are as good as its bytes and not asked for, but the others
      // still answer.
      const int intact = tablebases_probe_wdl(setup(krk_win));
      if (tb_largest() == 0) {
        EXPECT_EQ(o.out, "info string the tablebase files in " + tables.path +
                             " (2 3-piece, 1 4-piece) failed to load, playing without tables\n");
        EXPECT_EQ(intact, -1);
      } else {
        EXPECT_EQ(intact, TB_RESULT_WIN);
      }
      continue;
    }
    EXPECT_EQ(o.out, "syzygy_path=" + tables.path + "\ninfo string found 2 3-piece, 1 4-piece tables in " +
                         tables.path + "\n");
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

}  // namespace
}  // namespace orvane
