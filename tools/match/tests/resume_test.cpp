// Matches picked up from their PGN files: the reader against the writer's own output, and
// the program stopped and started again with the same command.
#include "tools/match/resume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/match/book.h"
#include "tools/match/pgn.h"
#include "tools/match/tests/shell.h"

namespace orvane::match {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// The end of a game, read back from the comment the writer put before its result

TEST(ResumeVerdict, EveryEndReadsBackAsWritten) {
  struct end_case {
    end_reason reason;
    result_t result;
    int loser;  // the colour at fault, -1 for none
    std::string detail;
  };
  // Only the forfeit, illegal move and crash rows name a colour at fault, and each gives the win
  // to the other colour. The tablebase ending appears twice because it can end in a win or in a
  // draw.
  const end_case cases[] = {
      {end_reason::checkmate, result_t::white_wins, -1, ""},
      {end_reason::checkmate, result_t::black_wins, -1, ""},
      {end_reason::stalemate, result_t::draw, -1, ""},
      {end_reason::repetition, result_t::draw, -1, ""},
      {end_reason::fifty_moves, result_t::draw, -1, ""},
      {end_reason::insufficient_material, result_t::draw, -1, ""},
      {end_reason::max_length, result_t::draw, -1, ""},
      {end_reason::resign_adjudication, result_t::black_wins, -1, ""},
      {end_reason::draw_adjudication, result_t::draw, -1, ""},
      {end_reason::tablebase_adjudication, result_t::white_wins, -1, ""},
      {end_reason::tablebase_adjudication, result_t::draw, -1, ""},
      {end_reason::time_forfeit, result_t::white_wins, BLACK, "flag fell at -12 ms"},
      {end_reason::time_forfeit, result_t::black_wins, WHITE, "no bestmove"},
      {end_reason::illegal_move, result_t::black_wins, WHITE, "e2e5"},
      {end_reason::crash, result_t::white_wins, BLACK, "exit code 3"},
  };
  for (const end_case& c : cases) {
    game_record_t game;
    game.verdict = {c.result, c.reason};
    game.loser = c.loser;
    game.detail = c.detail;
    game.moves.resize(7);
    const std::string comment = describe(game);
    SCOPED_TRACE(comment);
    // No row expects 7, so the check on the loser passes only if verdict_from_comment writes the
    // value itself, including -1 when nobody is at fault.
    int loser = 7;
    const verdict_t v = verdict_from_comment(comment, c.result, &loser);
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_EQ(v.result, c.result);
    EXPECT_EQ(loser, c.loser);
  }
  int loser = 7;
  // Text that names no known ending gives end_reason::none, and the loser is still reset to -1
  // rather than left at 7.
  EXPECT_EQ(verdict_from_comment("Unfinished", result_t::draw, &loser).reason, end_reason::none);
  EXPECT_EQ(loser, -1);
}

// ---------------------------------------------------------------------------------------
// The reader, on files the writer made

constexpr const char* tc_tag = "8+0.08";

// What read_match_pgn holds a file against. These values have to agree with the defaults of
// game_text, or even the well-formed files would be refused. The games argument is the highest
// round accepted: with 2, a file holding round 3 is refused.
resume_check_t check_of(int games) {
  resume_check_t check;
  check.event = "orvane-match";
  check.names[0] = "new";
  check.names[1] = "old";
  check.time_control = tc_tag;
  check.games = games;
  return check;
}

// Round r as the match writes it: the first engine has white in odd rounds; it wins
// rounds divisible by three, loses those with remainder one, and draws the others.
std::string game_text(int round, const std::string& event = "orvane-match",
                      const std::string& second = "old") {
  game_record_t game;
  // Rounds 1 and 2 form a pair with colours reversed: round 1 gives 0 % 2, so "new" has white, and
  // round 2 gives 1 % 2, so "new" has black.
  const bool swapped = (round - 1) % 2 == 1;
  game.white = swapped ? second : "new";
  game.black = swapped ? "new" : second;
  game.first_side = WHITE;
  played_move_t e4, e5;
  e4.san = "e4";
  e4.book = true;
  e5.san = "e5";
  game.moves = {e4, e5};
  const bool first_wins = round % 3 == 0;
  const bool first_loses = round % 3 == 1;
  if (!first_wins && !first_loses) {
    game.verdict = {result_t::draw, end_reason::draw_adjudication};
  } else {
    // Turns the first engine's result into a colour. Round 3: it wins with white, true != false,
    // so white wins. Round 4: it loses with black, false != true, so white wins again, this time
    // for the second engine. Round 1: it loses with white, false != false, so black wins.
    const bool white_wins = first_wins != swapped;
    game.verdict = {white_wins ? result_t::white_wins : result_t::black_wins,
                    end_reason::resign_adjudication};
  }
  pgn_header_t header;
  header.event = event;
  header.date = "2027.01.02";
  header.round = round;
  header.time_control = tc_tag;
  return format_pgn(game, header);
}

// Games are joined in the order of the list, not sorted by round, so {1, 2, 4, 3, 5} stands for a
// match where game 4 ended before game 3.
std::string games_text(const std::vector<int>& rounds) {
  std::string text;
  for (int r : rounds) text += game_text(r);
  return text;
}

// Indices count from zero, so round 4 shows up as 3. The order is that of r.games, which lets a
// test check that the reader keeps the order of the file.
std::vector<int> indices_of(const resumed_pgn_t& r) {
  std::vector<int> v;
  for (const resumed_game_t& g : r.games) v.push_back(g.index);
  return v;
}

TEST(ResumeReader, KeepsTheWholeGamesInTheirOrder) {
  const std::string whole = games_text({1, 2, 4, 3, 5});
  // Sixth in the file but numbered round 8, so accepting it also shows that a gap (rounds 6 and 7)
  // is allowed. Being a draw, its text ends in a result containing "1/2", which the cases below
  // search for to place their cuts.
  const std::string sixth = game_text(8);  // a draw
  struct read_case {
    const char* what;
    std::string text;
    std::vector<int> indices;
    std::string kept;
    int dropped;
  };
  // A damaged last game is no error: it is left out of kept_text and counted once in dropped,
  // while the games before it stay. If only the last two characters are gone, the result is
  // complete, so the game counts (round 8, index 7) and kept_text has the missing ending restored.
  const read_case cases[] = {
      {"an empty file", "", {}, "", 0},
      {"blank lines only", "\n\n", {}, "", 0},
      {"whole games, finished out of order", whole, {0, 1, 3, 2, 4}, whole, 0},
      {"cut in the moves of a game", whole + sixth.substr(0, sixth.find("e5")), {0, 1, 3, 2, 4},
       whole, 1},
      {"cut in the tags of a game", whole + sixth.substr(0, 30), {0, 1, 3, 2, 4}, whole, 1},
      {"cut inside the result", whole + sixth.substr(0, sixth.rfind("1/2") + 2),
       {0, 1, 3, 2, 4}, whole, 1},
      {"cut after the result, before the blank line",
       whole + sixth.substr(0, sixth.size() - 2), {0, 1, 3, 2, 4, 7}, whole + sixth, 0},
      {"a game without a result", whole + sixth.substr(0, sixth.rfind("1/2")) + "*\n\n",
       {0, 1, 3, 2, 4}, whole, 1},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    resumed_pgn_t r;
    std::string error;
    // The limit of 100 is far above round 8, so no case here can fail on the number of games.
    ASSERT_TRUE(read_match_pgn(c.text, check_of(100), &r, &error)) << error;
    EXPECT_EQ(indices_of(r), c.indices);
    EXPECT_EQ(r.kept_text, c.kept);
    EXPECT_EQ(r.dropped, c.dropped);
  }
}

TEST(ResumeReader, GamesCountForTheirEngineWhateverTheColour) {
  resumed_pgn_t r;
  std::string error;
  ASSERT_TRUE(read_match_pgn(games_text({1, 2, 3, 4}), check_of(10), &r, &error)) << error;
  ASSERT_EQ(r.games.size(), 4u);
  // Round 1: new (white) loses; 2: a draw; 3: new (white) wins; 4: new (black) loses.
  const result_t results[] = {result_t::black_wins, result_t::draw, result_t::white_wins,
                              result_t::white_wins};
  const end_reason reasons[] = {end_reason::resign_adjudication, end_reason::draw_adjudication,
                                end_reason::resign_adjudication, end_reason::resign_adjudication};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.games[std::size_t(i)].record.verdict.result, results[i]) << i;
    EXPECT_EQ(r.games[std::size_t(i)].record.verdict.reason, reasons[i]) << i;
  }
  // Index 3 is round 4, where "old" has white. The white win recorded there is thus a loss for
  // "new": verdicts stay by colour, and the names tell which engine gains.
  EXPECT_EQ(r.games[3].record.white, "old");
}

TEST(ResumeReader, RefusesGamesOfAnotherMatch) {
  struct foreign_case {
    const char* what;
    std::string text;
    int games;
  };
  std::string swapped_names = game_text(1);
  swapped_names.replace(swapped_names.find("new"), 3, "old");
  std::string other_clock = game_text(2);
  // Only the clock text changes; names, event and round still fit the check, so the clock alone
  // has to cause the refusal.
  other_clock.replace(other_clock.find(tc_tag), std::string(tc_tag).size(), "10+0.1");
  // In the cases with several games the file starts with a valid one, so a good beginning must not
  // let a later foreign or repeated game through. One bad game refuses the whole file.
  const foreign_case cases[] = {
      {"another event", games_text({1}) + game_text(2, "gauntlet"), 10},
      {"another opponent", games_text({1}) + game_text(2, "orvane-match", "stockfish"), 10},
      {"the colours of the other game of the pair", swapped_names, 10},
      {"another time control", other_clock, 10},
      {"a round past the last game", games_text({1, 2, 3}), 2},
      {"a round twice", games_text({1, 2, 1}), 10},
  };
  for (const foreign_case& c : cases) {
    SCOPED_TRACE(c.what);
    resumed_pgn_t r;
    std::string error;
    EXPECT_FALSE(read_match_pgn(c.text, check_of(c.games), &r, &error));
    // The message has to point to a game by its round, so that the user can find it in the file.
    EXPECT_NE(error.find("round "), std::string::npos) << error;
  }
}

// ---------------------------------------------------------------------------------------
// The program, stopped and started again

using orvane::match::testing_shell::output_of;
using orvane::match::testing_shell::shell_quoted;

// Read in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, which then fails the counts in the tests.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program is started on it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each round's moves (comments left out: they hold the times) by round number.
std::map<std::string, std::vector<std::string>> moves_by_round(const std::string& pgn) {
  // Keying by round removes the order in which games ended, which may differ between runs with two
  // games at a time. A round played twice would append its moves to the same list, so the
  // comparison would still notice it.
  std::map<std::string, std::vector<std::string>> rounds;
  std::string round;
  pgn_events_t on;
  on.tag = [&](const std::string& name, const std::string& value) {
    if (name == "Round") round = value;
  };
  on.token = [&](const std::string& token) { rounds[round].push_back(token); };
  scan_pgn(pgn, on);
  return rounds;
}

class ResumedMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("orvane-resume-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Only the path is set here. The file does not exist until a run or write_file creates it, so
    // the first run in a test starts a new match.
    pgn_ = dir_ / "games.pgn";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The same command every time: a fixed match, or a sequential test, of two stand-ins
  // that play their first legal move, from a shuffled book.
  std::string run(const std::string& extra = "-games 8") const {
    // Quoted twice: here for the command inside cmd=, and again below for the outer shell. The
    // outer shell strips only its own layer, so a path with spaces reaches the match program still
    // quoted.
    const std::string fake = shell_quoted(ORVANE_MATCH_FAKE);
    const std::string book = std::string(ORVANE_BOOKS_DIR) + "/openings.pgn";
    // The fixed seed makes the shuffled book repeat, which the comparison of moves between runs
    // depends on. Error output is merged in, so refusals can be searched for and failures show
    // everything printed.
    const std::string command =
        shell_quoted(ORVANE_MATCH_EXE) + " -engine " + shell_quoted("cmd=" + fake) + " name=A" +
        " -engine " + shell_quoted("cmd=" + fake) + " name=B -tc 20+0.1 -maxplies 40" +
        " -book " + shell_quoted(book) + " -seed 5 -concurrency 2 " + extra + " -pgnout " +
        shell_quoted(pgn_.string()) + " 2>&1";
    return output_of(command);
  }

  fs::path dir_;
  fs::path pgn_;
};

TEST_F(ResumedMatch, GoesOnWhereItStoppedWithTheSameOpenings) {
  const std::string first = run();
  const std::string whole = file_text(pgn_);
  // All the cases below are cut from this one uninterrupted run, so the test stops here if it is
  // not complete.
  ASSERT_EQ(count_of(whole, "[Event "), 8) << first;
  const auto expected = moves_by_round(whole);

  struct stop_case {
    const char* what;
    std::size_t games_kept;  // whole games left in the file, in the order they ended
    bool cut_in_a_game;      // part of the next game left behind it
  };
  // Games are kept in the order they ended, so with two running at once the missing rounds need
  // not be the last ones.
  const stop_case cases[] = {
      {"an empty file", 0, false},
      {"stopped between two pairs", 4, false},
      {"stopped in the middle of a pair", 3, false},
      {"stopped while a game was written", 5, true},
      {"a finished match", 8, false},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t end = 0;
    // Searching from end + 1 skips the tag already found, so after four steps end is the start of
    // the fifth game. With no games kept it stays 0 and the file is empty; with all eight there is
    // no next tag, hence the separate line below.
    for (std::size_t i = 0; i < c.games_kept; ++i) end = whole.find("[Event ", end + 1);
    if (c.games_kept == 8) end = whole.size();
    // Leaves the first 120 characters of the sixth game, which must be less than the whole of it
    // for the piece to count as cut.
    if (c.cut_in_a_game) end += 120;
    write_file(pgn_, whole.substr(0, end));

    const std::string out = run();
    const std::string pgn = file_text(pgn_);
    // A game that was cut is played again: five kept games leave three to play, the cut one among
    // them.
    EXPECT_EQ(count_of(out, "Finished game"), 8 - int(c.games_kept)) << out;
    if (c.games_kept > 0) {
      EXPECT_NE(out.find("Resumed from " + pgn_.string() + ": " + std::to_string(c.games_kept) +
                         " games"),
                std::string::npos)
          << out;
    }
    EXPECT_EQ(count_of(out, "left out 1 piece"), c.cut_in_a_game ? 1 : 0) << out;
    // Every round once, each with the moves the uninterrupted match played, and the same
    // score at the end.
    EXPECT_EQ(moves_by_round(pgn), expected);
    // Everything from the first "Score of" to the end of the output is compared, so nothing
    // printed there may depend on timing.
    const std::string score = first.substr(first.find("Score of"));
    EXPECT_EQ(out.substr(out.find("Score of")), score) << out;
  }
}

// A sequential test that had decided prints its decision again and plays nothing; games
// of another match are left alone.
TEST_F(ResumedMatch, DecidedTestAndForeignFile) {
  std::string won;  // every pair won by A: the test accepts elo1 once enough pairs are in
  // Eighty rounds make forty pairs, each scoring two points for A. The games carry no moves, so
  // their tags and results alone must be enough to resume from.
  for (int round = 1; round <= 80; ++round) {
    game_record_t game;
    const bool swapped = (round - 1) % 2 == 1;
    game.white = swapped ? "B" : "A";
    game.black = swapped ? "A" : "B";
    game.verdict = {swapped ? result_t::black_wins : result_t::white_wins,
                    end_reason::resign_adjudication};
    pgn_header_t header;
    header.date = "2027.01.02";
    header.round = round;
    // Has to equal the -tc value in run(), or the file would be refused as another match. The
    // event is left at its default because run() passes none either.
    header.time_control = "20+0.1";
    won += format_pgn(game, header);
  }
  write_file(pgn_, won);
  // The argument replaces the default "-games 8", so this run is a sequential test without that
  // fixed length.
  const std::string out = run("-sprt elo0=0 elo1=5");
  EXPECT_EQ(count_of(out, "Finished game"), 0) << out;
  EXPECT_NE(out.find("SPRT: H1 accepted (elo1=5)"), std::string::npos) << out;
  EXPECT_NE(out.find("Score of A vs B: 80 - 0 - 0"), std::string::npos) << out;
  // A resumed match with nothing left to play must leave its file identical to the byte.
  EXPECT_EQ(file_text(pgn_), won);

  std::string foreign = won;
  // With the quotes included, only a whole quoted value "B" matches, which renames the opponent
  // and nothing else. The loop ends because the replacement does not contain the text searched
  // for.
  for (std::size_t at; (at = foreign.find("\"B\"")) != std::string::npos;)
    foreign.replace(at, 3, "\"C\"");
  write_file(pgn_, foreign);
  const std::string refused = run("-sprt elo0=0 elo1=5");
  EXPECT_NE(refused.find("played in another match"), std::string::npos) << refused;
  EXPECT_EQ(count_of(refused, "Finished game"), 0) << refused;
  // The refusal must come before anything is written, since the file belongs to a different match.
  EXPECT_EQ(file_text(pgn_), foreign);
}

}  // namespace
}  // namespace orvane::match
