// The engine's start-up (the constant tables, the records, the option defaults, the
// receiver of the search's reports) and the command loop, which reads one line at a time
// and hands each command to the module that owns it. Nothing here knows how positions,
// tables or searches work inside.
#include "uci/uci.h"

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
#include "eval/tables.h"
#include "movegen/perft.h"
#include "search/driver.h"
#include "search/records.h"
#include "search/search.h"
#include "uci/commands.h"
#include "uci/go.h"
#include "uci/options.h"
#include "uci/report.h"
#include "uci/text.h"
#include "uci/util.h"

namespace orvane {

namespace {

constexpr const char* engine_name = "Orvane 0.6.1";
constexpr const char* engine_author = "Quorrane";
constexpr int line_buffer_size = 65536;

char line_buffer[line_buffer_size];

// Moves the reading position past the word and its separator when the text starts with it.
int _cmd_cmp(char** at, const char* word) {
  if (!starts_with(*at, word)) return 0;
  *at += std::strlen(word);
  if (**at != '\0') ++*at;
  return 1;
}

void _print_uci_identity() {
  std::printf("id name %s %s\n", engine_name, build_tag);
  std::printf("id author %s\n", engine_author);
  print_options();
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
  apply_default_options();
  set_search_reports(&uci_reports);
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
    quit_search();
    return 0;
  } else if (_cmd_cmp(&at, "stop")) {
    finish_search();
  } else if (_cmd_cmp(&at, "ponderhit")) {
    ponderhit();
  } else if (_cmd_cmp(&at, "ucinewgame")) {
    full_reset_search_data();
    read_fen(search_settings.root_data, initial_fen);
  } else if (_cmd_cmp(&at, "position")) {
    set_position(at);
  } else if (_cmd_cmp(&at, "perft")) {
    perft_command(at);
  } else if (_cmd_cmp(&at, "test")) {
    run_tests();
  } else if (_cmd_cmp(&at, "print")) {
    print_board(search_settings.root_data->pos);
  } else if (_cmd_cmp(&at, "setoption")) {
    set_option(at);
  } else if (_cmd_cmp(&at, "go")) {
    start_search(parse_go(at, search_settings.root_data->pos));
  } else if (_cmd_cmp(&at, "bench")) {
    bench_command(at);
  } else if (_cmd_cmp(&at, "eval")) {
    eval_command();
  }
  return 1;
}

}  // namespace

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
    bench_command(text.c_str());
    return 0;
  }
  for (;;) {
    // End of input means the interface is gone (closed its pipe or died): nobody is
    // left to read an answer, so the engine ends as on "quit".
    if (std::fgets(line_buffer, line_buffer_size, stdin) == nullptr) {
      quit_search();
      return 0;
    }
    if (!_handle_line(line_buffer)) return 0;
  }
}

}  // namespace orvane
