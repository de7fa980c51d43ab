// The real program over pipes, as a GUI drives it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "support/engine_process.h"
#include "uci/version.h"

namespace orvane {
namespace {

using testing_support::engine_process;

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.started());
    auto first = engine.read_line();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, std::string(engine_name) + " " + build_tag + " by " + engine_author);
    EXPECT_EQ(engine.read_line().value_or(""), "threads=1");
    EXPECT_EQ(engine.read_line().value_or(""), "hash=128MB");
  }

  // Sends the line, then "isready", and returns what came before "readyok".
  std::vector<std::string> reply_to(const std::string& line, int timeout_ms = 10000) {
    engine.send_line(line);
    return engine.until_ready(timeout_ms);
  }

  std::vector<std::string> board_print() { return reply_to("print"); }

  engine_process engine{ORVANE_EXE};
};

TEST_F(Protocol, UciHandshake) {
  std::vector<std::string> expected = {
      std::string("id name ") + engine_name + " " + build_tag,
      std::string("id author ") + engine_author,
      "option name Hash type spin default 128 min 1 max 65536",
      "option name Threads type spin default 1 min 1 max 256",
      "option name Ponder type check default false",
      "option name SyzygyPath type string default <empty>",
      "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
      "option name Move Overhead type spin default 10 min 0 max 5000",
      "option name MultiPV type spin default 1 min 1 max 256",
      "option name Clear Hash type button",
      "option name UCI_Chess960 type check default false",
      "option name Use NNUE type check default true",
      "option name EvalFile type string default <embedded>",
      "option name Syzygy50MoveRule type check default true",
      "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
      "option name Debug Log File type string default <empty>",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin default 2850 min 1320 max 2850",
      "option name Skill Level type spin default 20 min 0 max 20",
      "option name UCI_ShowWDL type check default false",
      "option name UCI_AnalyseMode type check default false",
      "uciok"};
  engine.send_line("uci");
  EXPECT_EQ(engine.read_until("uciok"), expected);
}

TEST_F(Protocol, CommandWordsMatchAsTheLoopTestsThem) {
  EXPECT_TRUE(reply_to("ucinewgame").empty());
  EXPECT_EQ(reply_to("no such command"),
            std::vector<std::string>{"info string unknown command: no"});
  EXPECT_EQ(reply_to("ucinewgamex"),
            std::vector<std::string>{"info string unknown command: ucinewgamex"});
  engine.send_line("isready and more");
  EXPECT_EQ(engine.read_line().value_or(""), "readyok");
}

TEST_F(Protocol, QuitEndsWithExitCodeZero) {
  engine.send_line("quit");
  EXPECT_EQ(engine.wait_exit(), 0);
}

// Commands piped in by a script, the input closed right after them: each is answered
// before the program ends. What has a limit runs to it; what would wait for "stop" is
// stopped; "quit" stops whatever runs.
TEST_F(Protocol, EndOfInputAnswersWhatWasAsked) {
  struct end_case {
    const char* input;
    const char* last;      // prefix of the last line before the exit, "" for none
    const char* reached;   // a line that shows the limit was reached, "" for none
  };
  const end_case cases[] = {
      {"", "", ""},
      {"position startpos\ngo depth 8\n", "bestmove ", "info depth 8 "},
      {"position startpos\ngo nodes 20000\n", "bestmove ", ""},
      {"go movetime 300\n", "bestmove ", ""},
      {"go wtime 500 btime 500\n", "bestmove ", ""},
      {"go infinite\n", "bestmove ", ""},
      {"go ponder wtime 1000 btime 1000\n", "bestmove ", ""},
      {"go depth 3 infinite\n", "bestmove ", ""},
      // A mate search alone has no limit: with no mate to find it would go on for hours.
      {"position startpos\ngo mate 3\n", "bestmove ", ""},
      {"position startpos\ngo btime 100 mate 3\n", "bestmove ", ""},  // not the mover's clock
      // A weak level's node budget is the engine's own, not a limit that was asked for.
      {"setoption name UCI_LimitStrength value true\nposition startpos\ngo mate 3\n",
       "bestmove ", ""},
      {"go depth 99\nquit\n", "bestmove ", ""},
      {"perft 4\n", "perft(4)=197281,", ""},
      {"go perft 2\n", "", "Nodes searched: 400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    engine_process e{ORVANE_EXE};
    ASSERT_TRUE(e.started());
    e.read_until("hash=");
    e.send(c.input);
    e.close_input();
    std::vector<std::string> lines;
    while (auto line = e.read_line(20000)) lines.push_back(*line);
    EXPECT_EQ(e.wait_exit(), std::optional<int>(0));
    if (*c.last == '\0') {
      for (const auto& line : lines) EXPECT_NE(line.rfind("bestmove", 0), 0u) << line;
    } else {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back().rfind(c.last, 0), 0u) << lines.back();
    }
    if (*c.reached != '\0') {
      bool found = false;
      for (const auto& line : lines) found = found || line.rfind(c.reached, 0) == 0;
      EXPECT_TRUE(found) << c.reached;
    }
  }
}

// Once nobody reads the output (the interface is gone), a search with a far limit is not
// run to it for nobody.
TEST_F(Protocol, EndOfInputWithTheReaderGoneEndsTheSearch) {
  for (const char* go : {"go depth 99", "go movetime 100000000", "perft 99"}) {
    engine_process e{ORVANE_EXE};
    ASSERT_TRUE(e.started());
    e.read_until("hash=");
    e.send_line(go);
    if (go[0] == 'g') e.read_until("info depth");
    e.close_input();
    e.close_output();
    EXPECT_TRUE(e.wait_exit(10000).has_value()) << go;
  }
}

TEST_F(Protocol, PrintShowsThePositionSetUp) {
  std::vector<std::string> start = {"",
                                    " r n b q k b n r",
                                    " p p p p p p p p",
                                    " . . . . . . . .",
                                    " . . . . . . . .",
                                    " . . . . . . . .",
                                    " . . . . . . . .",
                                    " P P P P P P P P",
                                    " R N B Q K B N R",
                                    "",
                                    " a b c d e f g h ",
                                    "",
                                    "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                    "Side to move: white"};
  EXPECT_EQ(board_print(), start);
  EXPECT_TRUE(reply_to("position startpos moves e2e4 e7e5 g1f3").empty());
  auto after = board_print();
  ASSERT_EQ(after.size(), start.size());
  EXPECT_EQ(after[4], " . . . . p . . .");
  EXPECT_EQ(after[5], " . . . . P . . .");
  EXPECT_EQ(after[6], " . . . . . N . .");
  EXPECT_TRUE(reply_to("ucinewgame").empty());
  EXPECT_EQ(board_print(), start);
}

TEST_F(Protocol, OptionEchoes) {
  struct option_case {
    const char* line;
    std::vector<std::string> reply;
  };
  const option_case cases[] = {
      {"setoption name Hash value 1", {"hash=1MB"}},
      {"setoption name Hash value 100", {"hash=64MB"}},
      // no size at all keeps the table, saying so
      {"setoption name Hash value 0", {"info string Hash 0 is not a size in MB, keeping 64 MB"}},
      {"setoption name Hash value -5", {"info string Hash -5 is not a size in MB, keeping 64 MB"}},
      {"setoption name Hash value nonsense",
       {"info string Hash nonsense is not a size in MB, keeping 64 MB"}},
      {"setoption name Threads value 300", {"threads=256"}},
      {"setoption name Threads value 0", {"threads=1"}},
      {"setoption name Threads value 3", {"threads=3"}},
      // names in any case, with runs of blanks; several words in a name
      {"setoption name threads value 2", {"threads=2"}},
      {"setoption  name   HASH   value   2", {"hash=2MB"}},
      {"setoption name multipv value 3", {"multipv=3"}},
      {"setoption name MultiPV value 0", {"multipv=1"}},
      {"setoption name MultiPV value 999", {"multipv=256"}},
      {"setoption name move  overhead value 250", {"move_overhead=250"}},
      {"setoption name Move Overhead value 99999", {"move_overhead=5000"}},
      {"setoption name Move Overhead value -3", {"move_overhead=0"}},
      {"setoption name Clear Hash", {}},
      {"setoption name clear hash value", {}},
      {"setoption name Hashes value 8", {"info string unknown option Hashes"}},
      {"setoption name No Such Thing", {"info string unknown option No Such Thing"}},
      {"setoption name UCI_Chess960 value true", {"chess960=1"}},
      {"setoption name UCI_Chess960 value false", {"chess960=0"}},
      {"setoption name uci_chess960 value true", {"chess960=1"}},
      {"setoption name UCI_Chess960 value nonsense",
       {"info string UCI_Chess960 takes true or false, not \"nonsense\"; it stays true"}},
  };
  // 256 worker records and their pawn hash are over half a gigabyte to clear: slow under
  // the sanitizers.
  for (const auto& c : cases) EXPECT_EQ(reply_to(c.line, 120000), c.reply) << c.line;
}

TEST_F(Protocol, HashBeyondTheMaximumIsClampedAndNeverKillsTheEngine) {
  // 65536 MB may or may not be available here; either way the engine answers for it.
  auto reply = reply_to("setoption name Hash value 9999999999");
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_TRUE(reply[0] == "hash=65536MB" || reply[0].rfind("info string", 0) == 0) << reply[0];
  EXPECT_EQ(reply_to("setoption name Hash value 16"), std::vector<std::string>{"hash=16MB"});
}

TEST_F(Protocol, PerftAndSelfTest) {
  // The count comes from a thread of its own, "isready" may be answered before it.
  engine.send_line("perft 3");
  auto reply = engine.read_until("perft(");
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      reply[0], std::regex(R"(perft\(3\)=8902, time: \d+ms, nps: \d+ \(no hashing, bulk counting\))")))
      << reply[0];
  for (const char* line : {"perft", "perft 0", "perft -2", "perft x"})
    EXPECT_EQ(reply_to(line), std::vector<std::string>{"specify depth"}) << line;
  reply = reply_to("perft 500");
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].rfind("info string", 0), 0u) << reply[0];
}

TEST_F(Protocol, SelfTestPassesOnEveryBuild) {
  // Counts about 1.4 billion nodes with every generator cross-checked: give it time.
  EXPECT_EQ(reply_to("test", 600000), (std::vector<std::string>{"......", "errors: 0"}));
}

TEST_F(Protocol, HostileLinesNeitherCrashNorHang) {
  std::string long_line(200000, 'x');
  std::string long_position = "position startpos moves " + std::string(100000, ' ') + "e2e4";
  std::string binary;
  for (int i = 1; i < 256; ++i) binary += char(i == '\n' ? 'n' : i);
  for (const std::string& line :
       {std::string(""), std::string("   "), long_line, binary, long_position,
        std::string("position fen"), std::string("position fen 8/8/8/8/8/8/8/8 w - -"),
        std::string("position fen ") + std::string(5000, '9'),
        std::string("position fen ") + std::string(5000, 'K'),
        std::string("position startpos moves"), std::string("position startpos moves e2"),
        std::string("setoption name Hash value"), std::string("setoption name Threads value"),
        std::string("go"), std::string("stop"), std::string("ponderhit")}) {
    engine.send_line(line);
  }
  engine.send_line("isready");
  auto lines = engine.read_until("readyok");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "readyok");
  // Only refusals (the long word and the binary one are unknown commands), the echo of the
  // empty Threads value (read as 0, so 1 thread), and the
  // reports of the search that "go" started and "stop" ended.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].rfind("info string", 0) == 0 || lines[i] == "threads=1" ||
                lines[i].rfind("info depth ", 0) == 0 || lines[i].rfind("bestmove ", 0) == 0)
        << lines[i];
}

TEST_F(Protocol, RefusedPositionKeepsThePreviousOne) {
  EXPECT_TRUE(reply_to("position startpos moves e2e4").empty());
  auto before = board_print();
  for (const char* fen : {"position fen 8/8/8/8/8/8/8/8 w - -",                 // no kings
                          "position fen kk6/8/8/8/8/8/8/7K w - -",              // two black kings
                          "position fen 4k3/8/8/8/8/8/8/4K2R b - -",            // fine, black to move
                          "position fen 4k3/4R3/8/8/8/8/8/4K3 w - -"}) {       // black in check, white to move
    auto reply = reply_to(fen);
    bool playable = std::string(fen).find("K2R b") != std::string::npos;
    if (playable) {
      EXPECT_TRUE(reply.empty()) << fen;
      before = board_print();
    } else {
      ASSERT_EQ(reply.size(), 1u) << fen;
      EXPECT_EQ(reply[0].rfind("info string", 0), 0u) << reply[0];
      EXPECT_EQ(board_print(), before) << fen;
    }
  }
}

TEST_F(Protocol, BadMoveTokenEndsTheMovesList) {
  auto reply = reply_to("position startpos moves e2e4 e7e5 g1g3 b8c6");
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].rfind("info string", 0), 0u);
  EXPECT_NE(reply[0].find("g1g3"), std::string::npos) << reply[0];
  auto board = board_print();
  EXPECT_EQ(board[1], " r n b q k b n r");  // b8c6 after the bad token was not played
  EXPECT_EQ(board[5], " . . . . P . . .");
  EXPECT_TRUE(reply_to("position startpos moves e2e4 e7e5 ").empty());  // trailing space
}

// Chess960 as a GUI plays it: the option first, then positions whose castling field may
// come in any of the three forms, and castling as the king taking its own rook.
class Chess960Protocol : public Protocol {
 protected:
  void SetUp() override {
    Protocol::SetUp();
    EXPECT_EQ(reply_to("setoption name UCI_Chess960 value true"),
              std::vector<std::string>{"chess960=1"});
  }
  // The print's last words: the castling rights by file.
  std::string printed_rights() {
    const auto lines = board_print();
    return lines.size() == 15 ? lines[11] : "(print of " + std::to_string(lines.size()) + " lines)";
  }
  // The move of the "bestmove" line, without any ponder move.
  std::string best_move(const std::string& position) {
    engine.send_line(position);
    engine.send_line("go depth 3");
    const auto lines = engine.read_until("bestmove");
    if (lines.empty()) return "";
    return lines.back().substr(0, lines.back().find(" ponder"));
  }
};

TEST_F(Chess960Protocol, FenFormsAndRefusedRights) {
  const struct {
    const char* position;
    std::vector<std::string> reply;
    const char* rights;
  } cases[] = {
      {"position fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", {},
       " castling HFhf"},
      {"position fen bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", {},
       " castling HFhf"},
      {"position fen rr2k2r/8/8/8/8/8/8/RR2K2R w KBkb - 0 1", {}, " castling HBhb"},
      {"position fen 4k3/8/8/8/8/8/8/R3K3 w KQ - 0 1",
       {"info string castling right K dropped: no white rook on the king side of the king"},
       " castling A"},
      {"position startpos", {}, " castling HAha"},
      {"position startpos moves e2e4 e7e5 e1e2", {}, " castling ha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(reply_to(c.position), c.reply);
    EXPECT_EQ(printed_rights(), c.rights);
  }
}

// The bench reads its positions as standard chess under either setting.
TEST_F(Chess960Protocol, BenchSignatureDoesNotDependOnTheSetting) {
  auto nodes = [this] {
    const auto lines = reply_to("bench 4 6");
    return lines.empty() ? "" : lines.back().substr(0, lines.back().find(" nodes"));
  };
  const std::string chess960 = nodes();
  EXPECT_EQ(chess960.rfind("bench: ", 0), 0u) << chess960;
  EXPECT_EQ(printed_rights(), " castling HAha");  // the game record is set up again as before
  EXPECT_EQ(reply_to("setoption name UCI_Chess960 value false"),
            std::vector<std::string>{"chess960=0"});
  EXPECT_EQ(nodes(), chess960);
}

TEST_F(Chess960Protocol, CastlingInBothNotations) {
  // Read in either form...
  EXPECT_TRUE(reply_to("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1g1 e8a8").empty());
  auto board = board_print();
  ASSERT_EQ(board.size(), 15u);
  EXPECT_EQ(board[1], " . . k r . . . r");
  EXPECT_EQ(board[8], " R . . . . R K .");
  // ... and written as the king taking its rook: here castling is the only legal move.
  const std::string only_castling = "position fen k4r2/8/8/8/8/7p/7P/6KR w K - 0 1";
  EXPECT_EQ(best_move(only_castling), "bestmove g1h1");
  // Without the setting that right is not one of standard chess: no move at all.
  EXPECT_EQ(reply_to("setoption name UCI_Chess960 value false"),
            std::vector<std::string>{"chess960=0"});
  EXPECT_EQ(best_move(only_castling), "bestmove (none)");
  EXPECT_TRUE(reply_to("position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - moves e1h1 e8c8").empty());
  board = board_print();
  ASSERT_EQ(board.size(), 14u);
  EXPECT_EQ(board[1], " . . k r . . . r");
  EXPECT_EQ(board[8], " R . . . . R K .");
}

}  // namespace
}  // namespace orvane
