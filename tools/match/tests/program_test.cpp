// The match program from its command line to its summary, against stand-in engines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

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
