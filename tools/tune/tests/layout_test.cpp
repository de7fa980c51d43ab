// Which entries the tuner may move, and the text it writes back into the source.
#include "tools/tune/pst_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/tables.h"

namespace orvane::tune {
namespace {

constexpr int sq_of(const char* name) { return (name[0] - 'a') + 8 * ('8' - name[1]); }

std::string tables_source() {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/eval/tables.cpp");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<int> row_numbers(const std::string& line) {
  std::vector<int> out;
  std::istringstream in(line);
  for (std::string item; std::getline(in, item, ',');)
    if (item.find_first_not_of(' ') != std::string::npos) out.push_back(std::stoi(item));
  return out;
}

std::vector<int> row_of(const pst_set_t& set, int phase, int type, const char* first) {
  const int* row = &set.base[phase][type][sq_of(first)];
  return std::vector<int>(row, row + 8);
}

struct entry_case {
  int phase, type;
  const char* square;
  bool free;
  int value;  // given rows must read their given numbers; free ones are the tuner's
};

// Given rows by rank: a rank mixed up with its mirror, or a file order reversed, would
// free a given value or fix a free one.
TEST(PstLayout, GivenRowsStayAndTheRestIsFree) {
  const entry_case cases[] = {
      {0, PAWN, "e7", false, 36},     {0, PAWN, "a6", false, -14},   {0, PAWN, "h2", false, -27},
      {0, PAWN, "e8", false, 0},      {0, PAWN, "e5", true, 0},      {0, PAWN, "e3", true, 0},
      {1, PAWN, "e4", false, -19},    {1, PAWN, "e6", true, 0},      {0, KNIGHT, "a8", false, -136},
      {0, KNIGHT, "h4", false, 65},   {0, KNIGHT, "b1", false, 34},  {0, KNIGHT, "c3", true, 0},
      {1, KNIGHT, "h8", false, -70},  {1, KNIGHT, "e1", true, 0},    {0, BISHOP, "f8", false, -84},
      {1, BISHOP, "d4", false, 13},   {1, BISHOP, "d5", true, 0},    {0, ROOK, "d7", false, 31},
      {0, ROOK, "d8", true, 0},       {1, ROOK, "c8", false, 40},    {1, ROOK, "a7", true, 0},
      {0, QUEEN, "d1", false, 26},    {0, QUEEN, "d2", true, 0},     {1, QUEEN, "e7", false, 68},
      {0, KING, "h4", false, -116},   {0, KING, "g1", false, 25},    {0, KING, "h6", true, 0},
      {1, KING, "b5", false, 21},     {1, KING, "a1", false, -48},   {1, KING, "e6", true, 0},
  };
  const pst_set_t engine = engine_pst();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " type " << c.type << " "
                                    << c.square);
    EXPECT_EQ(is_free(c.phase, c.type, sq_of(c.square)), c.free);
    if (!c.free) {
      EXPECT_EQ(engine.base[c.phase][c.type][sq_of(c.square)], c.value);
    }
  }
  // 12 tables of 64, less the given rows: 28 of 96 rows.
  EXPECT_EQ(free_entry_count(), 12 * 64 - 28 * 8);
}

TEST(PstLayout, ClampingTouchesOnlyFreeEntriesOutsideTheirBounds) {
  pst_set_t set = engine_pst();
  set.base[0][KNIGHT][sq_of("c3")] = 500;    // free, above 90
  set.base[1][ROOK][sq_of("a7")] = -3;       // free, below 8
  set.base[0][KNIGHT][sq_of("a8")] = -500;   // given: not the clamp's business
  set.base[1][QUEEN][sq_of("d4")] = 40;      // free, inside
  clamp_to_bounds(&set);
  EXPECT_EQ(set.base[0][KNIGHT][sq_of("c3")], 90);
  EXPECT_EQ(set.base[1][ROOK][sq_of("a7")], 8);
  EXPECT_EQ(set.base[0][KNIGHT][sq_of("a8")], -500);
  EXPECT_EQ(set.base[1][QUEEN][sq_of("d4")], 40);
}

TEST(PstLayout, PatchingTheSourceKeepsItsLayout) {
  const std::string source = tables_source();
  ASSERT_FALSE(source.empty());
  std::string out, error;
  ASSERT_TRUE(patch_tables_source(source, engine_pst(), &out, &error)) << error;
  EXPECT_EQ(out, source);  // the engine's own numbers give back the file as it is

  pst_set_t set = engine_pst();
  set.base[0][KNIGHT][sq_of("c3")] = 77;
  set.base[1][KING][sq_of("h8")] = -3;
  ASSERT_TRUE(patch_tables_source(source, set, &out, &error)) << error;
  std::istringstream a(source), b(out);
  std::vector<std::pair<std::string, std::string>> changed;
  for (std::string x, y; std::getline(a, x) && std::getline(b, y);)
    if (x != y) changed.emplace_back(x, y);
  ASSERT_EQ(changed.size(), 2u);
  // Each changed line is its rank of the new table, a-file first, in the old columns.
  EXPECT_EQ(row_numbers(changed[0].second), row_of(set, 0, KNIGHT, "a3"));
  EXPECT_EQ(row_numbers(changed[1].second), row_of(set, 1, KING, "a8"));
  EXPECT_EQ(changed[0].second.size(), changed[0].first.size());

  // The pasteable form is read back the same way.
  ASSERT_TRUE(patch_tables_source(format_pst(engine_pst()), set, &out, &error)) << error;
  EXPECT_EQ(out, format_pst(set));
}

TEST(PstLayout, PatchingRefusesAnotherShape) {
  std::string out, error;
  EXPECT_FALSE(patch_tables_source("int x;\n", engine_pst(), &out, &error));
  EXPECT_NE(error.find("pst_mid_base"), std::string::npos);
  std::string text = format_pst(engine_pst());
  text.erase(text.find("  {   // king"));  // the middlegame table loses its king rows
  EXPECT_FALSE(patch_tables_source(text, engine_pst(), &out, &error));
}

}  // namespace
}  // namespace orvane::tune
