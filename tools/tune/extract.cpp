#include "tools/tune/extract.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <string_view>

#include "board/make.h"
#include "board/random.h"
#include "eval/eval.h"
#include "eval/phash.h"
#include "search/hash.h"
#include "search/search.h"
#include "tools/match/rules.h"

namespace orvane::tune {

namespace {

// Small tables: a quiescence search of one position touches few entries, and the table is
// cleared for every game so that no score depends on the games before it.
constexpr int HASH_MB = 1;
constexpr u32 KEY_SEED = 20240611;  // fixed keys: the same positions compare equal on every run

// The value of a tag line's quoted field, when the line is that tag.
bool tag_value(const std::string& line, const std::string& name, std::string* value) {
  const std::string head = "[" + name + " \"";
  if (line.rfind(head, 0) != 0) return false;
  const std::size_t close = line.find('"', head.size());
  if (close == std::string::npos) return false;
  *value = line.substr(head.size(), close - head.size());
  return true;
}

bool is_tag_line(const std::string& line) { return !line.empty() && line[0] == '['; }

// Engine faults end a game without telling anything about its positions.
bool judged_on_the_board(const std::string& termination) {
  return termination.empty() || termination == "normal" || termination == "adjudication";
}

}  // namespace

bool pgn_game_reader::next(pgn_game_t* game) {
  std::string text;
  bool in_moves = false;
  std::string line = std::move(pending_);
  pending_.clear();
  bool have = !line.empty();
  for (;;) {
    if (!have) {
      if (!std::getline(in_, line)) break;
    }
    have = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_tag_line(line)) {
      if (in_moves) {
        pending_ = line;
        break;
      }
    } else if (line.find_first_not_of(" \t") != std::string::npos) {
      in_moves = true;
    }
    text.append(line).append("\n");
  }
  if (text.find_first_not_of(" \t\n") == std::string::npos) return false;

  *game = {};
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l) && is_tag_line(l);) {
    tag_value(l, "Result", &game->result);
    tag_value(l, "Termination", &game->termination);
  }
  match::book_t book = match::parse_pgn_book(text);
  game->warnings = book.warnings;
  game->comments = move_comments(text);
  if (!book.openings.empty()) game->game = book.openings.front();
  return true;
}

std::vector<std::string> move_comments(const std::string& text) {
  // The book reader's own scanner cuts the movetext, so that the k-th move here is the
  // k-th move there; a comment belongs to the move before it, the first one only.
  std::vector<std::string> comments;
  std::vector<bool> commented;
  bool ended = false;
  scan_pgn(
      text, {nullptr,
             [&](const std::string& raw) {
               if (ended) return;
               if (is_pgn_result(raw)) {
                 ended = true;
                 return;
               }
               if (pgn_move_of(raw).empty()) return;  // a move number alone
               comments.emplace_back();
               commented.push_back(false);
             },
             [&](const std::string& comment) {
               if (ended || comments.empty() || commented.back()) return;
               comments.back() = comment;
               commented.back() = true;
             }});
  return comments;
}

double result_of(const std::string& tag) {
  if (tag == "1-0") return 1;
  if (tag == "0-1") return 0;
  if (tag == "1/2-1/2") return 0.5;
  return -1;
}

void init_search_memory() {
  init_phash(1);
  init_hash(HASH_MB);
  auto keys = std::make_unique<search_data_t>();
  reset_search_data(keys.get());
  reset_hash_key_seeded(keys.get(), KEY_SEED);
}

namespace {

// The worker's record at the position with nothing before it. read_fen would clear the
// whole record first, which costs far more than the quiescence search that follows.
void _set_root(search_data_t* sd, const std::string& fen) {
  sd->pos = &sd->pos_list[0];
  parse_position(sd->pos, fen.c_str());
  sd->key = shared_z_keys.base ^ position_key(sd->pos);
  sd->key_history_top = 0;
  sd->key_history[0] = sd->key;
  nnue_mark_root(sd);
}

}  // namespace

bool is_quiet(search_data_t* worker) {
  position_t* pos = worker->pos;
  if (pos->in_check) return false;
  const int static_value = eval(pos);
  return qsearch(worker, 1, -MATE_SCORE, MATE_SCORE, 0, 0) == static_value;
}

position_extractor::position_extractor(const extract_settings_t& settings)
    : settings_(settings), worker_(std::make_unique<search_data_t>()) {
  reset_search_data(worker_.get());
}

position_extractor::~position_extractor() = default;

void position_extractor::add_game(const pgn_game_t& game, std::vector<labelled_position_t>* out) {
  const long long number = stats_.games++;
  const double result = result_of(game.result);
  match::game_board board;
  if (result < 0 || !game.warnings.empty() || !judged_on_the_board(game.termination) ||
      (!game.game.fen.empty() && !board.set_fen(game.game.fen))) {
    ++stats_.games_skipped;
    return;
  }
  clear_hash();

  struct candidate_t {
    std::string fen;
    u64 key;
  };
  std::vector<candidate_t> quiet;
  const std::size_t plies = game.game.moves.size();
  for (std::size_t ply = 0; ply <= plies; ++ply) {
    if (int(ply) >= settings_.skip_plies) {
      ++stats_.positions;
      const std::string fen =
          fen_of(board.position(), board.halfmove_clock(), board.fullmove_number());
      _set_root(worker_.get(), fen);
      if (worker_->pos->in_check) {
        ++stats_.in_check;
      } else if (!is_quiet(worker_.get())) {
        ++stats_.not_quiet;
      } else if (settings_.dedupe && seen_.count(worker_->key) != 0) {
        ++stats_.duplicates;
      } else {
        quiet.push_back({fen, worker_->key});
      }
    }
    if (ply < plies) board.play(game.game.moves[ply]);
  }

  std::vector<std::size_t> chosen(quiet.size());
  std::iota(chosen.begin(), chosen.end(), std::size_t{0});
  if (settings_.per_game > 0 && quiet.size() > std::size_t(settings_.per_game)) {
    // Thinned the same way on every run: the choice depends on the seed and the game's
    // place in the input only.
    random_t random{mix_seed(settings_.seed, u64(number))};
    random_shuffle(chosen, &random);
    chosen.resize(std::size_t(settings_.per_game));
    std::sort(chosen.begin(), chosen.end());
    stats_.thinned += (long long)(quiet.size() - chosen.size());
  }
  for (std::size_t i : chosen) {
    if (settings_.dedupe && !seen_.insert(quiet[i].key).second) {
      ++stats_.duplicates;  // the same position twice within this game
      continue;
    }
    out->push_back({quiet[i].fen, result});
    ++stats_.kept;
  }
}

}  // namespace orvane::tune
