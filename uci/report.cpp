#include "uci/report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/util.h"
#include "search/search.h"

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

}  // namespace

void report_info(const search_info_t& info) {
  char score_text[32];
  _score_text(info.score, score_text, sizeof score_text);

  // One write for the whole line, so that no other output lands inside it.
  char text[INFO_LINE_BYTES];
  int n = std::snprintf(text, sizeof text,
                        "info depth %d score %s nodes %" PRIu64 " tbhits %" PRIu64
                        " time %" PRIu64 " nps %" PRIu64 " pv ",
                        info.depth, score_text, info.nodes, info.tbhits, info.time,
                        info.nodes * 1000 / (info.time + 1));
  for (int i = 0; i < MAX_PLY && info.line[i] != 0; ++i) {
    const char* move = m_to_str(info.line[i]);
    const size_t length = std::strlen(move);
    if (n + length + 2 > sizeof text) break;
    std::memcpy(text + n, move, length);
    n += int(length);
    text[n++] = ' ';
  }
  text[n - 1] = '\n';
  std::fwrite(text, 1, size_t(n), stdout);
}

void report_best_move(move_t best, move_t ponder) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "bestmove %s", m_to_str(best));
  if (!is_no_move(ponder))
    n += std::snprintf(text + n, sizeof text - size_t(n), " ponder %s", m_to_str(ponder));
  text[n++] = '\n';
  std::fwrite(text, 1, size_t(n), stdout);
}

}  // namespace orvane
