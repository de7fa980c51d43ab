// The command loop over pipes: line ends and blanks as GUIs send them, unknown commands,
// "go perft", the position lines of "print", and commands given on the command line.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "support/engine_process.h"
#include "support/search_lines.h"
#include "uci/version.h"

namespace orvane {
namespace {

using testing_support::engine_process;

std::string banner() { return std::string(engine_name) + " " + build_tag + " by " + engine_author; }

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  // Sends the text as it is (line ends included), then "isready", and returns what came
  // before "readyok".
  std::vector<std::string> reply_to_text(const std::string& text, int timeout_ms = 10000) {
    engine.send(text);
    return engine.until_ready(timeout_ms);
  }
  std::vector<std::string> reply_to(const std::string& line) { return reply_to_text(line + "\n"); }

  // A count answers from a thread of its own, maybe after "readyok": its lines up to the
  // last one of "perft" (the total) or of "go perft" (the blank line after the total).
  std::vector<std::string> count_reply(const std::string& line) {
    engine.send_line(line);
    const bool divided = line.rfind("go ", 0) == 0;
    auto lines = engine.read_until(divided ? "Nodes searched" : "perft(");
    if (divided) lines.push_back(engine.read_line().value_or("(none)"));
    return lines;
  }

  // The two lines "print" adds after the board.
  std::vector<std::string> position_lines() {
    const auto lines = reply_to("print");
    if (lines.size() < 2) return lines;
    return {lines.end() - 2, lines.end()};
  }

  engine_process engine{ORVANE_EXE};
};

TEST_F(Commands, CrLfAndTrailingBlanksAreNotPartOfTheCommand) {
  engine.send("uci\r\n");
  const auto identity = engine.read_until("uciok");
  ASSERT_FALSE(identity.empty());
  EXPECT_EQ(identity.back(), "uciok");
  engine.send("isready\r\n");
  EXPECT_EQ(engine.read_line().value_or(""), "readyok");
  engine.send("isready \t \r\n");
  EXPECT_EQ(engine.read_line().value_or(""), "readyok");

  EXPECT_TRUE(reply_to_text("position startpos moves e2e4 e7e5\r\n").empty());
  EXPECT_EQ(position_lines(),
            (std::vector<std::string>{
                "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
                "Side to move: white"}));
  // The move list's last move is read without the carriage return: here it is the only one.
  EXPECT_TRUE(reply_to_text("position startpos moves g1f3\r\n").empty());
  EXPECT_EQ(position_lines()[0], "Fen: rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1");

  engine.send("go depth 3\r\n");
  const auto search = engine.read_until("bestmove");
  ASSERT_FALSE(search.empty());
  EXPECT_TRUE(std::regex_match(search.back(), ::testing_support::best_move_line)) << search.back();
  for (size_t i = 0; i + 1 < search.size(); ++i)
    EXPECT_TRUE(::testing_support::parse_info(search[i]).has_value()) << search[i];
  // depth 3 was read: the last report is of iteration 3.
  ASSERT_GE(search.size(), 2u);
  const auto last = ::testing_support::parse_info(search[search.size() - 2]);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->depth, 3);

  engine.send("quit\r\n");
  EXPECT_EQ(engine.wait_exit(), 0);
}

TEST_F(Commands, UnknownCommandsAreNamedAndProtocolWordsAreNot) {
  struct line_case {
    const char* line;
    std::vector<std::string> reply;
  };
  const line_case cases[] = {
      {"gox", {"info string unknown command: gox"}},
      {"printx", {"info string unknown command: printx"}},
      {"quitx", {"info string unknown command: quitx"}},
      {"ucinewgamer", {"info string unknown command: ucinewgamer"}},
      {"isready2", {"info string unknown command: isready2"}},
      {"hello world", {"info string unknown command: hello"}},
      {"Go depth 1", {"info string unknown command: Go"}},
      {"\tnosuch\t", {"info string unknown command: nosuch"}},
      // what the protocol lets a GUI send and the engine need not answer
      {"debug on", {}},
      {"debug off", {}},
      {"debug", {}},
      {"register later", {}},
      {"register name Somebody code 1234", {}},
      {"ucinewgame", {}},
      {"stop", {}},
      {"ponderhit", {}},
      {"", {}},
      {"   ", {}},
      {"\t", {}},
      {"\r", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_to(c.line), c.reply) << "\"" << c.line << "\"";
  // A command followed by words it does not take is still that command.
  engine.send_line("uci please");
  const auto identity = engine.read_until("uciok", 5000);
  ASSERT_FALSE(identity.empty());
  EXPECT_EQ(identity.back(), "uciok");
  // After all that the engine still plays.
  EXPECT_TRUE(reply_to("position startpos moves d2d4").empty());
  engine.send_line("go depth 2");
  EXPECT_FALSE(engine.read_until("bestmove").empty());
}

TEST_F(Commands, GoPerftDividesTheCountByRootMove) {
  struct divide_case {
    const char* position;
    int depth;
    unsigned long long total;
    size_t moves;
  };
  const divide_case cases[] = {
      {"position startpos", 1, 20, 20},
      {"position startpos", 3, 8902, 20},
      {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3,
       97862, 48},
      {"position fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238, 14},
      // after moves, with promotions in the tree; the plain perft is the referee
      {"position fen 8/P1k5/8/8/8/8/6p1/K7 w - - 0 1 moves a1b2 c7b7", 3, 0, 0},
  };
  const std::regex row(R"(([a-h][1-8][a-h][1-8][nbrq]?): (\d+))");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " depth " + std::to_string(c.depth));
    EXPECT_TRUE(reply_to(c.position).empty());
    // The plain perft of the same position is the referee of the total.
    const auto plain = count_reply("perft " + std::to_string(c.depth));
    ASSERT_EQ(plain.size(), 1u);
    const unsigned long long perft_total =
        std::stoull(plain[0].substr(plain[0].find('=') + 1));
    if (c.total != 0) {
      EXPECT_EQ(perft_total, c.total);
    }

    const auto lines = count_reply("go perft " + std::to_string(c.depth));
    ASSERT_GE(lines.size(), 3u);
    // the per-move lines, in the order of their texts, a blank line, the total, a blank line
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], "Nodes searched: " + std::to_string(perft_total));
    EXPECT_EQ(lines.back(), "");
    const size_t moves = lines.size() - 3;
    if (c.moves != 0) {
      EXPECT_EQ(moves, c.moves);
    }
    unsigned long long sum = 0;
    for (size_t i = 0; i < moves; ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
      sum += std::stoull(m[2]);
      if (c.depth == 1) {
        EXPECT_EQ(m[2], "1");
      }
      if (i > 0) {
        EXPECT_LT(lines[i - 1], lines[i]);
      }
    }
    EXPECT_EQ(sum, perft_total);
  }
  // Refusals as for "perft", and no search: no "bestmove" follows.
  for (const char* line : {"go perft", "go perft 0", "go perft -1", "go perft x"})
    EXPECT_EQ(reply_to(line), std::vector<std::string>{"specify depth"}) << line;
  const auto deep = reply_to("go perft 500");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].rfind("info string perft depth 500 is too deep", 0), 0u) << deep[0];
  // "perftx" is no perft but a word "go" does not know and passes over: a search.
  engine.send_line("go perftx depth 1");
  EXPECT_FALSE(engine.read_until("bestmove").empty());
}

TEST_F(Commands, GoPerftStopsARunningSearchFirst) {
  engine.send_line("go infinite");
  engine.read_until("info depth");
  const auto lines = count_reply("go perft 2");
  ASSERT_GE(lines.size(), 4u);
  size_t best = 0;
  while (best < lines.size() && lines[best].rfind("bestmove", 0) != 0) ++best;
  ASSERT_LT(best, lines.size());
  EXPECT_EQ(lines.size() - best - 1, 20u + 3u);  // the count comes after the answer
  EXPECT_EQ(lines[lines.size() - 2], "Nodes searched: 400");
}

TEST_F(Commands, PrintEndsWithTheFenAndTheSideToMove) {
  struct print_case {
    const char* position;
    std::vector<std::string> lines;
  };
  const print_case cases[] = {
      {"position startpos",
       {"Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "Side to move: white"}},
      {"position startpos moves e2e4",
       {"Fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", "Side to move: black"}},
      {"position startpos moves e2e4 a7a6 e4e5 d7d5",
       {"Fen: rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
        "Side to move: white"}},
      // the counters as given, and counted on over the moves
      {"position fen 4k3/8/8/8/8/8/8/4K2R b K - 7 40",
       {"Fen: 4k3/8/8/8/8/8/8/4K2R b K - 7 40", "Side to move: black"}},
      {"position fen 4k3/8/8/8/8/8/8/4K2R b K - 7 40 moves e8d8 e1g1 d8c7",
       {"Fen: 8/2k5/8/8/8/8/8/5RK1 w - - 10 42", "Side to move: white"}},
      {"position fen 6k1/7p/8/8/8/8/P7/3Q2K1 w - - 99 80",
       {"Fen: 6k1/7p/8/8/8/8/P7/3Q2K1 w - - 99 80", "Side to move: white"}},
      {"position fen 6k1/7p/8/8/8/8/P7/3Q2K1 w - - 200 80 moves d1d2",
       {"Fen: 6k1/7p/8/8/8/8/P2Q4/6K1 b - - 201 80", "Side to move: black"}},
      {"position fen 4k3/8/8/8/8/8/8/4K2R w K -",
       {"Fen: 4k3/8/8/8/8/8/8/4K2R w K - 0 1", "Side to move: white"}},
      // a refused position keeps the old one, and its move number
      {"position fen 8/8/8/8/8/8/8/8 w - - 0 70",
       {"Fen: 4k3/8/8/8/8/8/8/4K2R w K - 0 1", "Side to move: white"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    reply_to(c.position);
    EXPECT_EQ(position_lines(), c.lines);
    // What print shows, "position fen" takes back to the same position and counters.
    const std::string fen = position_lines()[0].substr(5);
    EXPECT_TRUE(reply_to("position fen " + fen).empty());
    EXPECT_EQ(position_lines(), c.lines);
  }
  EXPECT_TRUE(reply_to("position startpos moves e2e4").empty());
  EXPECT_TRUE(reply_to("ucinewgame").empty());
  EXPECT_EQ(position_lines()[0], "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

TEST_F(Commands, PrintOfAChess960PositionNamesTheRooksFiles) {
  EXPECT_EQ(reply_to("setoption name UCI_Chess960 value true"),
            std::vector<std::string>{"chess960=1"});
  const std::string fen = "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1";
  EXPECT_TRUE(reply_to("position fen " + fen).empty());
  const auto lines = position_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Fen: bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1");
  EXPECT_TRUE(reply_to("position fen " + lines[0].substr(5) + " moves e2e4").empty());
  EXPECT_EQ(position_lines()[0], "Fen: bbqnnrkr/pppppppp/8/8/4P3/8/PPPP1PPP/BBQNNRKR b HFhf - 0 1");
}

// The command line: each argument one line of input, then the end as on "quit".
std::vector<std::string> run_with_arguments(const std::vector<std::string>& args,
                                            std::optional<int>* exit_code) {
  engine_process e{ORVANE_EXE, args};
  std::vector<std::string> lines;
  if (!e.started()) return lines;
  while (auto line = e.read_line(60000)) lines.push_back(*line);
  *exit_code = e.wait_exit(5000);
  return lines;
}

TEST(CommandLine, EachArgumentIsALineOfInput) {
  std::optional<int> code;
  auto lines = run_with_arguments(
      {"setoption name Hash value 16", "position startpos moves e2e4", "go depth 5"}, &code);
  EXPECT_EQ(code, std::optional<int>(0));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], banner());
  EXPECT_EQ(lines[3], "hash=16MB");
  // the search's answer comes before the end
  EXPECT_TRUE(std::regex_match(lines.back(), ::testing_support::best_move_line)) << lines.back();
  const auto last = ::testing_support::parse_info(lines[lines.size() - 2]);
  ASSERT_TRUE(last.has_value()) << lines[lines.size() - 2];
  EXPECT_EQ(last->depth, 5);

  // "quit" ends it there; a search that waits for "stop" gets it.
  lines = run_with_arguments({"isready", "quit", "isready"}, &code);
  EXPECT_EQ(code, std::optional<int>(0));
  EXPECT_EQ(lines, (std::vector<std::string>{banner(), "threads=1", "hash=128MB", "readyok"}));
  lines = run_with_arguments({"go infinite"}, &code);
  EXPECT_EQ(code, std::optional<int>(0));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines.back(), ::testing_support::best_move_line)) << lines.back();
  lines = run_with_arguments({"nonsense", "print"}, &code);
  EXPECT_EQ(code, std::optional<int>(0));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "info string unknown command: nonsense");
  EXPECT_EQ(lines.back(), "Side to move: white");
}

TEST(CommandLine, BenchInBothForms) {
  std::optional<int> code;
  const auto spread = run_with_arguments({"bench", "4", "3"}, &code);
  EXPECT_EQ(code, std::optional<int>(0));
  const auto joined = run_with_arguments({"bench 4 3"}, &code);
  EXPECT_EQ(code, std::optional<int>(0));
  ASSERT_FALSE(spread.empty());
  ASSERT_FALSE(joined.empty());
  const auto nodes = [](const std::string& line) { return line.substr(0, line.find(" nodes")); };
  EXPECT_EQ(nodes(spread.back()).rfind("bench: ", 0), 0u) << spread.back();
  EXPECT_EQ(nodes(spread.back()), nodes(joined.back()));
}

}  // namespace
}  // namespace orvane
