#include "uci/commands.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/fen.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/eval.h"
#include "eval/nnue.h"
#include "movegen/gen.h"
#include "movegen/perft.h"
#include "openings/genfens.h"
#include "search/bench.h"
#include "search/records.h"
#include "uci/text.h"
#include "uci/util.h"

namespace orvane {

namespace {

// A bench argument: absent or unreadable gives the fallback, others are held to 0..1000.
int _bench_number(const char* text, const char** end, int fallback) {
  char* stop = nullptr;
  const long v = std::strtol(text, &stop, 10);
  *end = stop;
  if (stop == text) return fallback;
  return v < 0 ? 0 : v > 1000 ? 1000 : int(v);
}

// The digits of 0..max; -1 for anything else.
int _small_number(const char* text, int max) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == '\0' && v <= max ? int(v) : -1;
}

// genfens' "<count>", then name-value pairs: seed, book (one word: a file name, or None)
// and plies. Pairs of other names are passed over, so that words a tester adds for other
// engines (OpenBench puts its test's extra words at the end) do no harm; they are noted in
// *ignored.
bool _read_genfens_request(const char* text, genfens_request_t* r, std::string* ignored) {
  std::string copy = text;
  char* at = copy.data();
  char* word = next_word(&at);
  if (word == nullptr) return false;
  char* end = nullptr;
  r->count = std::strtoll(word, &end, 10);
  if (end == word || *end != '\0' || r->count < 0) return false;
  while ((word = next_word(&at)) != nullptr) {
    const char* value = next_word(&at);
    if (same_name(word, "seed")) {
      if (value == nullptr) return false;
      r->seed = std::strtoull(value, nullptr, 0);
    } else if (same_name(word, "book")) {
      if (value == nullptr) return false;
      r->book = same_name(value, "none") ? "" : value;
    } else if (same_name(word, "plies") && _small_number(value, GENFENS_MAX_PLIES) >= 0) {
      r->plies = _small_number(value, GENFENS_MAX_PLIES);
    } else {
      *ignored += std::string(ignored->empty() ? "" : " ") + word;
      if (value != nullptr) *ignored += std::string(" ") + value;
    }
  }
  return true;
}

// The game position's move number: the records keep no move number, so the number of
// the set-up position and the plies played from it are noted here.
int base_fullmove = 1;
int base_side = WHITE;
int plies_played = 0;

int _count_words(const char* text) {
  int words = 0;
  bool in_word = false;
  for (; *text != '\0'; ++text) {
    const bool blank = *text == ' ' || *text == '\t';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words;
}

// Cleared by a refused "position": the record still holds the game before it, which is
// not the game the interface now means.
bool game_position_valid = true;

// After a position was set up from a FEN (or the start) with a list of moves.
void _note_game(const char* moves_list, int fullmove) {
  const search_data_t* root = search_settings.root_data;
  const char* list = moves_list != nullptr ? std::strstr(moves_list, "moves") : nullptr;
  const int listed = list != nullptr ? _count_words(list + 5) : 0;
  // The key history counts every move played until a very long game makes room in it;
  // then the list's length is the best figure left.
  plies_played = listed <= KEY_HISTORY - MAX_PLY ? root->key_history_top : listed;
  base_fullmove = fullmove;
  base_side = root->pos->side ^ (plies_played & 1);
  game_position_valid = true;
}

}  // namespace

void set_position(const char* text) {
  search_data_t* root = search_settings.root_data;
  while (*text == ' ') ++text;
  if (starts_with(text, "fen")) {
    text += 3;
    if (*text != '\0') ++text;
    int fullmove = 1;
    if (read_fen(root, text, &fullmove))
      _note_game(text, fullmove);
    else
      game_position_valid = false;
  } else if (starts_with(text, "startpos")) {
    read_fen(root, initial_fen);
    play_moves(root, text + 8);
    _note_game(text + 8, 1);
  } else {
    std::printf("info string invalid position: it takes startpos or fen\n");
    game_position_valid = false;
  }
}

void note_new_game() { _note_game(nullptr, 1); }

bool go_without_position(bool count) {
  if (game_position_valid) return false;
  std::printf("info string no valid position to %s: the last one was refused\n",
              count ? "count" : "search");
  std::fflush(stdout);
  return true;
}

int game_fullmove() { return base_fullmove + (plies_played + (base_side == BLACK ? 1 : 0)) / 2; }

void print_command() {
  const position_t* pos = search_settings.root_data->pos;
  print_board(pos);
  char fen[FEN_BYTES];
  write_fen(pos, game_fullmove(), fen);
  std::printf("Fen: %s\n", fen);
  std::printf("Side to move: %s\n", pos->side == WHITE ? "white" : "black");
}

void bench_command(const char* text) {
  const char* at = text;
  const int depth = _bench_number(at, &at, BENCH_DEPTH);
  const int count = _bench_number(at, &at, BENCH_POSITIONS);
  const int threads = std::clamp(_bench_number(at, &at, 1), 1, MAX_THREADS);
  // The threads asked for, whatever the Threads option holds: the worker records are
  // resized for the bench and back after it.
  const int option_threads = search_settings.max_threads;
  if (threads > option_threads && !set_max_threads(threads))
    std::printf("info string not enough memory for %d threads, the bench runs on %d\n", threads,
                option_threads);
  const bench_result_t r = run_bench(depth, count, threads);
  if (search_settings.max_threads != option_threads) set_max_threads(option_threads);
  std::printf("bench time: %" PRIu64 " ms\n", r.ms);
  std::printf("bench: %" PRIu64 " nodes %" PRIu64 " nps\n", r.nodes, r.nodes * 1000 / (r.ms + 1));
}

void eval_command() {
  const position_t* pos = search_settings.root_data->pos;
  eval_trace_t t;
  const int total = eval_traced(pos, &t);
  int mid = 0, end = 0;
  std::printf("%16s %7s %7s   (white minus black)\n", "term", "mid", "end");
  for (int i = 0; i < TERM_COUNT; ++i) {
    std::printf("%16s %7d %7d\n", eval_term_names[i], t.mid[i], t.end[i]);
    mid += t.mid[i];
    end += t.end[i];
  }
  std::printf("%16s %7d %7d\n", "sum", mid, end);
  const int white_view = pos->side == WHITE ? total - TEMPO : -(total - TEMPO);
  std::printf("phase %d, blended %d for white; eval %d for %s to move (tempo %d included)\n",
              t.phase, white_view, total, pos->side == WHITE ? "white" : "black", TEMPO);
  if (!nnue_loaded()) {
    std::printf("network: none loaded\n");
    return;
  }
  nnue_accumulator_t acc;
  nnue_refresh(nnue_net, pos, &acc);
  const int net_total = nnue_evaluate(nnue_net, acc, pos);
  std::printf("network %s: %d for white; eval %d for %s to move (%s)\n", nnue_net.name,
              pos->side == WHITE ? net_total : -net_total, net_total,
              pos->side == WHITE ? "white" : "black", nnue_in_use() ? "in use" : "not in use");
}

void genfens_command(const char* text) {
  genfens_request_t request;
  std::string ignored;
  if (!_read_genfens_request(text, &request, &ignored)) {
    std::printf(
        "info string genfens needs: genfens <count> seed <seed> book <None|file> [plies <n>]\n");
    return;
  }
  if (!ignored.empty()) std::printf("info string genfens: passed over %s\n", ignored.c_str());
  long long found = 0;
  const genfens_outcome_t outcome = generate_fens(
      request, [](const char* fen) { std::printf("info string genfens %s\n", fen); }, &found);
  switch (outcome) {
    case genfens_outcome_t::no_memory:
      std::printf("info string not enough memory for genfens\n");
      return;
    case genfens_outcome_t::unreadable_book:
      std::printf("info string genfens: cannot read the book %s\n", request.book.c_str());
      return;
    case genfens_outcome_t::empty_book:
      std::printf("info string genfens: no playable position in the book %s\n",
                  request.book.c_str());
      return;
    case genfens_outcome_t::done:
      break;
  }
  if (found < request.count) std::printf("info string genfens: only %lld positions found\n", found);
}

}  // namespace orvane
