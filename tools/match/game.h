// One game between two engines: the clocks, the judging of every move and of the end.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tools/match/adjudication.h"
#include "tools/match/book.h"
#include "tools/match/engine.h"
#include "tools/match/rules.h"

namespace orvane::match {

struct time_control_t {
  std::chrono::milliseconds base{0};       // for the game, or for each period
  std::chrono::milliseconds increment{0};  // after every move
  int period_moves = 0;                    // moves per period, repeating; 0: the whole game
};

// "10+0.1", "40" (no increment), "0.5+0.05": seconds, decimals allowed; "40/10" or
// "40/10+0.1": 40 moves in 10 s, then 40 more in another 10 s, and so on.
std::optional<time_control_t> parse_time_control(const std::string& text);
// The same in PGN's TimeControl form, in seconds.
std::string time_control_tag(const time_control_t& tc);

// One side's clock. Only the moves the engine plays count towards a period: book moves
// take no time and are not the engine's.
struct player_clock_t {
  std::chrono::microseconds left{0};
  int moves = 0;  // moves played on this clock
};

player_clock_t start_clock(const time_control_t& tc);
// What "go" says as movestogo: the moves left in the current period, this one included;
// 0 (nothing to say) without periods.
int moves_to_go(const time_control_t& tc, const player_clock_t& clock);
// The clock after a move that took used: the time goes, the increment comes, and the
// period's time comes again once its last move is played. The caller has already judged a
// move that used more than was left.
void charge_move(const time_control_t& tc, player_clock_t* clock, std::chrono::microseconds used);

struct game_settings_t {
  time_control_t tc;
  std::chrono::milliseconds margin{0};  // grace after the flag falls
  int max_plies = 400;                   // whole game including the opening; 0 = no limit
  adjudication_t adjudication;
  bool chess960 = false;                 // the start position then always goes out as a FEN
  int nodes_jitter = 0;                  // percent either way around an engine's nodes=N
  u64 jitter_seed = 0;
};

struct played_move_t {
  move_t move = 0;
  std::string san;
  bool book = false;
  search_report report;
  std::chrono::microseconds elapsed{0};
};

struct game_record_t {
  std::string white;
  std::string black;
  std::string start_fen;  // empty: the start position
  bool chess960 = false;
  int first_fullmove = 1;
  int first_side = WHITE;
  std::vector<played_move_t> moves;
  verdict_t verdict;
  std::string detail;  // what the losing engine did, when it was an engine's fault
  int loser = -1;      // colour at fault for time, illegal move or crash; -1 otherwise
};

// Sentence for the result line and the PGN's last comment, e.g. "White mates",
// "Black loses on time", "White makes an illegal move: e2e5".
std::string describe(const game_record_t& game);

// Plays the opening, then lets the engines move until the game ends. Both engines must be
// started and idle; ucinewgame has not been sent yet. After an engine fault the engine at
// fault may be dead or still busy: the caller checks it before the next game.
game_record_t play_game(uci_engine& white, uci_engine& black, const opening_t& opening,
                        const game_settings_t& settings);

}  // namespace orvane::match
