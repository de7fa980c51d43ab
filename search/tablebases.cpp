// The adapter between the engine's position record and the Fathom probing library.
//
// The installed library has habits that must not reach the GUI or the search:
// - Loading tables a second time first drops the old ones, and dropping them prints a
//   line on standard error; an incomplete file is reported on standard output and
//   standard error. Only the engine's own lines may reach the GUI, so every load runs with
//   both streams pointed at /dev/null.
// - Loading an empty path after tables were loaded drops them but leaves TB_LARGEST at its
//   old value, and the next probe touches freed memory. Clearing the path therefore never
//   reaches the library: the engine's own largest size goes to 0 and nothing is probed.
//   The old tables stay mapped until another path is loaded.
// - tb_free prints too, and a load after it crashes. The engine never calls it; only the
//   trial child does (see below), with both streams on /dev/null and no load after it.
// - A table is set up by the first probe that needs it, and that set-up is not guarded:
//   two threads probing an untouched table at once crash. The loader touches every table
//   of the path itself, before any search can start; after that a probe only reads, and
//   the workers probe without a lock.
// - The library trusts the files: a damaged table header can crash it, or send it into a
//   loop, as soon as the table is set up. So a path is first loaded and touched in a child
//   process, and refused when the child does not come through. Both loads start from a
//   zeroed stack, which the set-up of a damaged table reads (_scrub_stack).
#include "search/tablebases.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <tbprobe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "board/bitboard.h"
#include "movegen/gen.h"
#include "search/records.h"
#include "search/score.h"
#include "search/search.h"

namespace orvane {

namespace {

// How long the trial load may go without finishing a table before it is taken for hung.
// Generous: a large set on a cold disk reads slowly.
constexpr int TRIAL_PATIENCE_MS = 30000;

// Placements drawn for each touch before giving up on a material.
constexpr int PLACEMENT_TRIES = 1000;

// Read by every worker without a lock; written only by the option handler while no search
// runs, so relaxed order is all it needs.
std::atomic<int> largest{0};
std::atomic<int> probe_limit{MAX_TB_PROBE_LIMIT};
std::atomic<bool> fifty_move_rule{true};
// Set once at start-up by whoever copies the output elsewhere (the debug log): called with
// true while the library's chatter is silenced, and in the trial child, whose lines must
// not reach the parent's copy.
void (*output_pause)(bool) = nullptr;

void _pause_output(bool paused) {
  if (output_pause != nullptr) output_pause(paused);
}

// Runs load with standard output and standard error sent to /dev/null. Should a stream
// not be redirectable, the load still runs.
template <class F>
void _silenced(F load) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int saved[2] = {-1, -1};
  const int streams[2] = {STDOUT_FILENO, STDERR_FILENO};
  for (int i = 0; i < 2 && null_fd >= 0; ++i) {
    saved[i] = dup(streams[i]);
    if (saved[i] >= 0) dup2(null_fd, streams[i]);
  }
  // The library's lines are not meant for the interface: none goes to the log either.
  _pause_output(true);
  load();
  std::fflush(stdout);
  std::fflush(stderr);
  _pause_output(false);
  for (int i = 0; i < 2; ++i) {
    if (saved[i] < 0) continue;
    dup2(saved[i], streams[i]);
    close(saved[i]);
  }
  if (null_fd >= 0) close(null_fd);
}

int _piece_count(const position_t* pos) { return _popcnt(pos->occ[WHITE] | pos->occ[BLACK]); }

// ---------------------------------------------------------------------------------------
// Touching every table of a path

// Table files name their material as white's pieces, 'v', black's: "KQPvKR.rtbw".
constexpr int MAX_TABLE_PIECES = 7;
constexpr const char* piece_letters = "PNBRQK";

struct material_t {
  int pieces;
  int types[MAX_TABLE_PIECES];
  int colours[MAX_TABLE_PIECES];
};

int _read_table_name(const char* name, material_t* m) {
  const std::size_t length = std::strlen(name);
  constexpr std::size_t suffix_length = 5;
  if (length <= suffix_length || std::strcmp(name + length - suffix_length, ".rtbw") != 0)
    return 0;
  m->pieces = 0;
  int colour = WHITE;
  int kings[2] = {0, 0};
  for (std::size_t i = 0; i < length - suffix_length; ++i) {
    if (name[i] == 'v' && colour == WHITE) {
      colour = BLACK;
      continue;
    }
    const char* letter = std::strchr(piece_letters, name[i]);
    if (letter == nullptr || m->pieces == MAX_TABLE_PIECES) return 0;
    const int type = int(letter - piece_letters);
    kings[colour] += type == KING;
    m->types[m->pieces] = type;
    m->colours[m->pieces] = colour;
    ++m->pieces;
  }
  return colour == BLACK && kings[WHITE] == 1 && kings[BLACK] == 1;
}

u64 _attacks(int type, int colour, int sq, u64 all) {
  switch (type) {
    case PAWN: return pawn_attacks(bit(sq), colour);
    case KNIGHT: return knight_attack(all, sq);
    case BISHOP: return bishop_attack(all, sq);
    case ROOK: return rook_attack(all, sq);
    case QUEEN: return queen_attack(all, sq);
    default: return king_attack(all, sq);
  }
}

// A generator of its own, so that loading tables leaves the standard library's generator,
// which draws the Zobrist keys, alone.
u32 _next_random(u64* state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return u32(*state >> 33);
}

// Places the material with every pawn on one file, so that each leading-pawn file of a
// pawn table is reached. Returns 0 when a piece attacks an enemy piece: without captures
// and checks the probe reads this one table and no other.
int _place_material(const material_t* m, int side, int pawn_file, u64* random,
                    position_t* pos) {
  std::memset(static_cast<void*>(pos), 0, sizeof(position_t));
  std::memset(pos->board, EMPTY, sizeof(pos->board));
  pos->side = u8(side);
  pos->ep_square = NO_SQUARE;
  // Pawns first: a file has room for six, and no table holds more than five.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < m->pieces; ++i) {
      const int type = m->types[i];
      if ((type == PAWN) != (pass == 0)) continue;
      int sq;
      do {
        sq = type == PAWN ? int(1 + _next_random(random) % 6) * 8 + pawn_file
                          : int(_next_random(random) % 64);
      } while (pos->board[sq] != EMPTY);
      pos->board[sq] = u8(piece_code(m->colours[i], type));
      pos->occ[m->colours[i]] |= bit(sq);
      if (type == KING)
        pos->k_sq[m->colours[i]] = u8(sq);
      else
        pos->piece_occ[type] |= bit(sq);
    }
  }
  const u64 all = pos->occ[WHITE] | pos->occ[BLACK];
  for (int sq = 0; sq < 64; ++sq) {
    const int code = pos->board[sq];
    if (code == EMPTY) continue;
    if (_attacks(type_of(code), colour_of(code), sq, all) & pos->occ[colour_of(code) ^ 1])
      return 0;
  }
  return 1;
}

// Probes the table of one material with each side to move and on every pawn file,
// through its win/draw/loss and its distance-to-zero part.
void _touch_table(const material_t* m) {
  bool has_pawns = false;
  for (int i = 0; i < m->pieces; ++i) has_pawns |= m->types[i] == PAWN;
  u64 random = 0x9e3779b97f4a7c15ULL;
  position_t pos;
  for (int side = WHITE; side <= BLACK; ++side) {
    for (int file = 0; file < (has_pawns ? 8 : 1); ++file) {
      for (int t = 0; t < PLACEMENT_TRIES; ++t) {
        if (!_place_material(m, side, file, &random, &pos)) continue;
        tb_position_t tb;
        to_tb_position(&pos, &tb);
        tb_probe_wdl(tb.white, tb.black, tb.kings, tb.queens, tb.rooks, tb.bishops,
                     tb.knights, tb.pawns, 0, 0, 0, tb.turn);
        tb_probe_root(tb.white, tb.black, tb.kings, tb.queens, tb.rooks, tb.bishops,
                      tb.knights, tb.pawns, 0, 0, 0, tb.turn, nullptr);
        break;
      }
    }
  }
}

// Touches every table file in the directories of the path; after each table a byte goes
// to progress_fd when it is not -1.
void _touch_tables(const std::string& path, int progress_fd) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string directory = path.substr(start, end - start);
    start = end + 1;
    DIR* listing = directory.empty() ? nullptr : opendir(directory.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = readdir(listing)) {
      material_t m;
      if (!_read_table_name(entry->d_name, &m)) continue;
      _touch_table(&m);
      if (progress_fd >= 0 && write(progress_fd, "t", 1) < 0) break;
    }
    closedir(listing);
  }
}

void _load_and_touch(const std::string& path, int progress_fd) {
  tb_init(path.c_str());
  if (progress_fd >= 0 && write(progress_fd, "i", 1) < 0) return;
  if (TB_LARGEST > 0) _touch_tables(path, progress_fd);
}

// The library's set-up of a damaged table depends on what the stack below it held before:
// the same file can end its recursion in one process and run the stack out in another.
// Both the trial load and the real one start from a stack zeroed this deep, so that the
// child's verdict holds for the engine's own load.
constexpr std::size_t SCRUBBED_STACK_BYTES = std::size_t{1} << 18;

__attribute__((noinline)) void _scrub_stack() {
  char area[SCRUBBED_STACK_BYTES];
  std::memset(area, 0, sizeof area);
  // The stores are the point: the compiler may not drop them as dead.
  asm volatile("" : : "r"(area) : "memory");
}

void _walk_heap() {
  constexpr int SIZES = 20;  // 16 bytes to 8 MB
  void* blocks[SIZES];
  for (int i = 0; i < SIZES; ++i) blocks[i] = std::malloc(std::size_t{16} << i);
  for (void* b : blocks) std::free(b);
  malloc_trim(0);
}

// Loads and touches the path in a child process; 1 when the child got through, without
// crashing and without stalling on one table. When no child can be started the check is
// skipped.
int _loads_safely(const std::string& path) {
  int progress[2];
  if (pipe(progress) != 0) return 1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) {
    close(progress[0]);
    close(progress[1]);
    return 1;
  }
  if (child == 0) {
    close(progress[0]);
    _pause_output(true);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    _scrub_stack();
    _load_and_touch(path, progress[1]);
    // The library trusts its files: a damaged one can make it write past its own buffers
    // without crashing at once. Giving everything back and asking for blocks of every size
    // walks the heap's lists, so that a corrupted block ends the child here, before the
    // engine takes the path.
    tb_free();
    _walk_heap();
    _exit(0);
  }
  close(progress[1]);
  for (;;) {
    pollfd p{progress[0], POLLIN, 0};
    const int ready = poll(&p, 1, TRIAL_PATIENCE_MS);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t n = read(progress[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child has closed its end: it is gone
  }
  close(progress[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void to_tb_position(const position_t* pos, tb_position_t* tb) {
  tb->white = pos->occ[BLACK];
  tb->black = pos->occ[WHITE];
  tb->kings = bit(pos->k_sq[WHITE]) | bit(pos->k_sq[BLACK]);
  tb->queens = pos->piece_occ[QUEEN];
  tb->rooks = pos->piece_occ[ROOK];
  tb->bishops = pos->piece_occ[BISHOP];
  tb->knights = pos->piece_occ[KNIGHT];
  tb->pawns = pos->piece_occ[PAWN];
  tb->rule50 = pos->fifty_cnt;
  tb->castling = pos->c_flag;
  tb->ep = pos->ep_square == NO_SQUARE ? 0 : pos->ep_square;
  tb->turn = pos->side == BLACK;
}

int tb_largest() {
  return std::min(largest.load(std::memory_order_relaxed),
                  probe_limit.load(std::memory_order_relaxed));
}

int tb_loaded_largest() { return largest.load(std::memory_order_relaxed); }

void set_tb_probe_limit(int pieces) {
  probe_limit.store(std::clamp(pieces, 0, MAX_TB_PROBE_LIMIT), std::memory_order_relaxed);
}

void set_tb_fifty_move_rule(bool on) { fifty_move_rule.store(on, std::memory_order_relaxed); }
bool tb_fifty_move_rule() { return fifty_move_rule.load(std::memory_order_relaxed); }

int tb_result_under_rule(int wdl) {
  if (fifty_move_rule.load(std::memory_order_relaxed)) return wdl;
  if (wdl == TB_RESULT_CURSED_WIN) return TB_RESULT_WIN;
  if (wdl == TB_RESULT_BLESSED_LOSS) return TB_RESULT_LOSS;
  return wdl;
}

void count_table_files(const char* path, int counts[MAX_TB_PROBE_LIMIT + 1]) {
  for (int i = 0; i <= MAX_TB_PROBE_LIMIT; ++i) counts[i] = 0;
  std::string text = path != nullptr ? path : "";
  for (char& c : text)
    if (c == ';') c = ':';
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    const std::string directory = text.substr(start, end - start);
    start = end + 1;
    DIR* listing = directory.empty() ? nullptr : opendir(directory.c_str());
    if (listing == nullptr) continue;
    while (const dirent* entry = readdir(listing)) {
      material_t m;
      if (!_read_table_name(entry->d_name, &m) || !seen.insert(entry->d_name).second) continue;
      ++counts[m.pieces];
    }
    closedir(listing);
  }
}

void set_syzygy_path(const char* text) {
  const std::string path = text != nullptr ? text : "";

  largest.store(0, std::memory_order_relaxed);
  if (path.empty() || path == "<empty>") return;

  // The library splits a path at ':' here; ';', which some of its users write, is taken
  // as well.
  std::string library_path = path;
  for (char& c : library_path)
    if (c == ';') c = ':';

  if (!_loads_safely(library_path)) return;
  _scrub_stack();
  _silenced([&] { _load_and_touch(library_path, -1); });
  largest.store(int(TB_LARGEST), std::memory_order_relaxed);
}

int tablebases_probe_wdl(const position_t* pos) {
  if (_piece_count(pos) > tb_largest()) return -1;
  tb_position_t tb;
  to_tb_position(pos, &tb);
  const unsigned wdl = tb_probe_wdl(tb.white, tb.black, tb.kings, tb.queens, tb.rooks,
                                    tb.bishops, tb.knights, tb.pawns, tb.rule50, tb.castling,
                                    tb.ep, tb.turn);
  return wdl == TB_RESULT_FAILED ? -1 : tb_result_under_rule(int(wdl));
}

u32 tablebases_probe_root(const position_t* pos) {
  if (_piece_count(pos) > tb_largest()) return 0;
  tb_position_t tb;
  to_tb_position(pos, &tb);
  const unsigned result = tb_probe_root(tb.white, tb.black, tb.kings, tb.queens, tb.rooks,
                                        tb.bishops, tb.knights, tb.pawns, tb.rule50,
                                        tb.castling, tb.ep, tb.turn, nullptr);
  if (result == TB_RESULT_FAILED) return 0;

  // The mirrored squares are the engine's squares; an en-passant capture is an ordinary
  // pawn move for the engine, so its flag needs nothing.
  const int to = int(TB_GET_TO(result));
  const int from = int(TB_GET_FROM(result));
  const move_t move = make_move_code(from, to, promotion_table[TB_GET_PROMOTES(result)]);

  const int wdl = tb_result_under_rule(int(TB_GET_WDL(result)));
  const int score =
      wdl == TB_RESULT_WIN ? TB_WIN_SCORE : wdl == TB_RESULT_LOSS ? -TB_LOSS_SCORE : 0;

  // Only a move the engine would play itself leaves here. A mate or a stalemate comes
  // back without a move (and a mate as a "win"), a misread position with a foreign one.
  move_t moves[MAX_MOVES];
  const int count = legal_moves(pos, moves);
  for (int i = 0; i < count; ++i)
    if (same_move(moves[i], move)) return u32(move) | u32(score) << 16;
  return 0;
}

void set_tablebase_output_pause(void (*pause)(bool)) { output_pause = pause; }

}  // namespace orvane
