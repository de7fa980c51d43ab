// The records through which the engine's parts share state: one search record per
// worker (plus the root record of the game), the engine settings and the search status.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "board/position.h"
#include "eval/nnue.h"

namespace orvane {

// Room for the workers and the root lines; the options' ranges end here.
constexpr int MAX_THREADS = 256;
constexpr int MAX_MULTI_PV = 256;
constexpr u64 NO_NODE_CHECK = ~u64{0};  // search_data_t::node_check without a node limit
// Entries of each correction table, a power of two (search/correction.h reads them).
constexpr int CORRECTION_ENTRIES = 16384;

struct search_data_t {
  u32 thread_id;        // 0 = main worker
  i32 key_history_top;  // index of the current position's key in key_history
  u64 nodes;
  u64 tbhits;
  u64 node_check;       // nodes at which the node limit is looked at next (all ones: never)
  i32 seldepth;         // deepest ply reached in the current iteration
  i32 root_line;        // the main worker's line among several (MultiPV), from 0
  u64 key;              // full key of *pos; always equals key_history[key_history_top]
  position_t* pos;
  position_t pos_list[MAX_PLY];
  move_t killer_moves[MAX_PLY][2];
  // The double and triple extensions made along the line to each ply: the root's is 0, a
  // node's children start from its own (a singular or internal search runs at the node's
  // ply, a null move passes it on), and a move that gets one adds one.
  i16 multi_extensions[MAX_PLY];
  move_t counter_moves[16][64];
  // By side to move, the move's threat slot (movegen/history.h) and from/to squares: a
  // move that escapes an attack or walks into one learns apart from the same move in
  // safety.
  i16 history[2][4][4096];
  // Correction history by side to move: how far the searches of positions with the same
  // pawns and kings, or with the same pieces of one colour, found the static evaluation off.
  i16 pawn_correction[2][CORRECTION_ENTRIES];
  i16 non_pawn_correction[2][2][CORRECTION_ENTRIES];  // [side to move][colour of the pieces]
  // [side to move][the piece that moved last][its square]: what the last move did to the
  // evaluation's accuracy (a piece landing where the evaluation misjudges it).
  i16 move_correction[2][16][64];
  // By moving piece, destination and the type taken: which captures cut off when tried.
  i16 capture_history[16][64][8];
  i16 counter_move_history[16][64][1024];
  u64 key_history[KEY_HISTORY];
  // The network's first layer for each slot of pos_list and its state (NNUE_WHITE_READY,
  // ...): a cache that the evaluation fills when a node asks for it (eval/nnue.h), hence
  // mutable. Last, so that the fields every node reads keep their places.
  mutable u8 acc_state[MAX_PLY];
  mutable nnue_accumulator_t acc_list[MAX_PLY];
};

// After make_move or a null move: the new slot follows from its parent's. A plain store,
// so that moves cost the same with the network on or off.
inline void nnue_mark_child(search_data_t* sd) { sd->acc_state[sd->pos - sd->pos_list] = 0; }
// The current slot's position was set without a move from the slot below (a root, a
// position replaced in place, another network): computed from scratch when needed.
inline void nnue_mark_root(search_data_t* sd) {
  sd->acc_state[sd->pos - sd->pos_list] = NNUE_NO_PARENT;
}

// The options' values (uci/options.cpp sets them, its table holds the defaults), the
// records of the game and of the workers, and what the threads of a search wait on.
struct search_settings_t {
  i32 max_threads;
  i32 ponder;
  i32 tb_probe_depth;
  i32 multi_pv;       // root lines searched and reported
  i32 move_overhead;  // ms held back for every move, for the interface's and the link's lag
  search_data_t* root_data;
  search_data_t* threads_data;
  std::mutex mutex;
  // Signalled under the mutex whenever stop, done, infinite or pondering change: it wakes
  // the driver at once, so that the answer follows (at fast controls a poll's delay on
  // every move adds up to more than the clock has), and an answer held for "stop" or
  // "ponderhit".
  std::condition_variable stop_signal;
};

// The flags are read by every worker without the lock, hence atomics (relaxed order
// suffices: they only ask a worker to come home, nothing is published through them).
struct search_status_t {
  i32 max_depth;
  std::atomic<i32> stop;
  std::atomic<i32> done;
  i32 score;
  i32 score_bound;  // BOUND_LOWER or BOUND_UPPER when score comes from a failed window
  i32 depth;
  i32 instability;
  u64 start_time;
  u64 max_time;     // hard limit, once the minimum depth is done
  u64 cutoff_time;  // hard limit at any depth
  u64 soft_time[10];
  std::atomic<i32> infinite;
  std::atomic<i32> pondering;
  i32 time_left, inc, movestogo, go_depth, movetime;
  u64 max_nodes;   // over all workers, 0 for no limit
  u64 soft_nodes;  // no iteration starts beyond this many nodes, 0 for no such limit
  i32 mate_moves;  // stop once a mate in this many moves is found, 0 for none
  // The only root moves to search ("searchmoves"), all of them when the count is 0.
  i32 searchmoves_count;
  move_t searchmoves[MAX_MOVES];
};

extern search_settings_t search_settings;
extern search_status_t search_status;

// Zeroes every field of search_status; "go" starts from a cleared record.
void clear_search_status();

// Ends the search: sets stop under the lock and signals it. release also clears the flags
// that hold the answer back ("go infinite", "go ponder"): the interface's own "stop".
void request_stop(bool release = false);

// The sums over every worker of the current search. Safe while they run: each count is
// read whole, and the sum is a snapshot.
u64 total_nodes();
u64 total_tbhits();

void reset_search_data(search_data_t* sd);
void reset_threads_search_data();
void full_reset_search_data();
void init_search_data(search_data_t* sd, const search_data_t* root, u32 thread_index);
// The Threads option: count workers (1..MAX_THREADS) with fresh records and a pawn hash
// to match. Returns 0 when the records could not be allocated (nothing changes).
int set_max_threads(int count);

}  // namespace orvane
