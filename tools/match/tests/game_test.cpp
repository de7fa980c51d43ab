// The referee against a stand-in engine that can be told to misbehave.
#include "tools/match/game.h"
#include "tools/match/sprt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/chess960.h"
#include "tools/match/book.h"
#include "tools/match/pgn.h"

namespace orvane::match {
namespace {

using std::chrono::milliseconds;

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = std::filesystem::temp_directory_path() /
           ("orvane_match_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The fake engine with the given behaviour, logging what it hears to <log>.log.
  engine_config fake(const std::string& log, const std::vector<std::string>& args,
                     const std::string& name = "") {
    engine_config c;
    c.command = shell_quoted(ORVANE_MATCH_FAKE);
    c.command.append(" --log ").append(shell_quoted(log_path(log).string()));
    for (const auto& a : args) c.command.append(" ").append(shell_quoted(a));
    c.name = name;
    return c;
  }

  std::filesystem::path log_path(const std::string& log) const { return dir_ / (log + ".log"); }
  std::filesystem::path pgn_path() const { return dir_ / "games.pgn"; }

  std::unique_ptr<uci_engine> started(const engine_config& config) {
    auto engine = std::make_unique<uci_engine>(config, milliseconds(5000));
    std::string error;
    EXPECT_TRUE(engine->start(&error)) << error;
    return engine;
  }

  static game_settings_t settings(milliseconds base, milliseconds inc = milliseconds(0)) {
    game_settings_t s;
    s.tc = {base, inc};
    return s;
  }

  std::filesystem::path dir_;
};

TEST_F(GameTest, SpeaksUciAndEndsInMate) {
  engine_config w = fake("white", {"--moves", "f2f3,g2g4", "--info", "info depth 7 score cp 25"});
  w.options = {{"Hash", "16"}, {"Clear Hash", "true"}};
  auto white = started(w);
  auto black = started(fake("black", {"--moves", "e7e5,d8h4", "--name", "Own Name"}));
  EXPECT_EQ(black->name(), "Own Name");  // from "id name" when none was given

  const game_record_t game = play_game(*white, *black, {}, settings(milliseconds(1000),
                                                                    milliseconds(100)));
  EXPECT_EQ(game.verdict.result, result_t::black_wins);
  EXPECT_EQ(game.verdict.reason, end_reason::checkmate);
  EXPECT_EQ(game.loser, -1);
  ASSERT_EQ(game.moves.size(), 4u);
  EXPECT_EQ(game.moves[0].san, "f3");
  EXPECT_EQ(game.moves[3].san, "Qh4#");
  EXPECT_EQ(game.moves[0].report.depth, 7);
  EXPECT_EQ(game.moves[0].report.score, 25);
  EXPECT_FALSE(game.moves[1].report.has_score);
  EXPECT_EQ(describe(game), "Black mates");

  white->quit();
  black->quit();
  const auto wl = lines_of(log_path("white"));
  ASSERT_GE(wl.size(), 10u);
  const std::vector<std::string> opening(wl.begin(), wl.begin() + 8);
  EXPECT_EQ(opening, (std::vector<std::string>{
                         "uci", "setoption name Hash value 16",
                         "setoption name Clear Hash value true", "isready", "ucinewgame",
                         "isready", "position startpos",
                         "go wtime 1000 btime 1000 winc 100 binc 100"}));
  EXPECT_EQ(wl[8], "position startpos moves f2f3 e7e5");
  // White's clock lost the time of its first move and gained the increment.
  int wtime = 0;
  ASSERT_EQ(std::sscanf(wl[9].c_str(), "go wtime %d btime", &wtime), 1) << wl[9];
  EXPECT_LE(wtime, 1100);
  EXPECT_GT(wtime, 900);
  EXPECT_EQ(wl.back(), "quit");

  const auto bl = lines_of(log_path("black"));
  ASSERT_GE(bl.size(), 6u);
  EXPECT_EQ(bl[4], "position startpos moves f2f3");
}

// Every game, the first too, starts from an emptied table when asked; without the setting
// nothing but "ucinewgame" comes between games.
TEST_F(GameTest, ClearHashComesBeforeEveryNewGameWhenAsked) {
  engine_config w = fake("white", {});
  w.clear_hash = true;
  auto white = started(w);
  auto black = started(fake("black", {}));
  for (int i = 0; i < 2; ++i) play_game(*white, *black, {}, settings(milliseconds(1000)));
  white->quit();
  black->quit();
  for (const char* side : {"white", "black"}) {
    SCOPED_TRACE(side);
    const auto log = lines_of(log_path(side));
    int games = 0, cleared = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i] != "ucinewgame") continue;
      ++games;
      if (i > 0 && log[i - 1] == "setoption name Clear Hash") ++cleared;
    }
    EXPECT_EQ(games, 2);
    EXPECT_EQ(cleared, std::string(side) == "white" ? 2 : 0);
  }
}

// A pondering engine thinks on the reply it named; the opponent's move then turns that
// into its search ("ponderhit") when it was the expected one, else ends it ("stop") before
// the real search. The moves are those of the same game without pondering.
TEST_F(GameTest, PonderingEngineThinksOnTheExpectedReply) {
  std::vector<std::string> moves_without;
  for (bool ponder : {false, true}) {
    SCOPED_TRACE(ponder ? "pondering" : "not pondering");
    std::filesystem::remove(log_path("white"));
    engine_config w = fake("white", {"--ponder"});
    w.ponder = ponder;
    auto white = started(w);
    // Two unexpected replies, then the expected ones.
    auto black = started(fake("black", {"--moves", "h7h5,a7a5"}));
    game_settings_t s = settings(milliseconds(1000));
    s.max_plies = 12;
    const game_record_t game = play_game(*white, *black, {}, s);
    EXPECT_EQ(game.verdict.reason, end_reason::max_length);
    std::vector<std::string> moves;
    for (const auto& m : game.moves) moves.push_back(m.san);
    white->quit();
    black->quit();
    if (!ponder) {
      moves_without = moves;
      continue;
    }
    EXPECT_EQ(moves, moves_without);

    const auto wl = lines_of(log_path("white"));
    ASSERT_FALSE(wl.empty());
    EXPECT_EQ(wl[1], "setoption name Ponder value true");
    int hits = 0, stops = 0, ended = 0;
    for (std::size_t i = 1; i + 1 < wl.size(); ++i) {
      if (wl[i].rfind("go ponder wtime ", 0) != 0) continue;
      const std::string& pondered = wl[i - 1];
      ASSERT_EQ(pondered.rfind("position startpos moves ", 0), 0u) << pondered;
      if (wl[i + 1] == "ponderhit") {
        ++hits;
      } else if (i + 2 < wl.size() && wl[i + 2] == "quit") {
        // The game ended on the opponent's move: the thinking is stopped before anything
        // else is sent.
        EXPECT_EQ(wl[i + 1], "stop");
        ++ended;
      } else {
        ++stops;
        ASSERT_EQ(wl[i + 1], "stop");
        ASSERT_LT(i + 3, wl.size());
        // The real search comes on the position the opponent made, not the pondered one.
        EXPECT_NE(wl[i + 2], pondered);
        EXPECT_EQ(wl[i + 3].rfind("go wtime ", 0), 0u) << wl[i + 3];
      }
    }
    EXPECT_EQ(stops, 2);
    EXPECT_GE(hits, 2);
    EXPECT_EQ(ended, 1);
  }
}

TEST_F(GameTest, OpeningFromFenIsSentWithItsBookMoves) {
  auto white = started(fake("white", {}));
  auto black = started(fake("black", {}));
  game_board board;
  ASSERT_TRUE(board.set_fen("4k3/8/8/8/8/8/8/R3K3 w - -"));
  const opening_t opening{"4k3/8/8/8/8/8/8/R3K3 w - -", {board.parse_uci("a1a2")}};
  game_settings_t s = settings(milliseconds(1000));
  s.max_plies = 3;

  const game_record_t game = play_game(*white, *black, opening, s);
  EXPECT_EQ(game.start_fen, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
  EXPECT_EQ(game.verdict.reason, end_reason::max_length);
  ASSERT_EQ(game.moves.size(), 3u);
  EXPECT_TRUE(game.moves[0].book);
  EXPECT_FALSE(game.moves[1].book);

  black->quit();
  const auto bl = lines_of(log_path("black"));
  ASSERT_GE(bl.size(), 5u);
  EXPECT_EQ(bl[4], "position fen 4k3/8/8/8/8/8/8/R3K3 w - - 0 1 moves a1a2");
}

class BadMoveTest : public GameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadMoveTest, LosesTheGame) {
  auto white = started(fake("white", {"--moves", GetParam()}));
  auto black = started(fake("black", {}));
  const game_record_t game = play_game(*white, *black, {}, settings(milliseconds(1000)));
  EXPECT_EQ(game.verdict.result, result_t::black_wins);
  EXPECT_EQ(game.verdict.reason, end_reason::illegal_move);
  EXPECT_EQ(game.loser, WHITE);
  EXPECT_EQ(game.detail, GetParam());
  EXPECT_TRUE(game.moves.empty());
}

// Off the board, a black move, a promotion that is none, a null move, the "no move" word
// in a position with moves, and text that is no move at all.
INSTANTIATE_TEST_SUITE_P(Replies, BadMoveTest,
                         ::testing::Values("e2e5", "e7e5", "e2e4q", "0000", "(none)", "e2",
                                           "castle"));

TEST_F(GameTest, MoveAfterTheFlagLosesUnlessWithinTheMargin) {
  auto white = started(fake("white", {"--sleep", "300"}));
  auto black = started(fake("black", {}));
  const game_record_t late = play_game(*white, *black, {}, settings(milliseconds(100)));
  EXPECT_EQ(late.verdict.reason, end_reason::time_forfeit);
  EXPECT_EQ(late.loser, WHITE);
  EXPECT_EQ(late.verdict.result, result_t::black_wins);
  EXPECT_NE(describe(late).find("White loses on time"), std::string::npos);
  EXPECT_TRUE(white->running());  // it did answer, so it stays in the match

  game_settings_t s = settings(milliseconds(100));
  s.margin = milliseconds(1000);
  s.max_plies = 1;
  const game_record_t spared = play_game(*white, *black, {}, s);
  EXPECT_EQ(spared.verdict.reason, end_reason::max_length);
}

// Each move takes a little more than 150 ms on a clock of 300 ms with 100 ms added per
// move: the reserve shrinks by the overrun each move and runs out at the fourth.
TEST_F(GameTest, IncrementKeepsASlowEngineGoingForAWhile) {
  auto white = started(fake("white", {"--sleep", "150"}));
  auto black = started(fake("black", {}));
  const game_record_t game =
      play_game(*white, *black, {}, settings(milliseconds(300), milliseconds(100)));
  EXPECT_EQ(game.verdict.reason, end_reason::time_forfeit);
  EXPECT_EQ(game.loser, WHITE);
  EXPECT_EQ(game.moves.size(), 6u);  // three moves each before white's flag falls
}

std::vector<std::string> go_lines(const std::vector<std::string>& log) {
  std::vector<std::string> go;
  for (const auto& line : log)
    if (line.rfind("go ", 0) == 0) go.push_back(line);
  return go;
}

// Two moves per period of one second: each go names the moves left in the period, and the
// clock that played the period's last move has the next second added.
TEST_F(GameTest, PeriodsSendMovesToGoAndRefillTheClock) {
  auto white = started(fake("white", {}));
  auto black = started(fake("black", {}));
  game_settings_t s;
  s.tc = *parse_time_control("2/1");
  s.max_plies = 6;
  EXPECT_EQ(play_game(*white, *black, {}, s).verdict.reason, end_reason::max_length);
  white->quit();
  black->quit();

  for (const char* side : {"white", "black"}) {
    const auto go = go_lines(lines_of(log_path(side)));
    ASSERT_EQ(go.size(), 3u) << side;
    const int own = std::string(side) == "white" ? 0 : 1;
    const int expected_to_go[] = {2, 1, 2};
    const int least_left[] = {1000, 900, 1900};
    const int most_left[] = {1000, 1000, 2000};
    for (std::size_t i = 0; i < go.size(); ++i) {
      int times[2] = {0, 0};
      int to_go = 0;
      ASSERT_EQ(std::sscanf(go[i].c_str(), "go wtime %d btime %d winc 0 binc 0 movestogo %d",
                            &times[0], &times[1], &to_go),
                3)
          << go[i];
      EXPECT_EQ(to_go, expected_to_go[i]) << go[i];
      EXPECT_GE(times[own], least_left[i]) << go[i];
      EXPECT_LE(times[own], most_left[i]) << go[i];
    }
  }
}

// 250 ms a move on three moves per 600 ms: after two moves less than 100 ms are left, and
// the period's time comes only after the third, too late.
TEST_F(GameTest, PeriodTimeComesAfterThePeriodsLastMove) {
  auto white = started(fake("white", {"--sleep", "250"}));
  auto black = started(fake("black", {}));
  game_settings_t s;
  s.tc = *parse_time_control("3/0.6");
  const game_record_t game = play_game(*white, *black, {}, s);
  EXPECT_EQ(game.verdict.reason, end_reason::time_forfeit);
  EXPECT_EQ(game.loser, WHITE);
  EXPECT_EQ(game.moves.size(), 4u);
}

TEST_F(GameTest, CrashLosesAndIsReported) {
  auto white = started(fake("white", {"--crash-at", "2"}));
  auto black = started(fake("black", {}));
  const game_record_t game = play_game(*white, *black, {}, settings(milliseconds(1000)));
  EXPECT_EQ(game.verdict.reason, end_reason::crash);
  EXPECT_EQ(game.loser, WHITE);
  EXPECT_EQ(game.moves.size(), 2u);
  EXPECT_NE(game.detail.find("exited with code 3"), std::string::npos) << game.detail;
  EXPECT_FALSE(white->running());

  // A restart brings the engine back for the next game.
  std::string error;
  ASSERT_TRUE(white->start(&error)) << error;
  EXPECT_TRUE(white->running());
}

TEST_F(GameTest, EngineThatNeverAnswersLosesOnTimeAndIsRecovered) {
  auto white = started(fake("white", {"--hang-at", "1"}));
  auto black = started(fake("black", {}));
  const game_record_t game = play_game(*white, *black, {}, settings(milliseconds(200)));
  EXPECT_EQ(game.verdict.reason, end_reason::time_forfeit);
  EXPECT_NE(game.detail.find("no move"), std::string::npos);
  ASSERT_TRUE(white->running());  // it answered "stop", so it can play on

  game_settings_t s = settings(milliseconds(1000));
  s.max_plies = 2;
  EXPECT_EQ(play_game(*white, *black, {}, s).verdict.reason, end_reason::max_length);
  white->quit();
  const auto wl = lines_of(log_path("white"));
  EXPECT_NE(std::find(wl.begin(), wl.end(), "stop"), wl.end());
}

TEST_F(GameTest, StartFailsWithoutHandshake) {
  uci_engine silent(fake("silent", {"--no-uciok"}), milliseconds(200));
  std::string error;
  EXPECT_FALSE(silent.start(&error));
  EXPECT_NE(error.find("uciok"), std::string::npos) << error;

  engine_config missing;
  missing.command = (dir_ / "no-such-engine").string();
  uci_engine absent(missing, milliseconds(20000));  // ends at once: the shell exits
  EXPECT_FALSE(absent.start(&error));
  EXPECT_NE(error.find("closed its output"), std::string::npos) << error;
}

// Chess960: both engines are told in the handshake, castling goes out as the king taking
// its rook whichever form the engine used, and the PGN names the variant and the start.
TEST_F(GameTest, Chess960GameFromItsStartPosition) {
  testing_support::chess960_setting on(true);
  engine_config w = fake("white", {"--moves", "b1h1"});
  w.chess960 = true;
  w.options = {{"Hash", "16"}};
  engine_config b = fake("black", {"--moves", "b8g8"});
  b.chess960 = true;
  auto white = started(w);
  auto black = started(b);
  const std::string fen = "rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq -";
  game_settings_t s = settings(milliseconds(1000));
  s.max_plies = 4;
  s.chess960 = true;

  const game_record_t game = play_game(*white, *black, {fen, {}}, s);
  EXPECT_TRUE(game.chess960);
  EXPECT_EQ(game.verdict.reason, end_reason::max_length);
  ASSERT_EQ(game.moves.size(), 4u);
  EXPECT_EQ(game.moves[0].san, "O-O");
  EXPECT_EQ(game.moves[1].san, "O-O");

  white->quit();
  black->quit();
  const auto wl = lines_of(log_path("white"));
  ASSERT_GE(wl.size(), 9u);
  EXPECT_EQ(wl[1], "setoption name UCI_Chess960 value true");
  EXPECT_EQ(wl[2], "setoption name Hash value 16");
  EXPECT_EQ(wl[6], "position fen " + fen + " 0 1");
  EXPECT_EQ(wl[8], "position fen " + fen + " 0 1 moves b1h1 b8h8");

  const std::string pgn = format_pgn(game, {});
  EXPECT_NE(pgn.find("[Variant \"Chess960\"]\n[SetUp \"1\"]\n[FEN \"" + fen + " 0 1\"]\n"),
            std::string::npos)
      << pgn;
  const book_t book = parse_pgn_book(pgn);
  ASSERT_EQ(book.openings.size(), 1u);
  std::vector<move_t> played;
  for (const auto& m : game.moves) played.push_back(m.move);
  EXPECT_EQ(book.openings[0].moves, played);

  // Without a book position the standard start is played as Chess960, and says so.
  auto again_white = started(w);
  auto again_black = started(fake("black_again", {}));
  s.max_plies = 1;
  const game_record_t standard_start = play_game(*again_white, *again_black, {}, s);
  EXPECT_EQ(standard_start.start_fen, std::string(initial_fen) + " 0 1");
}

// What we write must read back: the PGN of a played game, parsed as a book, gives the
// same moves (SAN, move numbers, comments and wrapping together).
TEST_F(GameTest, PgnOfAPlayedGameReadsBack) {
  auto white = started(fake("white", {}));
  auto black = started(fake("black", {}));
  game_board board;
  const opening_t opening{"", {board.parse_uci("e2e4")}};
  game_settings_t s = settings(milliseconds(5000));
  s.max_plies = 120;
  const game_record_t game = play_game(*white, *black, opening, s);
  ASSERT_GT(game.moves.size(), 10u);

  const book_t book = parse_pgn_book(format_pgn(game, {}));
  ASSERT_EQ(book.openings.size(), 1u);
  EXPECT_TRUE(book.warnings.empty());
  std::vector<move_t> played;
  for (const auto& m : game.moves) played.push_back(m.move);
  EXPECT_EQ(book.openings[0].moves, played);
}

TEST_F(GameTest, FixedNodesReplaceTheClock) {
  // White takes longer for each move than the whole clock holds; black answers at once, with
  // room to spare on a loaded machine.
  engine_config w = fake("white", {"--sleep", "1500"});
  w.nodes = 5000;
  auto white = started(w);
  auto black = started(fake("black", {}));
  game_settings_t s = settings(milliseconds(1000));
  s.max_plies = 4;
  const game_record_t game = play_game(*white, *black, {}, s);
  EXPECT_EQ(game.verdict.reason, end_reason::max_length);
  white->quit();
  black->quit();
  const auto wl = lines_of(log_path("white"));
  EXPECT_EQ(std::count(wl.begin(), wl.end(), "go nodes 5000"), 2);
  EXPECT_EQ(std::count_if(wl.begin(), wl.end(),
                          [](const std::string& l) { return l.rfind("go wtime", 0) == 0; }),
            0);
  const auto bl = lines_of(log_path("black"));
  EXPECT_EQ(std::count_if(bl.begin(), bl.end(),
                          [](const std::string& l) { return l.rfind("go wtime", 0) == 0; }),
            2);
}

// White's engine thinks it is lost, black's that it wins: the second agreeing move of
// each side ends the game.
TEST_F(GameTest, AgreedScoresEndTheGame) {
  auto white = started(fake("white", {"--info", "info depth 5 score cp -700"}));
  auto black = started(fake("black", {"--info", "info depth 5 score cp 650"}));
  game_settings_t s = settings(milliseconds(5000));
  s.adjudication.resign = {2, 600};
  const game_record_t game = play_game(*white, *black, {}, s);
  EXPECT_EQ(game.verdict.reason, end_reason::resign_adjudication);
  EXPECT_EQ(game.verdict.result, result_t::black_wins);
  EXPECT_EQ(game.moves.size(), 4u);
  EXPECT_EQ(describe(game), "Black wins by adjudication: both engines agree");
  EXPECT_NE(format_pgn(game, {}).find("[Termination \"adjudication\"]"), std::string::npos);

  s.adjudication = {};
  s.adjudication.draw = {1, 3, 700};
  EXPECT_EQ(play_game(*white, *black, {}, s).verdict.reason, end_reason::draw_adjudication);
}

// The whole program on the stand-in engines: nodes for both from -each, and a sequential
// test that one engine loses every game by resignation: the ratio is past its bound from
// the second pair on, but the test decides only at its least number of pairs, and then no
// further game starts.
TEST_F(GameTest, SequentialTestStopsTheMatch) {
  const std::string loser = fake("a", {"--info", "info depth 1 score cp -900"}, "A").command;
  const std::string winner = fake("b", {"--info", "info depth 1 score cp 900"}, "B").command;
  const std::string command = shell_quoted(ORVANE_MATCH_EXE) + " -engine cmd=" +
                              shell_quoted(loser) + " name=A -engine cmd=" +
                              shell_quoted(winner) + " name=B -each nodes=777 -games 80" +
                              " -sprt elo0=0 elo1=5 -resign movecount=2 score=600" +
                              " -pgnout " + shell_quoted(pgn_path().string()) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << out;

  const std::string last = "Finished game " + std::to_string(2 * SPRT_MIN_PAIRS) + " ";
  const std::string beyond = "Finished game " + std::to_string(2 * SPRT_MIN_PAIRS + 1) + " ";
  EXPECT_NE(out.find(last), std::string::npos) << out;
  EXPECT_EQ(out.find(beyond), std::string::npos) << out;
  EXPECT_NE(out.find("Score of A vs B: 0 - " + std::to_string(2 * SPRT_MIN_PAIRS) + " - 0"),
            std::string::npos) << out;
  EXPECT_NE(out.find("SPRT elo0=0 elo1=5 alpha=0.05 beta=0.05: LLR -7.75 [-2.94, 2.94], 2 pairs"),
            std::string::npos) << out;
  EXPECT_NE(out.find("SPRT: H0 accepted"), std::string::npos) << out;
  EXPECT_NE(out.find("Pairs scoring 0, 1/2, 1, 3/2, 2: " + std::to_string(SPRT_MIN_PAIRS) +
                     ", 0, 0, 0, 0"),
            std::string::npos) << out;
  EXPECT_NE(out.find("resign adjudication " + std::to_string(2 * SPRT_MIN_PAIRS)),
            std::string::npos) << out;
  const auto al = lines_of(log_path("a"));
  EXPECT_EQ(std::count(al.begin(), al.end(), "go nodes 777"), 4 * SPRT_MIN_PAIRS);
  // No side had a clock.
  const auto pgn = lines_of(pgn_path());
  EXPECT_EQ(std::count(pgn.begin(), pgn.end(), "[TimeControl \"-\"]"), 2 * SPRT_MIN_PAIRS);
}

TEST(InfoLine, KeepsTheLastScoreAndItsDepth) {
  search_report r;
  read_info_line("info depth 3 seldepth 5 score cp -35 nodes 100 pv e2e4", &r);
  EXPECT_TRUE(r.has_score);
  EXPECT_EQ(r.depth, 3);
  EXPECT_EQ(r.score, -35);
  read_info_line("info depth 4 currmove e2e4 currmovenumber 1", &r);  // no score: kept
  EXPECT_EQ(r.depth, 3);
  read_info_line("info string score cp 900", &r);  // free text
  EXPECT_EQ(r.score, -35);
  read_info_line("info depth 9 score mate -2 lowerbound", &r);
  EXPECT_TRUE(r.mate);
  EXPECT_EQ(r.score, -2);
  EXPECT_EQ(r.depth, 9);
  read_info_line("bestmove e2e4", &r);
  EXPECT_EQ(r.depth, 9);
}

TEST(TimeControl, ParsesSecondsWithDecimals) {
  struct tc_case {
    const char* text;
    int period_moves;  // 0: the whole game
    int base_ms, increment_ms;
    const char* tag;  // as the PGN writes it back
  };
  const tc_case cases[] = {
      {"10+0.1", 0, 10000, 100, "10+0.1"},     {"0.5", 0, 500, 0, "0.5"},
      {"2+0.05", 0, 2000, 50, "2+0.05"},       {"40/10", 40, 10000, 0, "40/10"},
      {"40/10+0", 40, 10000, 0, "40/10"},      {"20/0.5+0.1", 20, 500, 100, "20/0.5+0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto tc = parse_time_control(c.text);
    ASSERT_TRUE(tc);
    EXPECT_EQ(tc->period_moves, c.period_moves);
    EXPECT_EQ(tc->base, milliseconds(c.base_ms));
    EXPECT_EQ(tc->increment, milliseconds(c.increment_ms));
    EXPECT_EQ(time_control_tag(*tc), c.tag);
  }

  for (const char* bad : {"", "abc", "10+", "+1", "0", "-1", "10+x", "5s", "/10", "0/10",
                          "-4/10", "+4/10", " 4/10", "x/10", "40/", "40/0", "40/10/5",
                          "999999/10"})
    EXPECT_FALSE(parse_time_control(bad)) << bad;
}

// The clock of one side through a few moves: (time used, time left after it, movestogo
// for the next move), all in ms.
TEST(TimeControl, ClockArithmetic) {
  struct step {
    int used;
    int left;
    int to_go;
  };
  struct clock_case {
    const char* tc;
    int to_go_first;
    std::vector<step> steps;
  };
  const clock_case cases[] = {
      {"1", 0, {{300, 700, 0}, {650, 50, 0}, {80, 0, 0}}},         // sudden death, then out
      {"1+0.1", 0, {{300, 800, 0}, {900, 100, 0}}},                // the increment after the move
      {"3/1", 3, {{100, 900, 2}, {100, 800, 1}, {100, 1700, 3}, {1650, 50, 2}}},
      {"2/0.5+0.05", 2, {{100, 450, 1}, {100, 900, 2}}},           // increment and period together
      {"1/0.2", 1, {{150, 250, 1}, {250, 200, 1}}},                // every move is a period's last
  };
  for (const auto& c : cases) {
    const auto tc = parse_time_control(c.tc);
    ASSERT_TRUE(tc) << c.tc;
    player_clock_t clock = start_clock(*tc);
    EXPECT_EQ(clock.left, tc->base) << c.tc;
    EXPECT_EQ(moves_to_go(*tc, clock), c.to_go_first) << c.tc;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      charge_move(*tc, &clock, milliseconds(c.steps[i].used));
      EXPECT_EQ(clock.left, milliseconds(c.steps[i].left)) << c.tc << " move " << i + 1;
      EXPECT_EQ(moves_to_go(*tc, clock), c.steps[i].to_go) << c.tc << " move " << i + 1;
    }
  }
}

TEST(Pgn, TagsMoveNumbersCommentsAndLineLength) {
  game_record_t game;
  game.white = "A \"quoted\"";
  game.black = "B";
  game.start_fen = "4k3/8/8/8/8/8/8/R3K3 b - - 0 41";
  game.first_fullmove = 41;
  game.first_side = BLACK;
  game.moves.push_back({0, "Kd7", true, {}, {}});
  search_report r{true, false, 25, 7};
  game.moves.push_back({0, "Ra2", false, r, std::chrono::microseconds(500000)});
  for (int i = 0; i < 60; ++i) game.moves.push_back({0, i % 2 ? "Ra1" : "Kd8", false, {}, {}});
  game.verdict = {result_t::black_wins, end_reason::time_forfeit};
  game.loser = WHITE;
  game.detail = "used 120 ms of 100 ms";

  pgn_header_t header;
  header.date = "2024.01.02";
  header.round = 7;
  header.time_control = "10+0.1";
  const std::string pgn = format_pgn(game, header);

  EXPECT_NE(pgn.find("[White \"A \\\"quoted\\\"\"]\n"), std::string::npos);
  EXPECT_NE(pgn.find("[Round \"7\"]\n"), std::string::npos);
  EXPECT_NE(pgn.find("[Result \"0-1\"]\n"), std::string::npos);
  EXPECT_NE(pgn.find("[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/8/R3K3 b - - 0 41\"]\n"),
            std::string::npos);
  EXPECT_NE(pgn.find("[TimeControl \"10+0.1\"]\n"), std::string::npos);
  EXPECT_NE(pgn.find("[Termination \"time forfeit\"]\n"), std::string::npos);
  EXPECT_NE(pgn.find("\n\n41... Kd7 {book} 42. Ra2 {+0.25/7 0.50s} 42... Kd8"),
            std::string::npos) << pgn;
  EXPECT_NE(pgn.find("{White loses on time (used 120 ms of 100 ms)}"), std::string::npos);
  EXPECT_EQ(pgn.substr(pgn.size() - 5), "0-1\n\n");

  std::istringstream lines(pgn);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
}  // namespace orvane::match
