// PGN text as its readers see it: tags, movetext tokens and comments, in order. The one
// scanner of the engine's book reader and of the tools' books and game files, so that all
// of them cut the same text into the same moves.
#pragma once

#include <functional>
#include <string>

namespace orvane {

// What the text holds, in order: each tag, each movetext token (moves, move numbers,
// results) and each brace comment's text. Variations, numeric annotation glyphs, ";"
// comments and "%" lines are passed over, and so are stray closing brackets. A missing
// callback is not called.
//
// A brace comment or a variation runs to its closing "}" or ")". One that is still open
// where a line starting with "[" follows an empty line ends there: that is the next
// game's tag section, so a missing bracket costs the game it is in, not every game after
// it. (A comment that holds an empty line before such a line is cut there too.)
struct pgn_events_t {
  std::function<void(const std::string& name, const std::string& value)> tag;
  std::function<void(const std::string& token)> token;
  std::function<void(const std::string& comment)> comment;
};
void scan_pgn(const std::string& text, const pgn_events_t& on);

// "1-0", "0-1", "1/2-1/2" or "*": the end of a game's movetext.
bool is_pgn_result(const std::string& token);

// The move a movetext token holds, without the move number before it: "e4" for "e4",
// "12.e4" or "12...e4"; empty for a move number alone ("12.", "12...").
std::string pgn_move_of(const std::string& token);

}  // namespace orvane
