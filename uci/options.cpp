// Every option is a row of one table: its line in the "uci" reply and the handler that
// applies a value, clamps it to the option's range and prints the echo line. The engine's
// parts take the resulting numbers; none of them sees the option's text.
#include "uci/options.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/castling.h"
#include "eval/phash.h"
#include "search/hash.h"
#include "search/records.h"
#include "search/skill.h"
#include "search/tablebases.h"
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

// A value the machine cannot give keeps the old table.
void _apply_hash(const option_t& option, const char* value) {
  const int megabytes = read_int(value);
  if (megabytes <= 0) return;
  const int wanted = std::clamp(megabytes, option.min, option.max);
  const u64 kept = hash_store.size;
  if (set_hash_size(wanted) == 0) {
    std::printf("info string Hash %d MB could not be allocated, keeping %" PRIu64 " MB\n", wanted,
                kept >> 20);
  } else {
    std::printf("hash=%" PRIu64 "MB\n", hash_store.size >> 20);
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
  std::printf("threads=%d\n", search_settings.max_threads);
}

void _apply_ponder(const option_t&, const char* value) {
  search_settings.ponder = starts_with(value, "true");
  std::printf("ponder=%d\n", search_settings.ponder);
}

// The echo shows the path as given, and only when tables were found there.
void _apply_syzygy_path(const option_t&, const char* value) {
  std::string path = value;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  set_syzygy_path(path.c_str());
  if (tb_largest() > 0) std::printf("syzygy_path=%s\n", path.c_str());
}

void _apply_probe_depth(const option_t& option, const char* value) {
  search_settings.tb_probe_depth = std::clamp(read_int(value), option.min, option.max);
  std::printf("syzygy_probe_depth=%d\n", search_settings.tb_probe_depth);
}

void _apply_move_overhead(const option_t& option, const char* value) {
  search_settings.move_overhead = std::clamp(read_int(value), option.min, option.max);
  std::printf("move_overhead=%d\n", search_settings.move_overhead);
}

void _apply_multi_pv(const option_t& option, const char* value) {
  search_settings.multi_pv = std::clamp(read_int(value), option.min, option.max);
  std::printf("multipv=%d\n", search_settings.multi_pv);
}

// Castling moves are written as the king taking its own rook from the next position on.
void _apply_chess960(const option_t&, const char* value) {
  set_chess960_mode(starts_with(value, "true"));
  std::printf("chess960=%d\n", chess960_mode() ? 1 : 0);
}

// Strength: UCI_LimitStrength with UCI_Elo wins over Skill Level (see search/skill.h).
void _apply_limit_strength(const option_t&, const char* value) {
  set_limit_strength(starts_with(value, "true"));
  std::printf("limit_strength=%d\n", limit_strength());
}

void _apply_uci_elo(const option_t&, const char* value) {
  set_uci_elo(read_int(value));
  std::printf("uci_elo=%d\n", uci_elo());
}

void _apply_skill_level(const option_t&, const char* value) {
  set_skill_level(read_int(value));
  std::printf("skill_level=%d\n", skill_level());
}

void _apply_show_wdl(const option_t&, const char* value) {
  set_show_wdl(starts_with(value, "true"));
  std::printf("show_wdl=%d\n", show_wdl());
}

// Everything the engine has learnt: the searches after it start as in a new process.
void _apply_clear_hash(const option_t&, const char*) {
  clear_hash();
  clear_phash();
  reset_threads_search_data();
}

const option_t options[] = {
    {"Hash", SPIN, "128", 1, HASH_MAX_MB, _apply_hash},
    {"Threads", SPIN, "1", 1, MAX_THREADS, _apply_threads},
    {"Ponder", CHECK, "false", 0, 0, _apply_ponder},
    {"SyzygyPath", STRING, "<empty>", 0, 0, _apply_syzygy_path},
    {"SyzygyProbeDepth", SPIN, "1", 1, 100, _apply_probe_depth},
    {"Move Overhead", SPIN, "10", 0, MAX_MOVE_OVERHEAD, _apply_move_overhead},
    {"MultiPV", SPIN, "1", 1, MAX_MULTI_PV, _apply_multi_pv},
    {"Clear Hash", BUTTON, nullptr, 0, 0, _apply_clear_hash},
    {"UCI_Chess960", CHECK, "false", 0, 0, _apply_chess960},
    {"UCI_LimitStrength", CHECK, "false", 0, 0, _apply_limit_strength},
    {"UCI_Elo", SPIN, "2850", SKILL_MIN_ELO, SKILL_MAX_ELO, _apply_uci_elo},
    {"Skill Level", SPIN, "20", 0, SKILL_MAX_LEVEL, _apply_skill_level},
    {"UCI_ShowWDL", CHECK, "false", 0, 0, _apply_show_wdl},
};

// Option names are not case sensitive in the protocol.
const option_t* _find_option(const char* name) {
  for (const option_t& option : options)
    if (same_name(option.name, name)) return &option;
  return nullptr;
}

}  // namespace

void print_options() {
  for (const option_t& option : options) {
    std::printf("option name %s type %s", option.name, kind_names[option.kind]);
    if (option.default_value != nullptr) std::printf(" default %s", option.default_value);
    if (option.kind == SPIN) std::printf(" min %d max %d", option.min, option.max);
    std::printf("\n");
  }
}

void apply_option(const char* name, const char* value) {
  if (const option_t* option = _find_option(name))
    option->apply(*option, value);
  else
    std::printf("info string unknown option %s\n", name);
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
