// The command loop: reads one line at a time and hands each command to the module
// that owns it. Nothing here knows how positions, tables or searches work inside.
#include "uci/uci.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/bitboard.h"
#include "board/castling.h"
#include "board/make.h"
#include "board/position.h"
#include "board/util.h"
#include "eval/eval.h"
#include "eval/tables.h"
#include "movegen/perft.h"
#include "search/bench.h"
#include "search/driver.h"
#include "search/hash.h"
#include "search/records.h"
#include "search/search.h"
#include "search/tablebases.h"
#include "search/time.h"
#include "uci/util.h"

namespace orvane {

namespace {

constexpr const char* engine_name = "Orvane 0.6.1";
constexpr const char* engine_author = "Quorrane";
constexpr int line_buffer_size = 65536;
constexpr int max_threads_option = 256;
constexpr int max_probe_depth_option = 100;

char line_buffer[line_buffer_size];

// Moves the reading position past the word and its separator when the text starts with it.
int _cmd_cmp(char** at, const char* word) {
  if (!starts_with(*at, word)) return 0;
  *at += std::strlen(word);
  if (**at != '\0') ++*at;
  return 1;
}

// Integer option values as the usual integer conversion reads them, but without the
// undefined behaviour of atoi on out-of-range text: huge values saturate.
int _option_value(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

void _print_uci_identity() {
  std::printf("id name %s %s\n", engine_name, build_tag);
  std::printf("id author %s\n", engine_author);
  std::printf("option name Hash type spin default %d min 1 max %d\n", 128, HASH_MAX_MB);
  std::printf("option name Threads type spin default 1 min 1 max %d\n", max_threads_option);
  std::printf("option name Ponder type check default false\n");
  std::printf("option name SyzygyPath type string default <empty>\n");
  std::printf("option name SyzygyProbeDepth type spin default 1 min 1 max %d\n",
              max_probe_depth_option);
  std::printf("option name UCI_Chess960 type check default false\n");
  std::printf("uciok\n");
}

void _start_up() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("%s %s by %s\n", engine_name, build_tag, engine_author);
  search_settings.root_data = new (std::nothrow) search_data_t();
  if (search_settings.root_data == nullptr) {
    std::printf("info string not enough memory for the game record\n");
    std::exit(1);
  }
  search_settings.threads_data = nullptr;
  set_max_threads(1);
  set_hash_size(128);
  search_settings.ponder = 0;
  search_settings.tb_probe_depth = 1;
  full_reset_search_data();
  read_fen(search_settings.root_data, initial_fen);
}

// Commands that rebuild records and tables a search reads. The interface should send them
// only while the engine is idle; when one comes during a search, the search is stopped
// (it prints its "bestmove") and waited for first.
constexpr const char* idle_only_commands[] = {"ucinewgame", "position", "setoption", "perft",
                                              "test",       "print",    "bench",     "eval"};

int _needs_idle_engine(const char* line) {
  for (const char* word : idle_only_commands)
    if (starts_with(line, word)) return 1;
  return 0;
}

// Returns 0 when the loop must end.
int _handle_line(char* line) {
  if (_needs_idle_engine(line)) finish_search();
  char* at = line;
  if (_cmd_cmp(&at, "uci\n")) {
    _print_uci_identity();
  } else if (_cmd_cmp(&at, "isready")) {
    std::printf("readyok\n");
  } else if (_cmd_cmp(&at, "quit")) {
    uci_quit();
    return 0;
  } else if (_cmd_cmp(&at, "stop")) {
    uci_stop();
  } else if (_cmd_cmp(&at, "ponderhit")) {
    uci_ponderhit();
  } else if (_cmd_cmp(&at, "ucinewgame")) {
    full_reset_search_data();
    read_fen(search_settings.root_data, initial_fen);
  } else if (_cmd_cmp(&at, "position fen")) {
    read_fen(search_settings.root_data, at);
  } else if (_cmd_cmp(&at, "position startpos")) {
    uci_position_startpos(at);
  } else if (_cmd_cmp(&at, "perft")) {
    uci_perft(at);
  } else if (_cmd_cmp(&at, "test")) {
    run_tests();
  } else if (_cmd_cmp(&at, "print")) {
    print_board(search_settings.root_data->pos);
  } else if (_cmd_cmp(&at, "setoption name Hash value")) {
    set_hash_size(_option_value(at));
  } else if (_cmd_cmp(&at, "setoption name Threads value")) {
    set_max_threads(_option_value(at));
  } else if (_cmd_cmp(&at, "setoption name Ponder value")) {
    set_ponder(at);
  } else if (_cmd_cmp(&at, "setoption name SyzygyPath value")) {
    set_syzygy_path(at);
  } else if (_cmd_cmp(&at, "setoption name SyzygyProbeDepth value")) {
    set_syzygy_probe_depth(_option_value(at));
  } else if (_cmd_cmp(&at, "setoption name UCI_Chess960 value")) {
    set_chess960(at);
  } else if (_cmd_cmp(&at, "go")) {
    uci_go(at);
  } else if (_cmd_cmp(&at, "bench")) {
    uci_bench(at);
  } else if (_cmd_cmp(&at, "eval")) {
    uci_eval(search_settings.root_data->pos);
  }
  return 1;
}

}  // namespace

int starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void init_tables() {
  init_rook_c_flag_mask();
  init_bitboards();
  init_distance();
  init_pst();
  init_lmr();
}

int uci(int argc, char** argv) {
  _start_up();
  // "orvane bench [depth [positions [threads]]]": the bench alone, then exit.
  if (argc > 1 && std::strcmp(argv[1], "bench") == 0) {
    std::string text;
    for (int i = 2; i < argc; ++i) text += std::string(argv[i]) + " ";
    uci_bench(text.c_str());
    return 0;
  }
  for (;;) {
    // End of input does not end the engine: a GUI may keep the pipe open and idle.
    if (std::fgets(line_buffer, line_buffer_size, stdin) == nullptr) {
      std::clearerr(stdin);
      sleep_ms(2);
      continue;
    }
    if (!_handle_line(line_buffer)) return 0;
  }
}

}  // namespace orvane
