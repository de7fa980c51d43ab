/*
 * Holds the tuner's limits for each piece-square table and moves table values between the engine's
 * arrays and source text. A set starts as a copy of the engine's bases, is clamped on its free
 * entries, and is then either printed as whole definitions or patched into existing source.
 * Printing and patching share one row format, which the row test also recognises, so patched text
 * can be patched again.
 */
#include "tools/tune/pst_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "eval/tables.h"

namespace orvane::tune {

namespace {

constexpr u32 rank(int r) { return 1u << (r - 1); }

// A pawn never stands on either back rank: those entries are 0 and stay so.
constexpr u32 PAWN_BACK_RANKS = rank(8) | rank(1);

constexpr const char* type_names[TYPES] = {"pawn", "knight", "bishop", "rook", "queen", "king"};
constexpr const char* definition_names[PHASES] = {"pst_mid_base", "pst_end_base"};

// Square 0 (a8) gives 8 and square 63 (h1) gives 1.
int rank_of(int sq) { return 8 - (sq >> 3); }

std::string row_text(const i32* row) {
  std::string line = "   ";
  char cell[16];
  for (int f = 0; f < 8; ++f) {
    std::snprintf(cell, sizeof cell, " %4d,", row[f]);
    line += cell;
  }
  return line;
}

// A line of eight numbers, each followed by a comma, and nothing else.
bool is_row_line(const std::string& line) {
  // Accepts the line only if it ends right after the eighth comma and optional blanks. A comment
  // behind the numbers, a missing last comma or a lone minus sign makes it no row.
  int numbers = 0;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  for (;;) {
    skip_blanks();
    if (i == line.size()) return numbers == 8;
    if (line[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == digits || i == line.size() || line[i] != ',') return false;
    ++i;
    ++numbers;
  }
}

}  // namespace

// Indexed by phase, then piece type. The endgame rook entry, for instance, holds ranks 2 to 7
// within 8 to 40 and leaves ranks 8 and 1 as given.
const table_rule_t pst_rules[PHASES][TYPES] = {
    {
        {-41, 67, PAWN_BACK_RANKS | rank(7) | rank(6) | rank(2)},
        {-136, 90, rank(8) | rank(4) | rank(1)},
        {-84, 62, rank(8) | rank(1)},
        {-46, 40, rank(7) | rank(1)},
        {-54, 42, rank(1)},
        {-162, 163, rank(1) | rank(4)},
    },
    {
        {-23, 37, PAWN_BACK_RANKS | rank(7) | rank(4)},
        {-70, 20, rank(8) | rank(4)},
        {-29, 13, rank(4)},
        {8, 40, rank(8) | rank(1)},
        {-13, 68, rank(7) | rank(1)},
        {-48, 32, rank(1) | rank(5)},
    },
};

pst_set_t engine_pst() {
  pst_set_t set;
  for (int type = 0; type < TYPES; ++type) {
    std::copy(pst_mid_base[type], pst_mid_base[type] + 64, set.base[0][type]);
    std::copy(pst_end_base[type], pst_end_base[type] + 64, set.base[1][type]);
  }
  return set;
}

// For the middlegame king on square 60 the rank is 1, whose bit is set in the fixed ranks, so the
// entry is not free.
bool is_free(int phase, int type, int sq) {
  return (pst_rules[phase][type].fixed_ranks & rank(rank_of(sq))) == 0;
}

// With the rules above, 33 middlegame and 35 endgame ranks are free, which makes 68 * 8 = 544 of
// the 768 entries.
int free_entry_count() {
  int n = 0;
  for (int p = 0; p < PHASES; ++p)
    for (int t = 0; t < TYPES; ++t)
      for (int sq = 0; sq < 64; ++sq) n += is_free(p, t, sq);
  return n;
}

void clamp_to_bounds(pst_set_t* set) {
  for (int p = 0; p < PHASES; ++p) {
    for (int t = 0; t < TYPES; ++t) {
      const table_rule_t& r = pst_rules[p][t];
      // Fixed entries are passed over even when their value lies outside the range.
      for (int sq = 0; sq < 64; ++sq)
        if (is_free(p, t, sq)) set->base[p][t][sq] = std::clamp(set->base[p][t][sq], r.low, r.high);
    }
  }
}

std::string format_pst(const pst_set_t& set) {
  std::string text;
  for (int p = 0; p < PHASES; ++p) {
    text += std::string("constexpr i32 ") + definition_names[p] + "[6][64] = {\n";
    for (int t = 0; t < TYPES; ++t) {
      text += std::string("  {   // ") + type_names[t] + "\n";
      for (int row = 0; row < 8; ++row) text += row_text(&set.base[p][t][row * 8]) + "\n";
      text += "  },\n";
    }
    text += "};\n";
    if (p == 0) text += "\n";
  }
  return text;
}

bool patch_tables_source(const std::string& source, const pst_set_t& set, std::string* out,
                         std::string* error) {
  // Works on a copy split into lines, so a failure in either definition leaves *out untouched.
  // Since getline drops the line ends and each is added back, the result ends with a newline even
  // if the source did not.
  std::vector<std::string> lines;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  for (int p = 0; p < PHASES; ++p) {
    // The head must start its line exactly as format_pst writes it; indentation or different
    // spacing counts as a missing definition.
    const std::string head = std::string("constexpr i32 ") + definition_names[p] + "[6][64] = {";
    std::size_t i = 0;
    while (i < lines.size() && lines[i].rfind(head, 0) != 0) ++i;
    if (i == lines.size()) {
      *error = std::string("no definition of ") + definition_names[p];
      return false;
    }
    int rows = 0;
    // The definition ends at a "};" in the first column; the indented "}," after each piece type
    // does not stop the loop.
    for (++i; i < lines.size() && lines[i].rfind("};", 0) != 0; ++i) {
      if (!is_row_line(lines[i])) continue;
      // A 49th row would index a seventh piece type. Setting -1 makes the count test below report
      // it.
      if (rows == TYPES * 8) {
        rows = -1;
        break;
      }
      // Rows are numbered through the whole definition: row 13 is type 1, row 5, so its values
      // start at square 40.
      lines[i] = row_text(&set.base[p][rows / 8][(rows % 8) * 8]);
      ++rows;
    }
    if (rows != TYPES * 8) {
      *error = std::string(definition_names[p]) + " does not have 48 lines of eight numbers";
      return false;
    }
  }
  out->clear();
  for (const std::string& line : lines) out->append(line).append("\n");
  return true;
}

}  // namespace orvane::tune
