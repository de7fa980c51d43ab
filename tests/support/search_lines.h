// The lines a search prints, read the way a GUI reads them, and a judge of the moves they
// name.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "generated.h"
#include "record.h"

namespace testing_support {

// Groups: 1 depth, 2 seldepth, 3 multipv, 4 score, 5 bound, 6 nodes, 7 nps, 8 hashfull,
// 9 tbhits, 10 time, 11 the moves of the line.
inline const std::regex info_line(
    R"(info depth (\d+) seldepth (\d+)(?: multipv (\d+))? score (cp -?\d+|mate -?\d+)(?: (lowerbound|upperbound))? nodes (\d+) nps (\d+) hashfull (\d+) tbhits (\d+) time (\d+)(?: pv((?: [a-h][1-8][a-h][1-8][nbrq]?)+))?)");
inline const std::regex current_move_line(
    R"(info depth (\d+) currmove ([a-h][1-8][a-h][1-8][nbrq]?) currmovenumber (\d+))");
inline const std::regex no_move_line(R"(info depth 0 score (mate 0|cp 0))");
inline const std::regex best_move_line(
    R"(bestmove (\(none\)|[a-h][1-8][a-h][1-8][nbrq]?)(?: ponder ([a-h][1-8][a-h][1-8][nbrq]?))?)");

inline bool starts(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0;
}

// The current-move lines and the bound lines are printed only once a search has run for a
// while, so a slower build (a sanitizer's) prints others: comparisons of two searches'
// output leave them out.
inline bool follows_the_clock(const std::string& line) {
  return line.find(" currmove ") != std::string::npos ||
         line.find(" lowerbound ") != std::string::npos ||
         line.find(" upperbound ") != std::string::npos;
}

inline std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One "info" line of a search's report.
struct info_t {
  int depth = 0;
  int seldepth = 0;
  int multipv = 0;  // 0: the line has no multipv field
  std::string score;  // "cp 12" or "mate -3"
  std::string bound;  // "lowerbound", "upperbound" or ""
  unsigned long long nodes = 0, nps = 0, hashfull = 0, tbhits = 0, time = 0;
  std::vector<std::string> pv;

  bool mate() const { return starts(score, "mate"); }
  int value() const { return std::stoi(score.substr(score.find(' ') + 1)); }
};

inline std::optional<info_t> parse_info(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, info_line)) return std::nullopt;
  info_t info;
  info.depth = std::stoi(m[1]);
  info.seldepth = std::stoi(m[2]);
  info.multipv = m[3].matched ? std::stoi(m[3]) : 0;
  info.score = m[4];
  info.bound = m[5];
  info.nodes = std::stoull(m[6]);
  info.nps = std::stoull(m[7]);
  info.hashfull = std::stoull(m[8]);
  info.tbhits = std::stoull(m[9]);
  info.time = std::stoull(m[10]);
  info.pv = words(m[11]);
  return info;
}

// Whether the moves can be played one after the other from the position (a FEN, possibly
// with "moves"), each legal where it is played.
inline bool legal_sequence(const std::string& fen, const std::vector<std::string>& moves) {
  auto sd = new_record();
  orvane::read_fen(sd.get(), fen.c_str());
  for (const auto& text : moves) {
    const orvane::move_t m = orvane::str_to_m(text.c_str());
    bool found = false;
    for (orvane::move_t legal : legal_moves(sd->pos)) found = found || orvane::same_move(legal, m);
    if (!found) return false;
    orvane::make_move(sd.get(), m);
  }
  return true;
}

}  // namespace testing_support
