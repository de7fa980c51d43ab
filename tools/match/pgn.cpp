/*
 * Turns a game record into the text of one PGN game. format_pgn writes the tag pairs straight into
 * its output string, then hands number, move and comment tokens to a line_writer, which decides
 * where lines break, and joins the two parts with the blank line PGN wants between them. Nothing
 * is kept between calls, and the record is only read.
 */
#include "tools/match/pgn.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace orvane::match {

namespace {

constexpr std::size_t LINE_LENGTH = 79;  // PGN export format caps lines below 80

// Tag values stand between double quotes, so a quote or backslash inside one gets a backslash in
// front: a"b comes out as a\"b.
std::string escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Endings on the board, such as mate, stalemate or repetition, fall to the default; a new
// end_reason of another kind needs its own case.
const char* termination_of(end_reason reason) {
  switch (reason) {
    case end_reason::max_length:
    case end_reason::resign_adjudication:
    case end_reason::draw_adjudication:
    case end_reason::tablebase_adjudication: return "adjudication";
    case end_reason::time_forfeit: return "time forfeit";
    case end_reason::illegal_move: return "rules infraction";
    case end_reason::crash: return "abandoned";
    default: return "normal";
  }
}

// "+0.35/12 0.52s", "-M3/20 1.10s", or just the time when the engine gave no score.
std::string move_comment(const played_move_t& m) {
  char text[64];
  const double seconds = double(m.elapsed.count()) / 1e6;
  const search_report& r = m.report;
  if (!r.has_score) {
    std::snprintf(text, sizeof text, "%.2fs", seconds);
  } else if (r.mate) {
    std::snprintf(text, sizeof text, "%sM%d/%d %.2fs", r.score < 0 ? "-" : "+",
                  r.score < 0 ? -r.score : r.score, r.depth, seconds);
  } else {
    std::snprintf(text, sizeof text, "%+.2f/%d %.2fs", r.score / 100.0, r.depth, seconds);
  }
  return text;
}

std::string braced(const std::string& comment) {
  std::string text = "{";
  return text.append(comment).append("}");
}

// Breaks the movetext between tokens; a comment is kept in one piece where it fits.
class line_writer {
 public:
  void add(const std::string& token) {
    // The 1 is the joining space: 70 characters plus a token of 8 make 79 and fit, while a token
    // of 9 starts a new line. The test for an empty line lets an overlong token stand alone
    // without a blank line before it.
    if (!line_.empty() && line_.size() + 1 + token.size() > LINE_LENGTH) {
      text_ += line_ + "\n";
      line_.clear();
    }
    if (!line_.empty()) line_ += ' ';
    line_ += token;
  }
  // To be called once, after the last token: line_ is flushed but not cleared.
  std::string finish() {
    if (!line_.empty()) text_ += line_ + "\n";
    return text_;
  }

 private:
  std::string text_;
  std::string line_;
};

}  // namespace

std::string today_pgn_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &local);
  return text;
}

std::string format_pgn(const game_record_t& game, const pgn_header_t& header) {
  const char* result = result_text(game.verdict.result);
  std::string out;
  auto tag = [&out](const char* name, const std::string& value) {
    out += std::string("[") + name + " \"" + escaped(value) + "\"]\n";
  };
  tag("Event", header.event);
  tag("Site", header.site);
  tag("Date", header.date.empty() ? "????.??.??" : header.date);
  tag("Round", std::to_string(header.round));
  tag("White", game.white);
  tag("Black", game.black);
  tag("Result", result);
  if (game.chess960) tag("Variant", "Chess960");
  if (!game.start_fen.empty()) {
    tag("SetUp", "1");
    tag("FEN", game.start_fen);
  }
  if (!header.time_control.empty()) tag("TimeControl", header.time_control);
  tag("PlyCount", std::to_string(game.moves.size()));
  tag("Termination", termination_of(game.verdict.reason));
  out += "\n";

  line_writer movetext;
  // A game that starts with Black at move 12 is numbered 12... and then 13. for White.
  int fullmove = game.first_fullmove;
  int side = game.first_side;
  for (const played_move_t& m : game.moves) {
    // Every move carries a comment, so black's moves repeat their number too.
    movetext.add(std::to_string(fullmove) + (side == WHITE ? "." : "..."));
    movetext.add(m.san);
    const std::string comment = m.book ? "book" : move_comment(m);
    movetext.add(braced(comment));
    if (side == BLACK) ++fullmove;
    side ^= 1;
  }
  if (game.verdict.result != result_t::none) movetext.add(braced(describe(game)));
  // The same text as in the Result tag, since PGN wants the two to agree.
  movetext.add(result);
  return out + movetext.finish() + "\n";
}

}  // namespace orvane::match
