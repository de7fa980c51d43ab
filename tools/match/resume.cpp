/*
 * Recovers a stopped match from the text of its PGN. read_match_pgn cuts the text at its Event
 * tags, scans every piece into tags, move tokens and a last comment, and then drops and counts it,
 * refuses the whole text with an error, or keeps it as a game. The reason for an end is read back
 * from that last comment, so verdict_from_comment must match the wording of describe(). After a
 * refusal *out still holds the games read before it, so use it only when the call returns true.
 */
#include "tools/match/resume.h"

#include <cstdlib>
#include <map>
#include <set>

#include "tools/match/book.h"

namespace orvane::match {

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The size test comes first: with a shorter text the subtraction would wrap round and compare
// would throw.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string trimmed_end(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ' ||
                     text[end - 1] == '\t'))
    --end;
  return text.substr(0, end);
}

// The text cut into pieces, each starting with an Event tag at the start of a line; what
// comes before the first is returned apart.
std::vector<std::string> split_games(const std::string& text, std::string* before) {
  std::vector<std::string> pieces;
  std::size_t start = std::string::npos;
  std::size_t line = 0;
  // Moves from line to line, so a tag counts only at the start of one. A piece is stored when the
  // next tag is met, and the last one after the loop.
  while (line < text.size()) {
    if (text.compare(line, 7, "[Event ") == 0) {
      if (start == std::string::npos)
        *before = text.substr(0, line);
      else
        pieces.push_back(text.substr(start, line - start));
      start = line;
    }
    const std::size_t eol = text.find('\n', line);
    if (eol == std::string::npos) break;
    line = eol + 1;
  }
  if (start == std::string::npos)
    *before = text;
  else
    pieces.push_back(text.substr(start));
  return pieces;
}

// A game faulted by one side: "White loses on time (...)", "Black's engine fails: ...".
bool fault_of(const std::string& comment, const char* what, int* loser) {
  // *loser is written only on a match, so the -1 set by verdict_from_comment survives the calls
  // that fail.
  for (int colour : {WHITE, BLACK}) {
    const std::string name = colour == WHITE ? "White" : "Black";
    if (starts_with(comment, name + what)) {
      *loser = colour;
      return true;
    }
  }
  return false;
}

}  // namespace

result_t result_from_text(const std::string& token) {
  if (token == "1-0") return result_t::white_wins;
  if (token == "0-1") return result_t::black_wins;
  if (token == "1/2-1/2") return result_t::draw;
  return result_t::none;
}

verdict_t verdict_from_comment(const std::string& comment, result_t result, int* loser) {
  verdict_t v;
  v.result = result;
  *loser = -1;
  const std::string& c = comment;
  // The sentence gives only the reason; who won comes from the result token, so "White mates" and
  // "Black mates" need no telling apart.
  if (c == "White mates" || c == "Black mates") {
    v.reason = end_reason::checkmate;
  } else if (c == "Draw by stalemate") {
    v.reason = end_reason::stalemate;
  } else if (c == "Draw by threefold repetition") {
    v.reason = end_reason::repetition;
  } else if (c == "Draw by the fifty-move rule") {
    v.reason = end_reason::fifty_moves;
  } else if (c == "Draw by insufficient material") {
    v.reason = end_reason::insufficient_material;
  } else if (c == "Draw by adjudication: both engines agree") {
    v.reason = end_reason::draw_adjudication;
  } else if (starts_with(c, "Draw by adjudication: ") && ends_with(c, " plies played")) {
    // The number varies, so both ends of the sentence are compared: "Draw by adjudication: 400
    // plies played" lands here.
    v.reason = end_reason::max_length;
  } else if (ends_with(c, " wins by adjudication: both engines agree")) {
    v.reason = end_reason::resign_adjudication;
  } else if (c == "Draw by the tablebases" || ends_with(c, " wins by the tablebases")) {
    v.reason = end_reason::tablebase_adjudication;
  } else if (fault_of(c, " loses on time (", loser)) {
    v.reason = end_reason::time_forfeit;
  } else if (fault_of(c, " makes an illegal move: ", loser)) {
    v.reason = end_reason::illegal_move;
  } else if (fault_of(c, "'s engine fails: ", loser)) {
    v.reason = end_reason::crash;
  }
  return v;
}

bool read_match_pgn(const std::string& text, const resume_check_t& check, resumed_pgn_t* out,
                    std::string* error) {
  *out = resumed_pgn_t{};
  std::string before;
  const std::vector<std::string> pieces = split_games(text, &before);
  if (!trimmed_end(before).empty()) ++out->dropped;
  std::set<int> rounds;
  for (const std::string& piece : pieces) {
    std::map<std::string, std::string> tags;
    std::vector<std::string> tokens;
    std::string last_comment;
    pgn_events_t on;
    on.tag = [&](const std::string& name, const std::string& value) { tags[name] = value; };
    on.token = [&](const std::string& token) { tokens.push_back(token); };
    // Each comment replaces the one before, which leaves the one nearest the result: the reason
    // for the end.
    on.comment = [&](const std::string& comment) { last_comment = comment; };
    scan_pgn(piece, on);

    // A game is whole once its result closes the moves: the writer puts the result last.
    const result_t result = tokens.empty() ? result_t::none : result_from_text(tokens.back());
    // The Result tag must agree with the closing token too. Round is looked up with count because
    // tags[...] would insert an empty value and make it seem present.
    if (result == result_t::none || tags["Result"] != tokens.back() || !tags.count("Round")) {
      ++out->dropped;
      continue;
    }
    // The number must fill the whole tag, so "3a" is refused; an empty Round reads as 0 and fails
    // the test for less than 1.
    char* end = nullptr;
    const long round = std::strtol(tags["Round"].c_str(), &end, 10);
    const std::string where = "round " + tags["Round"] + " (" + tags["White"] + " vs " +
                              tags["Black"] + ")";
    if (*end != '\0' || round < 1 || round > check.games) {
      *error = where + " is no game of this match, which plays " +
               std::to_string(check.games) + " games";
      return false;
    }
    // Round 2 gives index 1, an odd one, so names[1] must have white there.
    const int index = int(round - 1);
    const bool swapped = index % 2 == 1;
    if (tags["Event"] != check.event || tags["White"] != check.names[swapped ? 1 : 0] ||
        tags["Black"] != check.names[swapped ? 0 : 1] ||
        tags["TimeControl"] != check.time_control) {
      *error = where + " was played in another match (event \"" + tags["Event"] +
               "\", time control \"" + tags["TimeControl"] + "\")";
      return false;
    }
    // Only whole games get this far, so a round cut short and then played in full is not taken for
    // a duplicate.
    if (!rounds.insert(index).second) {
      *error = where + " comes twice";
      return false;
    }
    resumed_game_t game;
    game.index = index;
    game.record.white = tags["White"];
    game.record.black = tags["Black"];
    game.record.verdict = verdict_from_comment(last_comment, result, &game.record.loser);
    out->games.push_back(game);
    out->kept_text += trimmed_end(piece) + "\n\n";
  }
  return true;
}

}  // namespace orvane::match
