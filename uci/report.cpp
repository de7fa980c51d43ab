// The "info" and "bestmove" lines, each written whole.
#include "uci/report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/util.h"
#include "search/score.h"
#include "uci/wdl.h"

namespace orvane {

namespace {

// Room for the header and MAX_PLY moves of at most five characters and a blank.
constexpr int INFO_LINE_BYTES = 256 + MAX_PLY * 6;

void _score_text(int score, char* text, size_t size) {
  if (score > MATE_BOUND)
    std::snprintf(text, size, "mate %d", (MATE_SCORE + 1 - score) / 2);
  else if (score < MATED_BOUND)
    std::snprintf(text, size, "mate %d", (-MATE_SCORE - score) / 2);
  else
    std::snprintf(text, size, "cp %d", score);
}

const char* _bound_text(int bound) {
  return bound == BOUND_LOWER ? " lowerbound" : bound == BOUND_UPPER ? " upperbound" : "";
}

// One write for the whole line, so that no other output lands inside it.
void _write_line(const char* text, int length) { std::fwrite(text, 1, size_t(length), stdout); }

}  // namespace

void print_info(const search_info_t& info) {
  char score_text[32];
  _score_text(info.score, score_text, sizeof score_text);
  // Where stockfish puts it: after the score, before its bound.
  char wdl_text[32] = "";
  if (show_wdl()) {
    const wdl_t w = info.table_root ? wdl_from_table_score(info.score)
                                    : wdl_from_score(info.score, info.root ? wdl_material(info.root) : 0);
    std::snprintf(wdl_text, sizeof wdl_text, " wdl %d %d %d", w.win, w.draw, w.loss);
  }
  char multipv_text[24] = "";
  if (info.multipv > 0) std::snprintf(multipv_text, sizeof multipv_text, " multipv %d", info.multipv);

  char text[INFO_LINE_BYTES];
  int n = std::snprintf(text, sizeof text,
                        "info depth %d seldepth %d%s score %s%s%s nodes %" PRIu64 " nps %" PRIu64
                        " hashfull %d tbhits %" PRIu64 " time %" PRIu64,
                        info.depth, info.seldepth, multipv_text, score_text, wdl_text,
                        _bound_text(info.bound), info.nodes, info.nodes * 1000 / (info.time + 1),
                        info.hashfull, info.tbhits, info.time);
  // A line without a move says nothing about what to play: no "pv" then.
  if (!is_no_move(info.line[0])) {
    std::memcpy(text + n, " pv", 3);
    n += 3;
    for (int i = 0; i < MAX_PLY && info.line[i] != 0; ++i) {
      const char* move = m_to_str(info.line[i]);
      const size_t length = std::strlen(move);
      if (n + length + 2 > sizeof text) break;
      text[n++] = ' ';
      std::memcpy(text + n, move, length);
      n += int(length);
    }
  }
  text[n++] = '\n';
  _write_line(text, n);
}

void print_current_move(int depth, move_t move, int number) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, "info depth %d currmove %s currmovenumber %d\n",
                              depth, m_to_str(move), number);
  _write_line(text, n);
}

void print_no_move(int mated) {
  const char* text = mated ? "info depth 0 score mate 0\n" : "info depth 0 score cp 0\n";
  _write_line(text, int(std::strlen(text)));
}

void print_best_move(move_t best, move_t ponder) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "bestmove %s", m_to_str(best));
  if (!is_no_move(ponder))
    n += std::snprintf(text + n, sizeof text - size_t(n), " ponder %s", m_to_str(ponder));
  text[n++] = '\n';
  _write_line(text, n);
}

const search_reports_t uci_reports = {print_info, print_current_move, print_no_move,
                                      print_best_move};

}  // namespace orvane
