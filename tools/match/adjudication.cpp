/*
 * Turns command-line words into resign and draw rules, then applies them to a running game. Each
 * engine report lengthens or resets three streaks for the side that moved, and a verdict needs
 * matching streaks from both sides. The tablebase check is separate and keeps no state of its own
 * between calls, but it finds nothing until tables have been loaded. An empty verdict means the
 * game goes on.
 */
#include "tools/match/adjudication.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "search/tablebases.h"

namespace orvane::match {

namespace {

// Caps every key, counts as well as scores, which also keeps the later cast to int in range.
constexpr int MAX_MARGIN = 100000;

// Fills the named whole numbers from "key=value" words; false with a message otherwise.
bool parse_keys(const char* flag, const std::vector<std::string>& words,
                const std::vector<std::pair<const char*, int*>>& keys, std::string* error) {
  for (const std::string& kv : words) {
    const std::size_t eq = kv.find('=');
    int* field = nullptr;
    for (const auto& [name, target] : keys)
      if (eq != std::string::npos && kv.compare(0, eq, name) == 0) field = target;
    const std::string value = eq == std::string::npos ? "" : kv.substr(eq + 1);
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // The empty check is needed because strtol reads "" as 0 without complaint. A number too large
    // for long comes back as LONG_MAX and fails the cap. Words before the bad one have already
    // been stored, so callers parse into a local rule. A repeated key keeps its last value.
    if (field == nullptr || value.empty() || *end != '\0' || v < 0 || v > MAX_MARGIN) {
      *error = std::string(flag) + ": cannot use \"" + kv + "\"";
      return false;
    }
    *field = int(v);
  }
  return true;
}

result_t loss_for(int side) { return side == WHITE ? result_t::black_wins : result_t::white_wins; }

}  // namespace

bool parse_resign_rule(const std::vector<std::string>& words, resign_rule_t* rule,
                       std::string* error) {
  resign_rule_t r;
  if (!parse_keys("-resign", words, {{"movecount", &r.move_count}, {"score", &r.score}}, error))
    return false;
  // Also catches a missing movecount, whose default of 0 would silently leave the rule off. A
  // missing score stays 0.
  if (r.move_count < 1) {
    *error = "-resign: needs movecount=N with N at least 1";
    return false;
  }
  *rule = r;
  return true;
}

bool parse_draw_rule(const std::vector<std::string>& words, draw_rule_t* rule,
                     std::string* error) {
  draw_rule_t r;
  if (!parse_keys("-draw", words,
                  {{"movenumber", &r.move_number},
                   {"movecount", &r.move_count},
                   {"score", &r.score}},
                  error))
    return false;
  if (r.move_count < 1) {
    *error = "-draw: needs movecount=N with N at least 1";
    return false;
  }
  *rule = r;
  return true;
}

int load_adjudication_tables(const std::string& path) {
  set_syzygy_path(path.c_str());
  return tb_largest();
}

verdict_t score_watch::after_move(int side, const search_report& report, int fullmove_number) {
  const int other = side ^ 1;
  // A mate score is beyond every margin, on the side it names.
  const bool has = report.has_score;
  const int margin = rules_.resign.score;
  const bool wins = has && (report.mate ? report.score > 0 : report.score >= margin);
  // A mate score of 0 counts as lost for the side reporting it.
  const bool loses = has && (report.mate ? report.score <= 0 : report.score <= -margin);
  const bool level = has && !report.mate && std::abs(report.score) <= rules_.draw.score;
  // A report without a score fails all three tests and so ends every streak of this side. The
  // other side's streaks are untouched.
  winning_[side] = wins ? winning_[side] + 1 : 0;
  losing_[side] = loses ? losing_[side] + 1 : 0;
  level_[side] = level ? level_[side] + 1 : 0;

  const int resign_count = rules_.resign.move_count;
  if (resign_count > 0) {
    // Both sides are tried because this one report can complete either half: the mover's own
    // losing streak or its winning streak against the other side.
    for (int loser : {side, other}) {
      if (losing_[loser] >= resign_count && winning_[loser ^ 1] >= resign_count)
        return {loss_for(loser), end_reason::resign_adjudication};
    }
  }
  const int draw_count = rules_.draw.move_count;
  // Level streaks also grow before move_number. With movenumber=40 and movecount=8, a game level
  // since move 25 is drawn as soon as it reaches move 40, not eight moves later.
  if (draw_count > 0 && fullmove_number >= rules_.draw.move_number &&
      level_[side] >= draw_count && level_[other] >= draw_count)
    return {result_t::draw, end_reason::draw_adjudication};
  return {};
}

verdict_t tablebase_verdict(const game_board& board) {
  const int largest = tb_largest();
  if (largest == 0 || board.halfmove_clock() != 0) return {};
  position_t pos = board.position();
  // The count includes both kings, so tables for six pieces cover a king and two others on each
  // side.
  if (_popcnt(pos.occ[WHITE] | pos.occ[BLACK]) > largest) return {};
  pos.fifty_cnt = 0;
  const int wdl = tablebases_probe_wdl(&pos);
  const int mover = board.side();
  switch (wdl) {
    // The probe answers for the side to move, so a win there is a loss for the other side.
    case TB_RESULT_WIN: return {loss_for(mover ^ 1), end_reason::tablebase_adjudication};
    case TB_RESULT_LOSS: return {loss_for(mover), end_reason::tablebase_adjudication};
    case TB_RESULT_DRAW:
    case TB_RESULT_CURSED_WIN:
    case TB_RESULT_BLESSED_LOSS: return {result_t::draw, end_reason::tablebase_adjudication};
    default: return {};
  }
}

}  // namespace orvane::match
