// Leaf counting of the legal move tree ("perft") and the move-generator self-test ("test").
#pragma once

#include <atomic>

#include "search/records.h"

namespace orvane {

// Legal move sequences of length depth (1 or more) from sd's current position. With test set,
// every fully generated node also checks the quiescence generator; a failing node counts 0.
// Once *stop (when given) is set, the count ends early with the sequences counted so far.
u64 perft(search_data_t* sd, int depth, int test, const std::atomic<bool>* stop = nullptr);
// 1 when checks_and_material_moves holds every capture, promotion and checking move of the
// list all (the output of get_all_moves for the current position).
int test_checks_and_material_moves(search_data_t* sd, move_t* all, int count);
// Deepest perft that fits in sd's position stack and key history from its current position.
int perft_depth_limit(const search_data_t* sd);

// A position with its leaf count at one depth.
struct perft_row_t {
  const char* fen;
  i32 depth;
  u64 nodes;
};
constexpr int SELF_TEST_ROWS = 6;
extern const perft_row_t self_test_rows[SELF_TEST_ROWS];

// The "test" command: self_test_rows through run_perft_rows.
void run_tests();
// Counts every row with the self-test on, in a record of its own, printing "." for a match
// and "E" for a miss, then the number of errors.
void run_perft_rows(const perft_row_t* rows, int count);

}  // namespace orvane
