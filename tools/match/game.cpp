/*
 * Plays one game between two engines and words its outcome, with the time-control arithmetic this
 * needs. play_game sets up the opening, then on each turn builds the go command, gets a reply by
 * ponderhit or go, checks it, and plays it on the board. The move then goes into the game record,
 * the move list sent to the engines and the mover's clock, which must stay in step. A game ends by
 * the rules, by an engine's fault or by adjudication; faults pass through forfeit.
 */
#include "tools/match/game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "board/random.h"

namespace orvane::match {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A child that closed its output is usually a moment away from being reaped; waiting a
// little lets the report say how it ended.
constexpr auto EXIT_REPORT_WAIT = milliseconds(200);
// With a wait of 200 ms this allows about 40 looks at the process.
constexpr auto EXIT_REPORT_POLL = milliseconds(5);
// A move searched to a node count has no clock; past this long the engine is taken for hung.
constexpr auto NODES_MOVE_LIMIT = milliseconds(60000);
// Moves per period: more than any game lasts, and never beyond an int.
constexpr std::size_t MAX_PERIOD_DIGITS = 5;

const char* colour_name(int colour) { return colour == WHITE ? "White" : "Black"; }

// Takes plain seconds that fill the whole text. Writing the test as !(seconds >= 0) refuses NaN as
// well as negatives, and the upper bound refuses infinity and keeps the conversion in range. The
// result is rounded to whole milliseconds: "0.1" gives 100, "0.0004" gives 0.
std::optional<milliseconds> parse_seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(seconds >= 0) || seconds > 1e7) return std::nullopt;
  return milliseconds(std::llround(seconds * 1000));
}

std::string seconds_text(milliseconds ms) {
  std::string text = std::to_string(ms.count() / 1000);
  if (const auto frac = ms.count() % 1000; frac != 0) {
    // Adding 1000 keeps the leading zeros: for 10050 ms the rest is 50, "1050" becomes "050", then
    // "05", and the text is "10.05". As the rest is not zero, the trimming stops before the digits
    // run out.
    std::string digits = std::to_string(1000 + frac).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Rounds down, so an engine is not told of more time than it has: 1999 microseconds are sent as 1
// ms.
long long to_ms(microseconds us) { return us.count() / 1000; }

// Fractions matter near the flag: "used 20.4 ms of 20.0 ms".
std::string ms_text(microseconds us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", double(us.count()) / 1000.0);
  return text;
}

// Completes a position that lacks its move counters, as those from an EPD book do: four fields get
// " 0 1", five get " 1", and six stay as they are.
std::string full_fen(const std::string& fen) {
  int fields = 0;
  bool in_field = false;
  for (char c : fen) {
    // A field is counted at its first character, so runs of spaces do not add fields.
    if (c != ' ' && !in_field) ++fields;
    in_field = c != ' ';
  }
  return fields >= 6 ? fen : fields == 5 ? fen + " 1" : fen + " 0 1";
}

// The engine at fault loses; its opponent wins.
void forfeit(game_record_t* game, int loser, end_reason reason, std::string detail) {
  game->loser = loser;
  game->verdict = {loser == WHITE ? result_t::black_wins : result_t::white_wins, reason};
  game->detail = std::move(detail);
}

std::string exit_report(uci_engine& engine) {
  const auto deadline = std::chrono::steady_clock::now() + EXIT_REPORT_WAIT;
  while (engine.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(EXIT_REPORT_POLL);
  // Read before quit, so the text tells how the engine ended by itself and not how it was shut
  // down.
  const std::string how = engine.exit_description();
  // A process that closed its output but lives on is of no further use.
  engine.quit();
  return how;
}

}  // namespace

// Reads "40/10+0.1" as 40 moves per period, a base of 10000 ms and an increment of 100 ms. The
// part before the slash and the increment are optional.
std::optional<time_control_t> parse_time_control(const std::string& text) {
  time_control_t tc;
  std::string rest = text;
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
    const std::string moves = rest.substr(0, slash);
    // Checking for one to five digits first means stoi cannot throw, and signs and spaces are
    // refused too.
    if (moves.empty() || moves.size() > MAX_PERIOD_DIGITS ||
        moves.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    tc.period_moves = std::stoi(moves);
    // Zero means "no periods" in time_control_t, so "0/10" is refused and not quietly read as a
    // plain time.
    if (tc.period_moves < 1) return std::nullopt;
    rest = rest.substr(slash + 1);
  }
  const std::size_t plus = rest.find('+');
  const auto base = parse_seconds(rest.substr(0, plus));
  // Tested after rounding, so a base such as 0.0004 s, which becomes 0 ms, is refused too.
  if (!base || *base <= milliseconds(0)) return std::nullopt;
  tc.base = *base;
  if (plus != std::string::npos) {
    const auto inc = parse_seconds(rest.substr(plus + 1));
    if (!inc) return std::nullopt;
    tc.increment = *inc;
  }
  return tc;
}

// Writes the form parse_time_control reads: 10000 ms with 100 ms is "10+0.1", and with 40 moves
// per period "40/10+0.1".
std::string time_control_tag(const time_control_t& tc) {
  std::string tag = seconds_text(tc.base);
  if (tc.period_moves > 0) tag = std::to_string(tc.period_moves) + "/" + tag;
  if (tc.increment.count() > 0) tag.append("+").append(seconds_text(tc.increment));
  return tag;
}

player_clock_t start_clock(const time_control_t& tc) { return {tc.base, 0}; }

// Returns 0 when there are no periods, which play_game takes as "send no movestogo". Within
// periods of 40 the result runs from 40 down to 1: after 39 moves it is 1, after 40 it is 40
// again.
int moves_to_go(const time_control_t& tc, const player_clock_t& clock) {
  if (tc.period_moves <= 0) return 0;
  return tc.period_moves - clock.moves % tc.period_moves;
}

void charge_move(const time_control_t& tc, player_clock_t* clock, microseconds used) {
  // The margin may let a move overrun, so the clock is held at zero before the increment is added:
  // 20 ms left, 25 ms used and 100 ms increment leave 100 ms, not 95.
  clock->left = std::max(clock->left - used, microseconds(0)) + tc.increment;
  ++clock->moves;
  // Unused time carries over: the base is added to what is left after the 40th, 80th and later
  // period ends.
  if (tc.period_moves > 0 && clock->moves % tc.period_moves == 0) clock->left += tc.base;
}

std::string describe(const game_record_t& game) {
  const result_t r = game.verdict.result;
  // Says "Black" for draws as well, so it may be used only where the result is known to be
  // decisive; the tablebase case checks for a draw first.
  const char* winner = r == result_t::white_wins ? "White" : "Black";
  const std::string loser = game.loser >= 0 ? colour_name(game.loser) : "";
  switch (game.verdict.reason) {
    case end_reason::checkmate: return std::string(winner) + " mates";
    case end_reason::stalemate: return "Draw by stalemate";
    case end_reason::repetition: return "Draw by threefold repetition";
    case end_reason::fifty_moves: return "Draw by the fifty-move rule";
    case end_reason::insufficient_material: return "Draw by insufficient material";
    case end_reason::max_length:
      return "Draw by adjudication: " + std::to_string(game.moves.size()) + " plies played";
    case end_reason::resign_adjudication:
      return std::string(winner) + " wins by adjudication: both engines agree";
    case end_reason::draw_adjudication: return "Draw by adjudication: both engines agree";
    case end_reason::tablebase_adjudication:
      return r == result_t::draw ? "Draw by the tablebases"
                                 : std::string(winner) + " wins by the tablebases";
    case end_reason::time_forfeit: return loser + " loses on time (" + game.detail + ")";
    case end_reason::illegal_move: return loser + " makes an illegal move: " + game.detail;
    case end_reason::crash: return loser + "'s engine fails: " + game.detail;
    case end_reason::none: break;
  }
  return "Unfinished";
}

// Both engines must already be started. When one fails, the game is still returned as a finished
// record with a loser, and that engine may have been ended, so the caller has to check it before
// the next game.
game_record_t play_game(uci_engine& white, uci_engine& black, const opening_t& opening,
                        const game_settings_t& settings) {
  game_record_t game;
  game.white = white.name();
  game.black = black.name();
  uci_engine* engines[2] = {&white, &black};

  game_board board;
  std::string position = "position startpos";
  game.chess960 = settings.chess960;
  // A Chess960 game names its start position even when it is the standard one.
  const std::string start = opening.fen.empty() && settings.chess960 ? initial_fen : opening.fen;
  if (!start.empty()) {
    game.start_fen = full_fen(start);
    board.set_fen(game.start_fen);
    position = "position fen " + game.start_fen;
  }
  game.first_fullmove = board.first_fullmove();
  game.first_side = board.side();
  std::string move_list;
  for (move_t m : opening.moves) {
    // The SAN has to be made before the move is played, as it depends on the position the move
    // starts from. Book moves are recorded with no time used and are not charged to a clock.
    game.moves.push_back({m, board.san(m), true, {}, microseconds(0)});
    board.play(m);
    move_list.append(" ").append(uci_text(m));
  }

  // The opening alone may end the game or reach the ply limit; then neither engine is asked
  // anything.
  game.verdict = board.judge(settings.max_plies);
  if (game.verdict.result != result_t::none) return game;

  for (int colour = WHITE; colour <= BLACK; ++colour) {
    std::string error;
    if (!engines[colour]->new_game(&error)) {
      // exit_report also ends an engine that lives on without answering.
      const std::string how = exit_report(*engines[colour]);
      forfeit(&game, colour, end_reason::crash, "not ready for a new game: " + error + ", " + how);
      return game;
    }
  }

  // An engine still pondering when the game ends is stopped, so that its answer does not
  // come into the next game.
  struct ponder_guard {
    // Runs on each return below, whatever ended the game. An engine that does not answer the stop
    // is ended, so that it cannot disturb a later game.
    uci_engine** engines;
    ~ponder_guard() {
      for (int c = WHITE; c <= BLACK; ++c)
        if (engines[c]->pondering() && !engines[c]->stop_pondering()) engines[c]->quit();
    }
  } guard{engines};
  std::string expected[2];  // the reply each pondering engine thinks on

  const time_control_t& tc = settings.tc;
  const std::string increments = " winc " + std::to_string(to_ms(tc.increment)) + " binc " +
                                 std::to_string(to_ms(tc.increment));
  player_clock_t clock[2] = {start_clock(tc), start_clock(tc)};
  // Lives for the whole game, because its rules count moves in a row.
  score_watch watch(settings.adjudication);
  // Seeded per game, so the same seed draws the same series of node offsets.
  random_t jitter{settings.jitter_seed};

  for (;;) {
    const int side = board.side();
    uci_engine& engine = *engines[side];
    long long nodes = engine.nodes();
    if (nodes > 0 && settings.nodes_jitter > 0) {
      // With 1000 nodes and 10 percent the spread is 100, so the search gets about 900 to 1100.
      // The division rounds down: 5 nodes at 10 percent do not vary.
      const long long spread = nodes * settings.nodes_jitter / 100;
      nodes += random_between(&jitter, -spread, spread);
      // A count of zero would select the clock branch below.
      if (nodes < 1) nodes = 1;
    }
    std::string go;
    if (nodes > 0) {
      go = "go nodes " + std::to_string(nodes);
    } else {
      go = "go wtime " + std::to_string(to_ms(clock[WHITE].left)) + " btime " +
           std::to_string(to_ms(clock[BLACK].left)) + increments;
      if (const int to_go = moves_to_go(tc, clock[side]); to_go > 0)
        go += " movestogo " + std::to_string(to_go);
    }
    const microseconds limit = nodes > 0 ? microseconds(NODES_MOVE_LIMIT) : clock[side].left;
    // The margin is a silent allowance: with 20 ms left and a margin of 5, a reply after 24 ms
    // stands and one after 26 ms loses, while the report still names the 20 ms.
    const microseconds allowed = limit + settings.margin;
    const std::string command =
        move_list.empty() ? position : position + " moves" + move_list;
    go_reply reply;
    // The opponent has moved once since this engine began pondering, so comparing the end of the
    // move list is enough. expected starts with a space, so a whole move is compared: " e7e5 g1f3"
    // ends in " g1f3" and gives a ponderhit.
    if (engine.pondering() && move_list.size() >= expected[side].size() &&
        move_list.compare(move_list.size() - expected[side].size(), std::string::npos,
                          expected[side]) == 0) {
      reply = engine.ponderhit(allowed);
    } else {
      // Returns true at once when the engine was not pondering, so a wrong guess and a plain turn
      // share this path.
      if (!engine.stop_pondering()) {
        forfeit(&game, side, end_reason::crash, "no answer to stop while pondering, " +
                                                    exit_report(engine));
        return game;
      }
      reply = engine.go(command, go, allowed);
    }

    // Covers a failed write as well, since such a reply keeps its default state of closed.
    if (reply.state == go_reply::status::closed) {
      forfeit(&game, side, end_reason::crash, "no move, " + exit_report(engine));
      return game;
    }
    // A move that was read but came too late loses too; its answer is already consumed, so only a
    // real timeout needs recover.
    if (reply.state == go_reply::status::timeout || reply.elapsed > allowed) {
      forfeit(&game, side, end_reason::time_forfeit,
              "used " + ms_text(reply.elapsed) + " of " + ms_text(limit) +
                  (reply.state == go_reply::status::timeout ? ", no move" : ""));
      // Get the engine back to a quiet state for the next game, or end it.
      if (reply.state == go_reply::status::timeout && !engine.recover()) engine.quit();
      return game;
    }
    const move_t move = board.parse_uci(reply.move_text);
    // Zero is the board's answer for a text that is no legal move here, an empty one included.
    if (move == 0) {
      forfeit(&game, side, end_reason::illegal_move,
              reply.move_text.empty() ? "(empty)" : reply.move_text);
      return game;
    }

    game.moves.push_back({move, board.san(move), false, reply.report, reply.elapsed});
    board.play(move);
    move_list.append(" ").append(uci_text(move));
    // Charged before the ponder command is built, so that command carries the mover's new time.
    charge_move(tc, &clock[side], reply.elapsed);

    game.verdict = board.judge(settings.max_plies);
    if (game.verdict.result != result_t::none) return game;
    // Think on the reply the engine expects, on the clocks as they stand.
    if (engine.ponders() && nodes == 0) {
      // Read against the position after the engine's own move. An empty or illegal guess gives
      // zero, and the engine then just waits for its turn.
      const move_t reply_move = board.parse_uci(reply.ponder_text);
      if (reply_move != 0) {
        expected[side] = " " + uci_text(reply_move);
        std::string ponder_go = "go ponder wtime " + std::to_string(to_ms(clock[WHITE].left)) +
                                " btime " + std::to_string(to_ms(clock[BLACK].left)) + increments;
        if (const int to_go = moves_to_go(tc, clock[side]); to_go > 0)
          ponder_go += " movestogo " + std::to_string(to_go);
        // The guess goes into this command only, not into move_list, which holds moves really
        // played. The result can be ignored: after a failed write pondering() is false and the
        // next turn uses go.
        engine.start_pondering(position + " moves" + move_list + expected[side], ponder_go);
      }
    }
    // Adjudication comes after the rules of the game, so a mate or stalemate on the board takes
    // precedence. The engines' scores are asked first, and the tables only when those give no
    // verdict.
    game.verdict = watch.after_move(side, reply.report, board.fullmove_number());
    if (game.verdict.result == result_t::none && settings.adjudication.tablebases)
      game.verdict = tablebase_verdict(board);
    if (game.verdict.result != result_t::none) return game;
  }
}

}  // namespace orvane::match
