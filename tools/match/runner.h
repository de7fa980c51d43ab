// A match from its settings: the book and the tables loaded, one pair of engines per
// concurrent game, the games handed out to them, each result printed as it comes and in
// the PGN file, the sequential test after every pair, and the summary at the end.
#pragma once

#include "tools/match/command_line.h"

namespace orvane::match {

// Plays the match; returns the program's exit code (0 played, 1 an engine failed to start
// or restart, 2 unusable settings: a book, tables or a PGN file that cannot be used).
int play_match(options_t options);

}  // namespace orvane::match
