// orvane-match's command line: the settings of a match, read from its arguments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/match/adjudication.h"
#include "tools/match/engine.h"
#include "tools/match/game.h"
#include "tools/match/sprt.h"

namespace orvane::match {

// What -help prints: every argument with its default.
extern const char* const usage_text;

struct options_t {
  engine_config engines[2];
  std::vector<std::pair<std::string, std::string>> each;
  int engine_count = 0;
  time_control_t tc{std::chrono::milliseconds(10000), std::chrono::milliseconds(100)};
  int games = 2;
  std::string book_path;
  bool chess960 = false;
  int book_plies = 0;
  int random_plies = 0;
  int nodes_jitter = 0;  // percent
  int start = 1;
  bool shuffle = false;
  u64 seed = 0;
  int max_plies = 400;
  int margin_ms = 0;
  std::string pgn_path;
  std::string event = "orvane-match";
  int concurrency = 1;
  int uci_timeout_ms = 10000;
  bool games_given = false;
  bool sprt = false;
  sprt_settings_t sprt_settings;
  adjudication_t adjudication;
  std::string tb_path;
};


// Reads the arguments after the program name into *o, the -each settings merged into both
// engines; false, with *error saying why, when they do not describe a match.
bool parse_command_line(int argc, char** argv, options_t* o, std::string* error);

}  // namespace orvane::match
