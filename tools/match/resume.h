// Picking a match up from its PGN file: the games already there are read back for the
// tally and the sequential test, the file is cut back to its last whole game, and the
// runner plays only the games still missing, each with the opening of its number.
#pragma once

#include <string>
#include <vector>

#include "tools/match/game.h"

namespace orvane::match {

// What a match must have written for its PGN to be picked up: the same event, the same
// players (the first engine has white in odd rounds), the same clock and no round past
// the last game.
struct resume_check_t {
  std::string event;
  std::string names[2];
  std::string time_control;  // the TimeControl tag the match writes
  int games = 0;
};

struct resumed_game_t {
  int index = 0;         // 0-based game number, Round - 1
  game_record_t record;  // players, verdict and the colour at fault, nothing else
};

struct resumed_pgn_t {
  std::vector<resumed_game_t> games;  // in the file's order, which is the order they ended
  std::string kept_text;              // the whole games, as the file should hold them
  int dropped = 0;                    // pieces of text that were no whole game
};

// Reads a PGN file's text. False, with *error saying why, when a game of it belongs to
// another match or a round comes twice. A game cut short (no result at the end of its
// moves) and text outside games are dropped and counted.
bool read_match_pgn(const std::string& text, const resume_check_t& check, resumed_pgn_t* out,
                    std::string* error);

// The end a game's last comment describes, the reverse of describe(): the verdict and the
// colour at fault (-1 when the end was nobody's fault). An unknown comment leaves the
// reason none.
verdict_t verdict_from_comment(const std::string& comment, result_t result, int* loser);

// The result of a PGN result token; none for anything else ("*" included).
result_t result_from_text(const std::string& token);

}  // namespace orvane::match
