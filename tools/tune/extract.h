// From played games to labelled quiet positions: every position of a game after its
// opening that is not in check and that the engine's own quiescence search scores at its
// static evaluation (no capture, promotion or first-ply check gains anything), labelled
// with the game's result.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/records.h"
#include "tools/match/book.h"
#include "tools/tune/positions.h"

namespace orvane::tune {

// One game of a PGN file: its moves, and the Result and Termination tags.
struct pgn_game_t {
  match::opening_t game;  // the start position and every move played
  std::string result;
  std::string termination;
  std::vector<std::string> warnings;  // moves that could not be read
  // The first comment after each move and before the next ("+0.35/12 0.52s", "book"),
  // empty where there is none: one per SAN token of the movetext, so as many as moves
  // when the movetext was read without a warning.
  std::vector<std::string> comments;
};

// The comments of the movetext, one per move, as pgn_game_t::comments holds them.
std::vector<std::string> move_comments(const std::string& text);

// Reads a PGN stream one game at a time (games start at their first tag line after the
// previous game's moves).
class pgn_game_reader {
 public:
  explicit pgn_game_reader(std::istream& in) : in_(in) {}
  bool next(pgn_game_t* game);

 private:
  std::istream& in_;
  std::string pending_;  // a tag line read past the end of the previous game
};

// The result for White from the Result tag: 1, 0.5, 0, or -1 when unfinished or unknown.
double result_of(const std::string& tag);

struct extract_settings_t {
  int skip_plies = 20;  // positions before this ply of the game (the opening) are left out
  int per_game = 0;     // keep at most this many of a game's quiet positions, 0 = all
  u64 seed = 1;         // which ones, when per_game thins them out
  bool dedupe = true;   // a position (board, side, castling, en passant) is kept once
};

struct extract_stats_t {
  long long games = 0;
  long long games_skipped = 0;  // unfinished, lost by an engine fault, or unreadable
  long long positions = 0;      // after the opening
  long long in_check = 0;
  long long not_quiet = 0;
  long long duplicates = 0;
  long long thinned = 0;
  long long kept = 0;
};

// The engine's quiescence search and evaluation need the transposition table and the
// pawn hash: call once before the first extractor is made.
void init_search_memory();

// 1 when the worker's current position is quiet in the sense above.
bool is_quiet(search_data_t* worker);

class position_extractor {
 public:
  explicit position_extractor(const extract_settings_t& settings);
  ~position_extractor();

  // Adds the game's quiet positions to out. Games ended by an engine's fault (time,
  // illegal move, crash) or without a result are skipped: their result says little
  // about the positions.
  void add_game(const pgn_game_t& game, std::vector<labelled_position_t>* out);
  const extract_stats_t& stats() const { return stats_; }

 private:
  extract_settings_t settings_;
  std::unique_ptr<search_data_t> worker_;
  std::unordered_set<u64> seen_;
  extract_stats_t stats_;
};

}  // namespace orvane::tune
