// orvane-wdl-data: the scores of played games beside their results, for the fit of the
// win/draw/loss model (tools/fit_wdl.py).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "tools/match/rules.h"
#include "uci/uci.h"
#include "uci/wdl.h"

namespace {

constexpr const char* usage_text = R"(usage:
  orvane-wdl-data PGN...

Replays the games of the PGN files (as orvane-match writes them, a comment after every
move) and prints one line for every move whose comment carries a score in pawns:
"pair material fullmove score result": pair is the same number for the two games of
an opening (orvane-match plays each twice, colours reversed, as rounds 2k - 1 and 2k;
files are numbered in the order given, a million pairs each),
the material of the position before the move (pawns 1, minor pieces 3, rooks 5, queens
9, both sides), the score in centipawns and the game's result, both from the view of
the side that moved (1, 0.5, 0). Mate scores, book moves and games without a result are
left out; so is a game whose moves cannot be read (named on standard error).
)";

// The result for White from the Result tag: 1, 0.5, 0, or -1 when there is none.
double result_for_white(const std::string& tag) {
  if (tag == "1-0") return 1;
  if (tag == "0-1") return 0;
  if (tag == "1/2-1/2") return 0.5;
  return -1;
}

// One scored move. Material, move number and side describe the position before the move was
// played.
struct scored_move_t {
  int material;
  int fullmove;
  int score;
  int side;
};

// The score of a comment such as "+0.35/12 0.52s", in centipawns; false for any other.
bool comment_score(const std::string& comment, int* centipawns) {
  // The sign is required, so a comment that opens with a word is rejected at once.
  if (comment.empty() || (comment[0] != '+' && comment[0] != '-')) return false;
  char* end = nullptr;
  // A mate score such as "+M5/20" gives no number here and is refused by the next test, as is a
  // number not followed directly by a slash. Half a centipawn is added before truncating, away
  // from 0, because 0.29 * 100 comes out just under 29 in binary.
  const double pawns = std::strtod(comment.c_str(), &end);
  if (end == comment.c_str() || *end != '/') return false;
  *centipawns = int(pawns * 100.0 + (pawns < 0 ? -0.5 : 0.5));
  return true;
}

// One game's movetext: each move, then the comment after it. False when a move cannot be
// played.
bool read_moves(const std::string& text, std::vector<scored_move_t>* out) {
  // Moves are replayed from the normal starting position, so main must not pass games that carry a
  // FEN tag.
  orvane::match::game_board board;
  board.set_startpos();
  std::size_t i = 0;
  bool have_move = false;
  scored_move_t pending{};
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{') {
      const std::size_t close = text.find('}', i);
      // An unclosed comment ends the reading without an error; moves scored before it still count.
      if (close == std::string::npos) break;
      int score = 0;
      if (have_move && comment_score(text.substr(i + 1, close - i - 1), &score)) {
        pending.score = score;
        out->push_back(pending);
      }
      // Only the first comment after a move can score it; a second one finds no move waiting.
      have_move = false;
      i = close + 1;
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i;
      continue;
    }
    // A brace ends a token as well as a blank does, so a comment written directly against a move
    // is still split off.
    std::size_t end = text.find_first_of(" \n\r\t{", i);
    if (end == std::string::npos) end = text.size();
    const std::string token = text.substr(i, end - i);
    i = end;
    if (token.find_first_not_of("0123456789.") == std::string::npos) continue;  // "12."
    // Tested before parse_san, which would otherwise be given the result marker as a move.
    if (token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*") break;
    const orvane::move_t move = board.parse_san(token);
    // The caller prints nothing for the game in this case, so the moves already in out are
    // dropped.
    if (move == 0) return false;
    const orvane::position_t& pos = board.position();
    // Must be filled before play changes the board. A move that got no comment is simply
    // overwritten by the next one.
    pending = {orvane::wdl_material(&pos), board.fullmove_number(), 0, board.side()};
    have_move = true;
    board.play(move);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "-help" || std::string(argv[1]) == "--help") {
    std::fputs(usage_text, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // Set up before any game is replayed on the board.
  orvane::init_tables();
  long long game_number = 0;
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a]);
    if (!in) {
      std::fprintf(stderr, "orvane-wdl-data: cannot read %s\n", argv[a]);
      return 2;
    }
    // Games start at their first tag line after the previous game's moves.
    std::string line, movetext, result_tag;
    long long round = 0;
    bool in_moves = false, has_fen = false;
    // Closes the game collected so far and resets the state for the next. Without movetext it does
    // nothing, so calling it at the end of an empty file is harmless.
    auto finish_game = [&]() {
      if (movetext.empty()) return;
      const double white = result_for_white(result_tag);
      std::vector<scored_move_t> moves;
      // Reading comes before the result test, so a game without a result is still reported when a
      // move cannot be read.
      if (has_fen) {
        std::fprintf(stderr, "orvane-wdl-data: game %lld starts from a FEN, skipped\n",
                     game_number);
      } else if (!read_moves(movetext, &moves)) {
        std::fprintf(stderr, "orvane-wdl-data: game %lld has a move that cannot be read\n",
                     game_number);
      } else if (white >= 0) {
        // Rounds 3 and 4 both give 1, as (3 - 1) / 2 and (4 - 1) / 2 round down to it; in the
        // second file they give 1000001. Without a positive round number, the running game count
        // is halved instead.
        const long long pair =
            (a - 1) * 1000000LL + (round > 0 ? (round - 1) / 2 : game_number / 2);
        for (const scored_move_t& m : moves) {
          // Turns White's result into the mover's, to match the view of the score: a White win is
          // 0 on Black's lines.
          const double result = m.side == orvane::WHITE ? white : 1 - white;
          std::printf("%lld %d %d %d %g\n", pair, m.material, m.fullmove, m.score, result);
        }
      }
      // Counts skipped games too, and runs on across files. The messages print it before this
      // step, so the first game is 0.
      ++game_number;
      movetext.clear();
      result_tag.clear();
      round = 0;
      has_fen = false;
    };
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        // Only a tag that follows moves ends a game; further tags of the same header find in_moves
        // false.
        if (in_moves) {
          finish_game();
          in_moves = false;
        }
        if (line.rfind("[Result \"", 0) == 0)
          result_tag = line.substr(9, line.find('"', 9) - 9);
        if (line.rfind("[FEN ", 0) == 0) has_fen = true;
        // atoll stops at the first character that is no digit, so "3.1" reads as 3 and "?" as 0,
        // which selects the fallback numbering.
        if (line.rfind("[Round \"", 0) == 0) round = std::atoll(line.c_str() + 8);
        continue;
      }
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      in_moves = true;
      // The added newline keeps the last token of one line apart from the first of the next.
      movetext.append(line).append("\n");
    }
    // The last game has no tag line after it to close it.
    finish_game();
  }
  return 0;
}
