// Every option is a row of one table: its line in the "uci" reply, its default and range,
// and the handler that applies a value, clamps it to the option's range and prints the
// echo line. The table is the only place of the defaults and the ranges, and the handler
// the only place a value is clamped: the engine's parts take the resulting numbers, and
// none of them sees the option's text.
#include "uci/options.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "board/castling.h"
#include "eval/nnue.h"
#include "eval/phash.h"
#include "search/hash.h"
#include "search/records.h"
#include "search/skill.h"
#include "search/tablebases.h"
#include "search/tune.h"
#include "uci/output.h"
#include "uci/text.h"
#include "uci/wdl.h"

namespace orvane {

namespace {

enum option_kind_t { SPIN, CHECK, STRING, BUTTON };

struct option_t {
  const char* name;
  option_kind_t kind;
  const char* default_value;  // as the "uci" reply shows it; none for a button
  int min, max;               // spin options only
  void (*apply)(const option_t& option, const char* value);
};

const char* const kind_names[] = {"spin", "check", "string", "button"};

// Off while the defaults are applied at start-up, but for the options that size tables.
bool echo_on = true;

// An echo line, which tells the interface the value taken. Refusals ("info string") are
// printed whatever this says.
__attribute__((format(printf, 1, 2))) void _echo(const char* format, ...) {
  if (!echo_on) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

// A check option's value: true or false in any case. Anything else is refused with the
// old value kept, rather than read as false: "TRUE" or "on" was meant to switch it on.
bool _check_value(const option_t& option, const char* value, int old_value, int* on) {
  std::string word = value;
  while (!word.empty() && std::strchr(" \t\r\n", word.back()) != nullptr) word.pop_back();
  if (same_name(word.c_str(), "true") || same_name(word.c_str(), "false")) {
    *on = same_name(word.c_str(), "true");
    return true;
  }
  std::printf("info string %s takes true or false, not \"%s\"; it stays %s\n", option.name,
              word.c_str(), old_value ? "true" : "false");
  return false;
}

// A value the machine cannot give keeps the old table; so does one that is no size.
void _apply_hash(const option_t& option, const char* value) {
  const int megabytes = read_int(value);
  if (megabytes <= 0) {
    std::printf("info string Hash %s is not a size in MB, keeping %" PRIu64 " MB\n", value,
                hash_store.size >> 20);
    std::fflush(stdout);
    return;
  }
  const int wanted = std::clamp(megabytes, option.min, option.max);
  const u64 kept = hash_store.size;
  if (set_hash_size(wanted) == 0) {
    std::printf("info string Hash %d MB could not be allocated, keeping %" PRIu64 " MB\n", wanted,
                kept >> 20);
  } else {
    _echo("hash=%" PRIu64 "MB\n", hash_store.size >> 20);
  }
  std::fflush(stdout);
}

// A count the machine cannot hold keeps the old one.
void _apply_threads(const option_t& option, const char* value) {
  const int count = std::clamp(read_int(value), option.min, option.max);
  if (!set_max_threads(count)) {
    std::printf("info string not enough memory for %d threads, keeping %d\n", count,
                search_settings.max_threads);
    return;
  }
  _echo("threads=%d\n", search_settings.max_threads);
}

void _apply_ponder(const option_t& option, const char* value) {
  if (!_check_value(option, value, search_settings.ponder, &search_settings.ponder)) return;
  _echo("ponder=%d\n", search_settings.ponder);
}

// "found 2 3-piece, 8 4-piece tables": the table files of each size in the path.
std::string _table_counts_text(const int counts[MAX_TB_PROBE_LIMIT + 1]) {
  std::string text;
  for (int pieces = 0; pieces <= MAX_TB_PROBE_LIMIT; ++pieces) {
    if (counts[pieces] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(counts[pieces]) + " " + std::to_string(pieces) + "-piece";
  }
  return text;
}

// The echo shows the path as given, and only when tables were loaded from there; a path
// without a table file says so, and so does one whose files the library could not take
// (damaged, or crashing the trial load): the engine then plays on without tables.
void _apply_syzygy_path(const option_t&, const char* value) {
  std::string path = value;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  set_syzygy_path(path.c_str());
  if (path.empty() || path == "<empty>") return;
  int counts[MAX_TB_PROBE_LIMIT + 1];
  count_table_files(path.c_str(), counts);
  const std::string found = _table_counts_text(counts);
  if (tb_loaded_largest() > 0) {
    _echo("syzygy_path=%s\n", path.c_str());
    std::printf("info string found %s tables in %s\n", found.c_str(), path.c_str());
  } else if (found.empty()) {
    std::printf("info string no tablebase files found in %s\n", path.c_str());
  } else {
    std::printf("info string the tablebase files in %s (%s) failed to load, playing without tables\n",
                path.c_str(), found.c_str());
  }
}

void _apply_probe_limit(const option_t& option, const char* value) {
  const int pieces = std::clamp(read_int(value), option.min, option.max);
  set_tb_probe_limit(pieces);
  _echo("syzygy_probe_limit=%d\n", pieces);
}

void _apply_fifty_move_rule(const option_t& option, const char* value) {
  int on = 0;
  if (!_check_value(option, value, tb_fifty_move_rule(), &on)) return;
  set_tb_fifty_move_rule(on);
  _echo("syzygy_50_move_rule=%d\n", tb_fifty_move_rule() ? 1 : 0);
}

// Logging that cannot start leaves it off, whatever was logged before.
void _apply_debug_log_file(const option_t&, const char* value) {
  const std::string path = value;
  if (path.empty() || path == "<empty>") {
    set_debug_log("");
    _echo("debug_log_file=<empty>\n");
  } else if (set_debug_log(path.c_str())) {
    _echo("debug_log_file=%s\n", path.c_str());
  } else {
    std::printf("info string Debug Log File %s cannot be opened (%s), logging is off\n",
                path.c_str(), std::strerror(errno));
  }
}

void _apply_probe_depth(const option_t& option, const char* value) {
  search_settings.tb_probe_depth = std::clamp(read_int(value), option.min, option.max);
  _echo("syzygy_probe_depth=%d\n", search_settings.tb_probe_depth);
}

void _apply_move_overhead(const option_t& option, const char* value) {
  search_settings.move_overhead = std::clamp(read_int(value), option.min, option.max);
  _echo("move_overhead=%d\n", search_settings.move_overhead);
}

void _apply_multi_pv(const option_t& option, const char* value) {
  search_settings.multi_pv = std::clamp(read_int(value), option.min, option.max);
  _echo("multipv=%d\n", search_settings.multi_pv);
}

// Castling moves are written as the king taking its own rook from the next position on.
void _apply_chess960(const option_t& option, const char* value) {
  int on = 0;
  if (!_check_value(option, value, chess960_mode(), &on)) return;
  set_chess960_mode(on);
  _echo("chess960=%d\n", chess960_mode() ? 1 : 0);
}

// Another network, or the network back in use: what the root record's accumulator holds
// was computed with another one or not at all. At start-up the defaults come before the
// record holds a position; reading the first one marks it.
void _refresh_root_accumulator() {
  if (search_settings.root_data->pos != nullptr) nnue_mark_root(search_settings.root_data);
}

void _apply_use_nnue(const option_t& option, const char* value) {
  int on = 0;
  if (!_check_value(option, value, use_nnue_option(), &on)) return;
  set_use_nnue(on);
  if (use_nnue_option() && !nnue_loaded())
    std::printf("info string Use NNUE: no network loaded, the hand-crafted evaluation stays\n");
  _refresh_root_accumulator();
  _echo("use_nnue=%d\n", nnue_in_use() ? 1 : 0);
}

// A file is read whole and checked before it replaces the network: a refused one leaves
// the engine with the network it had.
void _apply_eval_file(const option_t& option, const char* value) {
  std::string path = value;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' '))
    path.pop_back();
  const bool embedded = path.empty() || path == option.default_value;
  if (embedded) path = option.default_value;
  auto net = std::make_unique<nnue_net_t>();
  const char* reason =
      embedded ? nnue_read_embedded(net.get()) : nnue_read_file(path.c_str(), net.get());
  if (reason != nullptr) {
    std::printf("info string EvalFile %s refused: %s\n", path.c_str(), reason);
    return;
  }
  nnue_install(*net);
  _refresh_root_accumulator();
  _echo("info string EvalFile %s loaded: %s\n", path.c_str(), nnue_net.name);
}

// Strength: UCI_LimitStrength with UCI_Elo wins over Skill Level (see search/skill.h).
void _apply_limit_strength(const option_t& option, const char* value) {
  int on = 0;
  if (!_check_value(option, value, limit_strength(), &on)) return;
  set_limit_strength(on);
  _echo("limit_strength=%d\n", limit_strength());
}

void _apply_uci_elo(const option_t&, const char* value) {
  set_uci_elo(read_int(value));
  _echo("uci_elo=%d\n", uci_elo());
}

void _apply_skill_level(const option_t&, const char* value) {
  set_skill_level(read_int(value));
  _echo("skill_level=%d\n", skill_level());
}

void _apply_show_wdl(const option_t& option, const char* value) {
  int on = 0;
  if (!_check_value(option, value, show_wdl(), &on)) return;
  set_show_wdl(on);
  _echo("show_wdl=%d\n", show_wdl());
}

// GUIs send it before analysing; the search is the same for analysis and for play, so the
// value is only kept and echoed.
int analyse_mode = 0;

void _apply_analyse_mode(const option_t& option, const char* value) {
  if (!_check_value(option, value, analyse_mode, &analyse_mode)) return;
  _echo("analyse_mode=%d\n", analyse_mode);
}

// Everything the engine has learnt: the searches after it start as in a new process.
void _apply_clear_hash(const option_t&, const char*) {
  clear_hash();
  clear_phash();
  reset_threads_search_data();
}

const option_t options[] = {
    {"Hash", SPIN, "128", 1, 65536, _apply_hash},
    {"Threads", SPIN, "1", 1, MAX_THREADS, _apply_threads},
    {"Ponder", CHECK, "false", 0, 0, _apply_ponder},
    {"SyzygyPath", STRING, "<empty>", 0, 0, _apply_syzygy_path},
    {"SyzygyProbeDepth", SPIN, "1", 1, 100, _apply_probe_depth},
    {"Move Overhead", SPIN, "10", 0, 5000, _apply_move_overhead},
    {"MultiPV", SPIN, "1", 1, MAX_MULTI_PV, _apply_multi_pv},
    {"Clear Hash", BUTTON, nullptr, 0, 0, _apply_clear_hash},
    {"UCI_Chess960", CHECK, "false", 0, 0, _apply_chess960},
    {"Use NNUE", CHECK, "true", 0, 0, _apply_use_nnue},
    {"EvalFile", STRING, "<embedded>", 0, 0, _apply_eval_file},
    {"Syzygy50MoveRule", CHECK, "true", 0, 0, _apply_fifty_move_rule},
    {"SyzygyProbeLimit", SPIN, "7", 0, MAX_TB_PROBE_LIMIT, _apply_probe_limit},
    {"Debug Log File", STRING, "<empty>", 0, 0, _apply_debug_log_file},
    {"UCI_LimitStrength", CHECK, "false", 0, 0, _apply_limit_strength},
    {"UCI_Elo", SPIN, "2850", SKILL_MIN_ELO, SKILL_MAX_ELO, _apply_uci_elo},
    {"Skill Level", SPIN, "20", 0, SKILL_MAX_LEVEL, _apply_skill_level},
    {"UCI_ShowWDL", CHECK, "false", 0, 0, _apply_show_wdl},
    {"UCI_AnalyseMode", CHECK, "false", 0, 0, _apply_analyse_mode},
};

// Option names are not case sensitive in the protocol.
const option_t* _find_option(const char* name) {
  for (const option_t& option : options)
    if (same_name(option.name, name)) return &option;
  return nullptr;
}

}  // namespace

void print_options() {
  // Each line goes out in one write: a search still running prints from its own thread,
  // and a line cut in two by its output ("type spinbestmove e2e4") is lost to the interface.
  for (const option_t& option : options) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "option name %s type %s", option.name,
                          kind_names[option.kind]);
    if (option.default_value != nullptr)
      n += std::snprintf(line + n, sizeof line - std::size_t(n), " default %s", option.default_value);
    if (option.kind == SPIN)
      n += std::snprintf(line + n, sizeof line - std::size_t(n), " min %d max %d", option.min,
                         option.max);
    std::printf("%s\n", line);
  }
  if (!tune_build) return;
  for (const tunable_t& row : tunables)
    std::printf("option name %s type spin default %d min %d max %d\n", row.name,
                row.value, row.min, row.max);
}

void print_spsa_input() {
  if (!tune_build) {
    std::printf("info string spsa: this build has no tunable options (build it with TUNE=1)\n");
    return;
  }
  for (const tunable_t& row : tunables)
    std::printf("%s, int, %d, %d, %d, %g, %g\n", row.name, tunable_value(row), row.min, row.max,
                row.step, TUNE_R_END);
}

void apply_option(const char* name, const char* value) {
  if (const option_t* option = _find_option(name)) {
    option->apply(*option, value);
  } else if (const tunable_t* row = tune_build ? find_tunable(name) : nullptr) {
    const int taken = set_tunable(*row, read_int(value));
    _echo("%s=%d\n", row->name, taken);
  } else {
    std::printf("info string unknown option %s\n", name);
  }
}

void apply_default_options() {
  // The worker records and the table first, with their echo lines: the start-up lines
  // the interface sees. The rest take their defaults without a word.
  const option_t* sized[] = {_find_option("Threads"), _find_option("Hash")};
  for (const option_t* option : sized) option->apply(*option, option->default_value);
  echo_on = false;
  // The network before the switch that turns it on, which would otherwise find none.
  const option_t* network = _find_option("EvalFile");
  network->apply(*network, network->default_value);
  for (const option_t& option : options)
    if (option.kind != BUTTON && &option != sized[0] && &option != sized[1] && &option != network)
      option.apply(option, option.default_value);
  echo_on = true;
}

void set_option(char* text) {
  // The name may have several words; it runs from "name" up to "value" or the end of the
  // line, and the value is the rest of the line as given.
  char* at = text;
  char* word = next_word(&at);
  if (word == nullptr || !same_name(word, "name")) return;
  std::string name;
  const char* value = "";
  while ((word = next_word(&at)) != nullptr) {
    if (same_name(word, "value")) {
      value = at != nullptr ? at : "";
      while (*value == ' ' || *value == '\t') ++value;
      break;
    }
    if (!name.empty()) name += ' ';
    name += word;
  }
  apply_option(name.c_str(), value);
}

}  // namespace orvane
