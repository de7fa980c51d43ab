// The Debug Log File option over pipes: every line in and out is appended to the file,
// marked, whole, also the lines of the search threads and the board print's pieces.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/temp_dir.h"
#include "support/search_lines.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing_support::engine_process;

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(engine.started());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.read_line().has_value());  // banner, echoes
  }

  std::vector<std::string> reply_to(const std::string& line) {
    engine.send_line(line);
    return engine.until_ready();
  }

  static std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  ::testing_support::temp_dir temp{"orvane-log"};
  const std::string& dir = temp.path;
  engine_process engine{ORVANE_EXE};
};

TEST_F(DebugLog, EveryLineInAndOutIsLoggedWhole) {
  const std::string log = dir + "/engine.log";
  EXPECT_EQ(reply_to("setoption name Debug Log File value " + log),
            std::vector<std::string>{"debug_log_file=" + log});
  engine.send_line("position startpos moves e2e4\r");
  engine.send_line("setoption name Threads value 3");
  EXPECT_EQ(engine.read_line().value_or(""), "threads=3");
  engine.send_line("go depth 6");
  const auto search = engine.read_until("bestmove");
  ASSERT_FALSE(search.empty());
  const auto board = reply_to("print");
  EXPECT_EQ(reply_to("setoption name Debug Log File value"),
            std::vector<std::string>{"debug_log_file=<empty>"});
  EXPECT_TRUE(reply_to("ucinewgame").empty());  // after the end: not logged

  std::vector<std::string> expected = {"<< debug_log_file=" + log, ">> isready", "<< readyok",
                                       ">> position startpos moves e2e4",
                                       ">> setoption name Threads value 3", "<< threads=3",
                                       ">> go depth 6"};
  for (const auto& line : search) expected.push_back("<< " + line);
  expected.push_back(">> print");
  for (const auto& line : board) expected.push_back("<< " + line);
  expected.push_back(">> isready");
  expected.push_back("<< readyok");
  expected.push_back(">> setoption name Debug Log File value");
  // Each line is logged before it goes out, so the log keeps the dialogue's order, the
  // search threads' lines included.
  EXPECT_EQ(lines_of(log), expected);
}

TEST_F(DebugLog, AFileThatCannotBeOpenedLeavesLoggingOffAndAppendingKeepsTheOldLines) {
  const std::string log = dir + "/first.log";
  {
    std::ofstream(log) << "earlier line\n";
  }
  EXPECT_EQ(reply_to("setoption name Debug Log File value " + log),
            std::vector<std::string>{"debug_log_file=" + log});
  const std::string bad = dir + "/no/such/folder/x.log";
  const auto refused = reply_to("setoption name Debug Log File value " + bad);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rfind("info string Debug Log File " + bad + " cannot be opened", 0), 0u)
      << refused[0];
  EXPECT_TRUE(reply_to("ucinewgame").empty());
  // The refusal turned the first log off too: after it, nothing more was written there.
  const auto lines = lines_of(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_EQ(lines.back(), ">> setoption name Debug Log File value " + bad);
  EXPECT_FALSE(fs::exists(bad));
  // "<empty>" is off as well, as for SyzygyPath.
  EXPECT_EQ(reply_to("setoption name Debug Log File value <empty>"),
            std::vector<std::string>{"debug_log_file=<empty>"});
}

}  // namespace
}  // namespace orvane
