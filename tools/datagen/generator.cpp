/*
 * Sets up the engine inside the process and plays single games with it, returning each as a record
 * of coded moves, scores and a result. The engine answers through report callbacks, which leave
 * the score and move in one shared variable that is cleared before a search and read after it, so
 * only one search may run at a time. During a game the referee's board, the position text for the
 * engine and the stored plies advance together, one move at a time. The engine must be initialised
 * before a game is asked for.
 */
#include "tools/datagen/generator.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "board/position.h"
#include "board/random.h"
#include "eval/nnue.h"
#include "search/driver.h"
#include "search/limits.h"
#include "search/records.h"
#include "search/report.h"
#include "search/time.h"
#include "tools/match/adjudication.h"
#include "tools/match/rules.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace orvane::datagen {

namespace {

constexpr const char* start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// What the search told about its last move: the final line's score and the move.
struct caught_t {
  int score = 0;
  // Tells a search that reported nothing from one that reported a score of 0.
  bool has_score = false;
  move_t best = 0;
};
caught_t caught;

void _catch_info(const search_info_t& info) {
  // Only the first line counts. Each report overwrites the one before, so the last one is what
  // remains when the search ends.
  if (info.multipv > 1) return;
  caught.score = info.score;
  caught.has_score = true;
}
void _catch_current_move(int, move_t, int) {}
void _catch_no_move(int) { caught.best = 0; }
void _catch_best_move(move_t best, move_t) { caught.best = best; }
constexpr search_reports_t catching_reports = {_catch_info, _catch_current_move, _catch_no_move,
                                               _catch_best_move};

// The engine's move and score in the position the text names ("FEN moves ...").
caught_t _search(const std::string& position, u64 soft_nodes, u64 hard_nodes) {
  // Without this, a search that reports no score would hand back the previous one's.
  caught = caught_t{};
  read_fen(search_settings.root_data, position.c_str());
  search_limits_t limits;
  limits.nodes = hard_nodes;
  limits.soft_nodes = soft_nodes;
  set_search_limits(limits);
  search();
  return caught;
}

i16 _stored_score(int score) {
  // The range is symmetric, -32767 to 32767, so a score of 40000 is stored as 32767 and the lowest
  // 16-bit value is never produced from a score.
  return i16(std::clamp(score, -int(INT16_MAX), int(INT16_MAX)));
}

u8 _stored_result(match::result_t r) {
  switch (r) {
    case match::result_t::white_wins: return nnue::GAME_WHITE_WINS;
    case match::result_t::black_wins: return nnue::GAME_WHITE_LOSES;
    default: return nnue::GAME_DRAWN;
  }
}

// The game as it stands, over with a verdict or not: the board's own rules first, then the
// tables, which settle an ending long before it is played out.
match::verdict_t _judge(const match::game_board& board, int max_plies) {
  const match::verdict_t verdict = board.judge(max_plies);
  if (verdict.result != match::result_t::none) return verdict;
  return match::tablebase_verdict(board);
}

}  // namespace

bool init_generator_engine(int hash_mb, const std::string& syzygy_path,
                           const std::string& eval_file, std::string* error) {
  init_tables();
  // The non-throwing form lets a lack of memory come back as a message to the caller, like the
  // other failures here.
  search_settings.root_data = new (std::nothrow) search_data_t();
  if (search_settings.root_data == nullptr) {
    *error = "not enough memory for the game record";
    return false;
  }
  search_settings.threads_data = nullptr;
  apply_default_options();
  apply_option("Threads", "1");
  apply_option("Hash", std::to_string(hash_mb).c_str());
  if (!syzygy_path.empty()) apply_option("SyzygyPath", syzygy_path.c_str());
  if (!eval_file.empty()) {
    // The file is first read into a scratch network, only to get a reason when it is unusable; the
    // option below then names it to the engine.
    auto net = std::make_unique<nnue_net_t>();
    if (const char* reason = nnue_read_file(eval_file.c_str(), net.get())) {
      *error = "network " + eval_file + " refused: " + reason;
      return false;
    }
    apply_option("EvalFile", eval_file.c_str());
  }
  set_search_reports(&catching_reports);
  full_reset_search_data();
  return true;
}

nnue::stored_game_t play_generated_game(const datagen_settings_t& settings, u64 index,
                                        datagen_stats_t* stats) {
  // The generator lives outside the opening loop: a rejected opening goes on drawing from the same
  // stream and so gets different moves, where a fresh seeding would repeat the rejected one
  // forever.
  random_t rng{mix_seed(settings.seed, index)};
  // Every game starts as after "ucinewgame": the same keys and an empty table, so that the
  // game depends on its own stream alone.
  full_reset_search_data();

  nnue::stored_game_t game;
  match::game_board board;
  std::string position;
  for (;;) {
    board.set_startpos();
    game = nnue::stored_game_t{};
    game.start_fen = start_fen;
    position = std::string(start_fen) + " moves";
    // If the maximum is below the minimum, the minimum serves for both: 20 and 12 give the range
    // 20 to 20.
    const int plies = int(random_between(&rng, settings.min_random_plies,
                                         std::max(settings.min_random_plies,
                                                  settings.max_random_plies)));
    bool playable = true;
    for (int i = 0; i < plies && playable; ++i) {
      const std::vector<move_t> moves = board.legal_moves();
      if (moves.empty()) {
        playable = false;
        break;
      }
      const move_t move = moves[std::size_t(random_below(&rng, moves.size()))];
      game.plies.push_back({nnue::game_move_code(move), nnue::GAMES_NO_SCORE});
      board.play(move);
      position += ' ';
      position += match::uci_text(move);
      // Judged after every random ply, so an opening that already ends the game, by the rules or
      // by the tables, is thrown away whole.
      playable = _judge(board, 0).result == match::result_t::none;
    }
    if (playable) {
      // This search only decides whether the opening is kept. Its score is not stored and its
      // nodes are not counted; the same position is searched again as the first move of the game.
      // With a limit of 500, a score of -500 passes and 501 does not.
      const caught_t look = _search(position, settings.soft_nodes, settings.hard_nodes);
      playable = look.has_score && !is_no_move(look.best) &&
                 std::abs(look.score) <= settings.opening_limit;
    }
    if (playable) break;
    ++stats->openings_rejected;
  }

  match::verdict_t verdict;
  for (;;) {
    // Judging comes before searching, so the final position gets no search and no stored ply.
    verdict = _judge(board, settings.max_plies);
    if (verdict.result != match::result_t::none) break;
    const caught_t found = _search(position, settings.soft_nodes, settings.hard_nodes);
    // The search answers every position that has a move; the board agrees on which moves
    // those are, so a move it does not know would be a fault of the engine's.
    move_t played = 0;
    // The move is looked up in the board's own list, and that copy is what gets stored and played.
    for (move_t m : board.legal_moves())
      if (same_move(m, found.best)) played = m;
    if (is_no_move(played)) std::abort();
    game.plies.push_back({nnue::game_move_code(played),
                          found.has_score ? _stored_score(found.score) : nnue::GAMES_NO_SCORE});
    ++stats->searched_plies;
    stats->nodes += (long long)total_nodes();
    board.play(played);
    position += ' ';
    position += match::uci_text(played);
  }
  game.result = _stored_result(verdict.result);
  ++stats->games;
  if (game.result == nnue::GAME_WHITE_WINS) ++stats->white_wins;
  else if (game.result == nnue::GAME_WHITE_LOSES) ++stats->black_wins;
  else ++stats->draws;
  return game;
}

std::string settings_line(const datagen_settings_t& s, int hash_mb,
                          const std::string& syzygy_path, const std::string& eval_file) {
  // A resumed run compares this text as a whole, so a change to its wording or order makes
  // existing stamps count as other settings.
  return "seed " + std::to_string(s.seed) + " soft-nodes " + std::to_string(s.soft_nodes) +
         " hard-nodes " + std::to_string(s.hard_nodes) + " random-plies " +
         std::to_string(s.min_random_plies) + "-" + std::to_string(s.max_random_plies) +
         " opening-limit " + std::to_string(s.opening_limit) + " max-plies " +
         std::to_string(s.max_plies) + " hash " + std::to_string(hash_mb) + " tb " +
         (syzygy_path.empty() ? "-" : syzygy_path) + " net " +
         (eval_file.empty() ? "<embedded>" : eval_file);
}

}  // namespace orvane::datagen
