// Ending games early on the engines' own word or on the tablebases: a game both engines
// call won, or call level, for long enough is scored as they see it, which saves the
// moves that only play it out.
#pragma once

#include <string>
#include <vector>

#include "tools/match/engine.h"
#include "tools/match/rules.h"

namespace orvane::match {

// A side loses once, for move_count moves of each side in a row, its engine reports a
// score of -score or worse and the opponent's engine reports +score or better.
struct resign_rule_t {
  int move_count = 0;  // 0 = off
  int score = 0;       // centipawns
};

// A draw once, for move_count moves of each side in a row, both engines report scores
// within score of 0, and the game has reached full move move_number.
struct draw_rule_t {
  int move_number = 0;
  int move_count = 0;  // 0 = off
  int score = 0;
};

struct adjudication_t {
  resign_rule_t resign;
  draw_rule_t draw;
  bool tablebases = false;  // judge by the loaded tables' win/draw/loss
};

// "movecount=3 score=600" and "movenumber=40 movecount=8 score=10": any order; each key
// needs a whole number (movecount at least 1). False with a message otherwise.
bool parse_resign_rule(const std::vector<std::string>& words, resign_rule_t* rule,
                       std::string* error);
bool parse_draw_rule(const std::vector<std::string>& words, draw_rule_t* rule,
                     std::string* error);

// Loads the tables for the whole process (the engine's adapter keeps them in global state,
// shared by every game thread). The piece count covered, 0 when no table was found.
int load_adjudication_tables(const std::string& path);

// Follows the scores the engines report, one game at a time.
class score_watch {
 public:
  explicit score_watch(const adjudication_t& rules) : rules_(rules) {}

  // After an engine move by side (report as the engine gave it), the game now standing at
  // full move fullmove_number. Gives the verdict once a rule applies.
  verdict_t after_move(int side, const search_report& report, int fullmove_number);

 private:
  adjudication_t rules_;
  // Moves in a row, by side, with a score at or beyond +score, at or below -score, and
  // within the draw margin.
  int winning_[2] = {0, 0};
  int losing_[2] = {0, 0};
  int level_[2] = {0, 0};
};

// The tables' verdict on the position, when they cover it: only right after a capture or a
// pawn move (the tables know nothing of the moves since the last one) and without castling
// rights. A win the fifty-move rule spoils counts as a draw.
verdict_t tablebase_verdict(const game_board& board);

}  // namespace orvane::match
