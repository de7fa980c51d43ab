// The engine's start-up (the constant tables, the records, the option defaults, the
// receiver of the search's reports) and the command loop, which reads one line at a time
// and hands each command to the module that owns it. Nothing here knows how positions,
// tables or searches work inside.
#include "uci/uci.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
#include "search/tablebases.h"
#include "uci/commands.h"
#include "uci/go.h"
#include "uci/options.h"
#include "uci/output.h"
#include "uci/perft_job.h"
#include "uci/report.h"
#include "uci/text.h"
#include "uci/util.h"
#include "uci/version.h"

namespace orvane {

namespace {

void _print_uci_identity() {
  std::printf("id name %s %s\n", engine_name, build_tag);
  std::printf("id author %s\n", engine_author);
  print_options();
  std::printf("uciok\n");
}

void _start_up() {
  install_output();
  set_tablebase_output_pause(pause_output_log);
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
                                              "test",       "print",    "bench",     "eval",
                                              "genfens"};

int _needs_idle_engine(const char* command) {
  for (const char* word : idle_only_commands)
    if (std::strcmp(command, word) == 0) return 1;
  return 0;
}

// Set when "go" starts a search, for the end of the input.
bool search_started = false;
// Whether that search was asked for with a limit it reaches by itself: a depth, nodes, a
// move time or the mover's clock. "go mate N" alone is none (without a mate to find it
// would search on to the deepest depth), nor is a weak level's own node budget.
bool search_limited = false;

// "go" after a refused position searches nothing, yet owes "bestmove 0000" as a search
// would: at once, or, for "go infinite" and "go ponder", only once "stop" (or "ponderhit"
// for pondering) releases it, since an interface takes an earlier answer for a fault.
bool held_infinite = false;
bool held_ponder = false;

void _answer_without_position(char* text) {
  const search_limits_t limits = parse_go(text, search_settings.root_data->pos);
  held_infinite = limits.infinite != 0;
  held_ponder = limits.ponder != 0;
  if (!held_infinite && !held_ponder) std::printf("bestmove 0000\n");
}

void _release_held_answer() {
  if (!held_infinite && !held_ponder) return;
  held_infinite = held_ponder = false;
  std::printf("bestmove 0000\n");
}

// A search or a count still running is stopped and gives its answer ("bestmove", or the
// counts so far); nothing when idle.
void _finish_work() {
  stop_perft();
  finish_search();
  _release_held_answer();
}

// Whether nobody reads the output any more: the interface has closed its end of the pipe.
bool _reader_gone() {
  pollfd p{STDOUT_FILENO, 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// The input has ended (or the command-line words are used up): what was asked for is
// still answered before the program ends. A count and a search with a limit (a depth, a
// node count, a move time, a clock) run to it; a search that would wait for "stop"
// forever (infinite, ponder) gets it, and so does any once the reader of the output is
// gone, rather than searching on for nobody.
void _finish_input() {
  const auto running = [] {
    if (perft_running()) return true;
    return search_started && search_limited &&
           !search_status.done.load(std::memory_order_relaxed) &&
           !search_status.infinite.load(std::memory_order_relaxed) &&
           !search_status.pondering.load(std::memory_order_relaxed);
  };
  while (running() && !_reader_gone()) sleep_ms(1);
  _finish_work();
}

// Returns 0 when the loop must end. The line has no line end; the first word names the
// command and must match it whole.
int _handle_line(char* line) {
  char* at = line;
  while (*at == ' ' || *at == '\t') ++at;
  if (*at == '\0') return 1;
  const char* command = at;
  while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  if (*at != '\0') *at++ = '\0';
  while (*at == ' ' || *at == '\t') ++at;
  // As stockfish's users type it.
  if (std::strcmp(command, "d") == 0) command = "print";

  if (_needs_idle_engine(command)) _finish_work();
  if (std::strcmp(command, "uci") == 0) {
    _print_uci_identity();
  } else if (std::strcmp(command, "isready") == 0) {
    std::printf("readyok\n");
  } else if (std::strcmp(command, "quit") == 0) {
    // A script that sent "go" and "quit" in one breath still wants the answer.
    _finish_work();
    quit_search();
    return 0;
  } else if (std::strcmp(command, "stop") == 0) {
    _finish_work();
  } else if (std::strcmp(command, "ponderhit") == 0) {
    ponderhit();
    if (held_ponder) {
      held_ponder = false;
      if (!held_infinite) std::printf("bestmove 0000\n");
    }
  } else if (std::strcmp(command, "ucinewgame") == 0) {
    full_reset_search_data();
    read_fen(search_settings.root_data, initial_fen);
    note_new_game();
  } else if (std::strcmp(command, "position") == 0) {
    set_position(at);
  } else if (std::strcmp(command, "perft") == 0) {
    start_perft(at, false);
  } else if (std::strcmp(command, "test") == 0) {
    run_tests();
  } else if (std::strcmp(command, "print") == 0) {
    print_command();
  } else if (std::strcmp(command, "setoption") == 0) {
    set_option(at);
  } else if (std::strcmp(command, "go") == 0) {
    // A count or a search: whatever runs is stopped first, as both use the game record.
    _finish_work();
    const bool count = starts_with_word(at, "perft");
    if (go_without_position(count)) {
      // A count answers with no move, so an interface waits for none.
      if (!count) _answer_without_position(at);
    } else if (count) {
      start_perft(at + std::strlen("perft"), true);
    } else {
      const search_limits_t limits = parse_go(at, search_settings.root_data->pos);
      search_limited = limits.depth > 0 || limits.nodes > 0 || limits.movetime > 0 ||
                       limits.time_left > 0 || limits.inc > 0;
      start_search(limits);
      search_started = true;
    }
  } else if (std::strcmp(command, "bench") == 0) {
    bench_command(at);
  } else if (std::strcmp(command, "eval") == 0) {
    eval_command();
  } else if (std::strcmp(command, "spsa") == 0) {
    print_spsa_input();
  } else if (std::strcmp(command, "genfens") == 0) {
    genfens_command(at);
  } else if (std::strcmp(command, "debug") == 0 || std::strcmp(command, "register") == 0) {
    // The protocol's debug switch and registration: this engine has neither a debug mode
    // of its own nor a need to register, and the protocol lets it say nothing.
  } else {
    // A word of any length could come; the interface needs only enough to recognise it.
    constexpr int SHOWN = 80;
    const bool cut = std::strlen(command) > SHOWN;
    std::printf("info string unknown command: %.*s%s\n", SHOWN, command, cut ? "..." : "");
  }
  return 1;
}

// A line as the interface sent it, without its line end and trailing blanks: a GUI on
// another system may end lines with "\r\n", and people leave blanks behind a command.
void _trim_line_end(char* line, std::size_t length) {
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r' ||
                        line[length - 1] == ' ' || line[length - 1] == '\t'))
    line[--length] = '\0';
}

int _run_line(char* line) {
  _trim_line_end(line, std::strlen(line));
  log_input_line(line);
  return _handle_line(line);
}

// "orvane bench [depth [positions [threads]]]": the first argument "bench" and only
// numbers after it.
bool _bench_arguments(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "bench") != 0) return false;
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    if (*a == '-' || *a == '+') ++a;
    if (*a == '\0') return false;
    for (; *a != '\0'; ++a)
      if (*a < '0' || *a > '9') return false;
  }
  return true;
}

// The command-line words run as lines of input; then the engine ends as at the end of
// the input.
int _run_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string line = argv[i];
    if (!_run_line(line.data())) return 0;
  }
  _finish_input();
  quit_search();
  return 0;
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
  if (_bench_arguments(argc, argv)) {
    std::string text;
    for (int i = 2; i < argc; ++i) text += std::string(argv[i]) + " ";
    bench_command(text.c_str());
    return 0;
  }
  if (argc > 1) return _run_arguments(argc, argv);
  // Lines of any length: getline grows the buffer as needed.
  char* line = nullptr;
  std::size_t capacity = 0;
  for (;;) {
    // End of input: a script that piped its commands in, or an interface that has
    // closed its pipe. The script still reads the answer; nobody is hurt by one more
    // line to a closed pipe.
    if (getline(&line, &capacity, stdin) < 0) {
      std::free(line);
      _finish_input();
      quit_search();
      return 0;
    }
    if (!_run_line(line)) {
      std::free(line);
      return 0;
    }
  }
}

}  // namespace orvane
