// The PGN scanner that the book readers and the game files share: what it hands on, and
// how far a missing bracket reaches.
#include "openings/pgn.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// The events of a text as one line: [name=value], tokens, {comment}.
std::string events_of(const std::string& text) {
  std::string log;
  // The blank goes in front of an item only once the log holds something, so the line starts
  // without one.
  const auto add = [&](const std::string& item) { log += (log.empty() ? "" : " ") + item; };
  // The callbacks are taken by position: tag, token, comment. The brackets and braces added here
  // show which one fired, so a comment handed on as a token would not match.
  scan_pgn(text, {[&](const std::string& name, const std::string& value) {
                    add("[" + name + "=" + value + "]");
                  },
                  [&](const std::string& token) { add(token); },
                  [&](const std::string& comment) { add("{" + comment + "}"); }});
  return log;
}

TEST(PgnScanner, CutsTextIntoTagsTokensAndComments) {
  struct case_t {
    const char* what;
    const char* text;
    const char* events;
  };
  // In the nested case a bracket inside {a ) here} or after the semicolon closes nothing: the
  // depth goes to 1 and 2 at the two openings, back to 1 after c5 and to 0 after d5, so e5 is the
  // next token handed on.
  const case_t cases[] = {
      {"tags, with escapes and a bracket inside the value",
       "[Event \"a \\\"b\\\" ]c\"]\n[FEN \"8/8 w - -\"]\n", "[Event=a \"b\" ]c] [FEN=8/8 w - -]"},
      {"a tag ends with its line", "[Event \"open\n1. e4 *", "[Event=open] 1. e4 *"},
      {"numbers alone and glued, results", "1.e4 e5 2... Nf3 1/2-1/2", "1.e4 e5 2... Nf3 1/2-1/2"},
      {"glyphs, glued or not", "1. e4 $1 e5$14 !? *", "1. e4 e5 !? *"},
      {"nested variations with comments that hold brackets",
       "1. e4 (1. d4 {a ) here} (1. c4 ; a ) too\n c5) d5) e5 *", "1. e4 e5 *"},
      {"line comments and escape lines", "%escaped line\n1. e4 ; rest\ne5 *", "1. e4 e5 *"},
      {"stray closing brackets", ") ] } 1. e4 *", "1. e4 *"},
      {"a comment", "1. e4 {best by test} *", "1. e4 {best by test} *"},
      {"an open comment at the end runs to the end", "1. e4 {no end", "1. e4 {no end}"},
      {"an open comment ends before the next game's tags",
       "1. e4 {no end\n\n[Event \"2\"]\n\n1. d4 *", "1. e4 {no end\n} [Event=2] 1. d4 *"},
      {"an open comment in a variation ends there too",
       "1. e4 (1. d4 {no end) e5 *\n\n[Event \"2\"]\n\n1. d4 *", "1. e4 [Event=2] 1. d4 *"},
      {"an open variation ends there too", "1. e4 (1. d4 e5 *\n  \n[Event \"2\"]\n1. c4 *",
       "1. e4 [Event=2] 1. c4 *"},
      // Writers wrap long comments; a bracket opening a wrapped line is still comment.
      {"a wrapped comment that starts a line with a bracket",
       "1. e4 {long\n[%clk 0:01:00] text} e5 *", "1. e4 {long\n[%clk 0:01:00] text} e5 *"},
  };
  // The left side is a std::string, so this compares contents, not pointers.
  for (const case_t& c : cases) EXPECT_EQ(events_of(c.text), c.events) << c.what;
}

TEST(PgnScanner, MoveNumbersAndResults) {
  struct case_t {
    const char* token;
    const char* move;
  };
  // A prefix is cut only where digits are followed by a dot: "12..." leaves an empty string, while
  // "12" and ".e4" come back whole.
  const case_t cases[] = {{"e4", "e4"},     {"12.e4", "e4"}, {"12...Nf6", "Nf6"}, {"12.", ""},
                          {"12...", ""},    {"O-O", "O-O"},  {"12", "12"},        {".e4", ".e4"}};
  for (const case_t& c : cases) EXPECT_EQ(pgn_move_of(c.token), c.move) << c.token;
  for (const char* result : {"1-0", "0-1", "1/2-1/2", "*"}) EXPECT_TRUE(is_pgn_result(result));
  // The match has to be exact: 1-1 looks like a score and is still refused, and so is the empty
  // string that pgn_move_of gives for a bare move number.
  for (const char* other : {"1-1", "½-½", "e4", ""}) EXPECT_FALSE(is_pgn_result(other));
}

}  // namespace
}  // namespace orvane
