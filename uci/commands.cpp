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

// The game position's move number: the records keep no move number, so the number of
// the set-up position and the plies played from it are noted here.
int base_fullmove = 1;
int base_side = WHITE;
int plies_played = 0;

// The move number field of a FEN (its sixth field), 1 when it is missing or unreadable.
int _fen_fullmove(const char* fen, const char* end) {
  int field = 0;
  const char* at = fen;
  while (at < end) {
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    if (at >= end) break;
    const char* word = at;
    while (at < end && *at != ' ' && *at != '\t') ++at;
    if (++field == 6) {
      const long v = std::strtol(std::string(word, at).c_str(), nullptr, 10);
      return v >= 1 && v <= 100000 ? int(v) : 1;
    }
  }
  return 1;
}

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

// After a position was set up from a FEN (or the start) with a list of moves.
void _note_game(const char* moves_list, int fullmove, int side) {
  base_fullmove = fullmove;
  base_side = side;
  const search_data_t* root = search_settings.root_data;
  const char* list = moves_list != nullptr ? std::strstr(moves_list, "moves") : nullptr;
  const int listed = list != nullptr ? _count_words(list + 5) : 0;
  // The key history counts every move played until a very long game makes room in it;
  // then the list's length is the best figure left.
  plies_played = listed <= KEY_HISTORY - MAX_PLY ? root->key_history_top : listed;
}

}  // namespace

void set_position(const char* text) {
  search_data_t* root = search_settings.root_data;
  while (*text == ' ') ++text;
  if (starts_with(text, "fen")) {
    text += 3;
    if (*text != '\0') ++text;
    const char* list = std::strstr(text, "moves");
    const char* fen_end = list != nullptr ? list : text + std::strlen(text);
    position_t parsed;
    const bool playable = parse_position(&parsed, std::string(text, fen_end).c_str()) != 0;
    read_fen(root, text);
    if (playable) _note_game(text, _fen_fullmove(text, fen_end), parsed.side);
  } else if (starts_with(text, "startpos")) {
    read_fen(root, initial_fen);
    play_moves(root, text + 8);
    _note_game(text + 8, 1, WHITE);
  }
}

void note_new_game() { _note_game(nullptr, 1, WHITE); }

int game_fullmove() { return base_fullmove + (plies_played + (base_side == BLACK ? 1 : 0)) / 2; }

void print_command() {
  const position_t* pos = search_settings.root_data->pos;
  print_board(pos);
  char fen[FEN_BYTES];
  write_fen(pos, game_fullmove(), fen);
  std::printf("Fen: %s\n", fen);
  std::printf("Side to move: %s\n", pos->side == WHITE ? "white" : "black");
}

namespace {

// The depth of a perft command, or 0 when it was refused (and the refusal printed).
int _perft_depth(const char* text, const search_data_t* sd) {
  const long parsed = std::strtol(text, nullptr, 10);
  const int depth = parsed < 0 ? 0 : parsed > INT_MAX ? INT_MAX : static_cast<int>(parsed);
  if (depth <= 0) {
    std::printf("specify depth\n");
    std::fflush(stdout);
    return 0;
  }
  const int limit = perft_depth_limit(sd);
  if (depth > limit) {
    std::printf("info string perft depth %d is too deep, the limit is %d\n", depth, limit);
    std::fflush(stdout);
    return 0;
  }
  return depth;
}

}  // namespace

void perft_command(const char* text) {
  search_data_t* sd = search_settings.root_data;
  const int depth = _perft_depth(text, sd);
  if (depth == 0) return;
  const u64 t0 = time_in_ms();
  const u64 n = perft(sd, depth, 0);
  const u64 elapsed = time_in_ms() - t0;
  const u64 nps = n * 1000 / (elapsed + 1);
  std::printf("perft(%d)=%" PRIu64 ", time: %" PRIu64 "ms, nps: %" PRIu64
              " (no hashing, bulk counting)\n",
              depth, n, elapsed, nps);
  std::fflush(stdout);
}

void divide_command(const char* text) {
  search_data_t* sd = search_settings.root_data;
  const int depth = _perft_depth(text, sd);
  if (depth == 0) return;
  move_t moves[MAX_MOVES];
  int count = 0;
  get_all_moves(sd->pos, moves, &count);
  struct divided_t {
    std::string move;
    u64 nodes;
  };
  std::vector<divided_t> rows;
  u64 total = 0;
  for (int i = 0; i < count; ++i) {
    if (!legal_move(sd->pos, moves[i])) continue;
    u64 nodes = 1;
    if (depth > 1) {
      make_move(sd, moves[i]);
      nodes = perft(sd, depth - 1, 0);
      undo_move(sd);
    }
    rows.push_back({m_to_str(moves[i]), nodes});
    total += nodes;
  }
  // In the order of the move texts, so that two programs' lists compare line by line.
  std::sort(rows.begin(), rows.end(),
            [](const divided_t& a, const divided_t& b) { return a.move < b.move; });
  std::string out;
  for (const divided_t& row : rows) out += row.move + ": " + std::to_string(row.nodes) + "\n";
  out += "\nNodes searched: " + std::to_string(total) + "\n\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

void bench_command(const char* text) {
  const char* at = text;
  const int depth = _bench_number(at, &at, BENCH_DEPTH);
  const int count = _bench_number(at, &at, BENCH_POSITIONS);
  const int threads = _bench_number(at, &at, 1);
  const bench_result_t r = run_bench(depth, count, threads);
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

}  // namespace orvane
