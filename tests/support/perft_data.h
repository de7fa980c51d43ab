// The perft positions of tests/data/perft.epd (standard chess) and perft960.epd (Chess960);
// with them the record that walks their trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "board/types.h"
#include "record.h"

namespace testing_support {

struct perft_case {
  std::string fen;
  std::vector<std::pair<int, orvane::u64>> counts;  // (depth, leaf count), ascending depth
  bool chess960 = false;  // to be set up with the Chess960 setting on
};

// Lines "FEN ;D1 n ;D2 n ..."; "#" starts a comment line.
inline std::vector<perft_case> load_perft_cases(const std::string& file = "perft.epd",
                                                bool chess960 = false) {
  std::vector<perft_case> cases;
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/tests/data/" + file);
  EXPECT_TRUE(in.good()) << "tests/data/" << file << " not found";
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string field;
    perft_case c;
    c.chess960 = chess960;
    std::getline(fields, c.fen, ';');
    while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
    while (std::getline(fields, field, ';')) {
      int depth = 0;
      unsigned long long nodes = 0;
      if (std::sscanf(field.c_str(), " D%d %llu", &depth, &nodes) == 2)
        c.counts.emplace_back(depth, nodes);
    }
    cases.push_back(c);
  }
  return cases;
}

inline std::vector<perft_case> load_chess960_perft_cases() {
  return load_perft_cases("perft960.epd", true);
}

// Both files, standard chess first.
inline std::vector<perft_case> load_all_perft_cases() {
  std::vector<perft_case> cases = load_perft_cases();
  for (perft_case& c : load_chess960_perft_cases()) cases.push_back(c);
  return cases;
}

}  // namespace testing_support
