// The data generator's games: the engine plays itself in this process, one game at a time on
// one thread, from the start position through a few random plies, each move searched to a
// soft node budget. Every game is drawn from its own stream of the one seeded generator, so
// any game of a seed, and so any shard, can be played again alone and comes out the same.
#pragma once

#include <string>

#include "tools/nnue/games.h"

namespace orvane::datagen {

struct datagen_settings_t {
  u64 seed = 1;
  u64 soft_nodes = 5000;   // no iteration starts past this many nodes
  u64 hard_nodes = 10000;  // the search stops here even inside an iteration
  int min_random_plies = 8;
  int max_random_plies = 12;
  // An opening whose short search scores beyond this, either way, is drawn again: a game
  // decided before it starts teaches the result of nothing.
  int opening_limit = 500;
  int max_plies = 600;  // a longer game ends as a draw
};

struct datagen_stats_t {
  long long games = 0;
  long long searched_plies = 0;  // positions with a search score
  long long nodes = 0;           // searched by the games' moves
  long long openings_rejected = 0;
  long long white_wins = 0, draws = 0, black_wins = 0;
};

// Once per process, before the first game: the engine's tables, records and options (one
// thread, the table size, the tables' path, a network file), with its reports caught here
// instead of printed. Empty strings keep the engine's defaults. False with a message when
// an option is refused.
bool init_generator_engine(int hash_mb, const std::string& syzygy_path,
                           const std::string& eval_file, std::string* error);

// Game `index` of the seed's sequence.
nnue::stored_game_t play_generated_game(const datagen_settings_t& settings, u64 index,
                                        datagen_stats_t* stats);

// One line naming every setting that changes the games, for the stamp that a resumed run
// must match.
std::string settings_line(const datagen_settings_t& settings, int hash_mb,
                          const std::string& syzygy_path, const std::string& eval_file);

}  // namespace orvane::datagen
