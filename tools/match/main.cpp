// orvane-match: plays a match between two UCI engines from an opening book and reports
// the games as PGN and the score as a summary line. The command line is command_line.cpp,
// the match runner.cpp, the score tally.cpp.
#include <cstdio>
#include <string>

#include "tools/match/command_line.h"
#include "tools/match/runner.h"
#include "uci/uci.h"

int main(int argc, char** argv) {
  using namespace orvane::match;
  orvane::init_tables();
  if (argc <= 1 || std::string(argv[1]) == "-help" || std::string(argv[1]) == "--help") {
    std::fputs(usage_text, argc <= 1 ? stderr : stdout);
    return argc <= 1 ? 2 : 0;
  }
  options_t options;
  std::string error;
  if (!parse_command_line(argc, argv, &options, &error)) {
    std::fprintf(stderr, "orvane-match: %s\n", error.c_str());
    return 2;
  }
  return play_match(options);
}
