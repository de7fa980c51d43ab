// From played games to training records of the network: every position of a game after
// its opening at which a quiet move was played, labelled with the search score of that
// move (the comment orvane-match writes after it) and the game's result, both from the
// side to move's view. The played move stands in for a quiescence search: a position
// where the engine chose a quiet move, not in check, rarely hangs anything.
//
// Kept are the positions that are
// - from ply skip_plies on,
// - followed by a move (the last position of a game has none to score it),
// - scored by a centipawn score below SCORE_LIMIT in size (no mate, no tablebase result),
// - not in check, the move played there neither a capture nor a promotion,
// - not met before in any game of the set (by record_key).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/match/rules.h"
#include "tools/nnue/games.h"
#include "tools/nnue/record.h"
#include "tools/tune/extract.h"

namespace orvane::tune {

// Scores at or beyond this size are tablebase wins or losses (the search reports them as
// centipawns just inside the mate range) or otherwise no evaluation to learn.
constexpr int SCORE_LIMIT = 20000;

// The score of a move comment: "+0.35/12 0.52s" is 35 cp; "+M3/20 ..." a mate; "book" or
// a time alone no score.
struct move_score_t {
  enum kind_t { none, cp, mate } kind = none;
  int value = 0;  // centipawns, or the mate distance with its sign
};
move_score_t parse_move_score(const std::string& comment);

struct scored_stats_t {
  long long games = 0;
  long long games_skipped = 0;  // unfinished, lost by an engine fault, or unreadable
  long long positions = 0;      // after the opening, the last one of each game included
  long long last = 0;           // the last position of a game: no move played there
  long long unscored = 0;       // book moves, moves without a score
  long long mate = 0;           // mate scores and scores of SCORE_LIMIT or more
  long long in_check = 0;
  long long capture = 0;
  long long promotion = 0;
  long long duplicates = 0;
  long long thinned = 0;
  long long kept = 0;
};

// A set of 64-bit keys in one flat table (open addressing): a tenth of the memory of a
// node-based set, which matters at tens of millions of positions.
class key_set {
 public:
  bool insert(u64 key);  // true when the key was not there
  bool contains(u64 key) const;
  std::size_t size() const { return size_; }

 private:
  void grow();
  std::vector<u64> slots_;  // 0 marks an empty slot; key 0 is stored as 1
  std::size_t size_ = 0;
};

class scored_extractor {
 public:
  explicit scored_extractor(const extract_settings_t& settings) : settings_(settings) {}

  // Appends the game's kept positions to records(). Games ended by an engine's fault or
  // without a result are skipped, as are games whose comments do not match their moves
  // and set-up positions with more pieces than a record holds.
  void add_game(const pgn_game_t& game);
  // The same for a game of the data generator's files, whose moves carry their scores.
  // A game whose moves do not replay from its start is skipped.
  void add_game(const nnue::stored_game_t& game);

  // Shuffles the records with the seed (the engine's own generator and shuffle, so the
  // same seed gives the same order everywhere).
  void shuffle(u64 seed);

  std::vector<nnue::training_record_t>& records() { return records_; }
  const scored_stats_t& stats() const { return stats_; }

 private:
  // Both kinds of game once read: the board at the start, the moves, each move's score,
  // and the result for White (0, 0.5, 1).
  void add_moves(match::game_board board, const std::vector<move_t>& moves,
                 const std::vector<move_score_t>& scores, double result, long long number);

  extract_settings_t settings_;
  std::vector<nnue::training_record_t> records_;
  key_set seen_;
  scored_stats_t stats_;
};

// "FEN | score | result": the record's FEN, its score in centipawns and the result for
// the side to move (1.0, 0.5, 0.0), e.g. "8/5k2/8/8/8/8/5K2/8 b - - 3 60 | -12 | 0.5".
std::string scored_line(const nnue::training_record_t& r);

// Writes the records as scored lines; false when the file cannot be written.
bool write_scored_lines(const std::string& path,
                        const std::vector<nnue::training_record_t>& records);

}  // namespace orvane::tune
