// The match program from its command line to its summary, against stand-in engines.
#include <gtest/gtest.h>

#include "tools/match/tests/shell.h"

#include <cstdio>
#include <string>

namespace {

using orvane::match::testing_shell::output_of;
using orvane::match::testing_shell::shell_quoted;

// A slow engine loses every game on time, with white and with black: the summary puts each
// loss on that engine, whichever colour it had.
TEST(MatchProgram, CountsTimeLossesOfTheEngineThatLostThem) {
  const std::string fake = shell_quoted(ORVANE_MATCH_FAKE);
  const std::string command = shell_quoted(ORVANE_MATCH_EXE) + " -engine " +
                              shell_quoted("cmd=" + fake + " --sleep 300") + " name=Slow" +
                              " -engine " + shell_quoted("cmd=" + fake) + " name=Quick" +
                              " -tc 20/0.1 -games 2 2>&1";
  const std::string out = output_of(command);
  EXPECT_NE(out.find("Score of Slow vs Quick: 0 - 2 - 0"), std::string::npos) << out;
  EXPECT_NE(out.find("Ends: time forfeit 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Slow: 2 lost on time, 0 illegal moves, 0 crashes"), std::string::npos) << out;
  EXPECT_NE(out.find("Quick: 0 lost on time, 0 illegal moves, 0 crashes"), std::string::npos) << out;
  EXPECT_NE(out.find("White loses on time"), std::string::npos) << out;
  EXPECT_NE(out.find("Black loses on time"), std::string::npos) << out;
}

}  // namespace
