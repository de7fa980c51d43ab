/*
 * Turns the argument words into an options_t and holds the text that explains them.
 * parse_command_line walks the words once with a single index, which its helper lambdas move
 * forward as they take a flag's values, and stores each setting as it is read. What depends on
 * several flags waits until the walk is over: the -each words are merged into both engines, and
 * the SPRT game limit is chosen. The order of -each and -engine therefore does not matter. The
 * first bad word ends the parse with a message in *error.
 */
#include "tools/match/command_line.h"

#include <cstdlib>

namespace orvane::match {

// Defaults and limits are written here by hand. The values themselves live in options_t's
// initialisers, in SPRT_DEFAULT_GAMES and in the ranges given to int_of, so a change there needs
// the same change in this text.
const char* const usage_text = R"(usage:
  orvane-match -engine cmd=COMMAND [name=N] [dir=D] [nodes=N] [clearhash=true|false]
               [ponder=true|false] [option.NAME=VALUE ...]
               -engine cmd=COMMAND ...  [settings]

Plays games between the two engines, one after another (or -concurrency at once), each
opening twice with the colours reversed.

  -each KEY=VALUE ...    settings for both engines (same keys as -engine); nodes=N
                         has every move searched with "go nodes N", without a clock;
                         clearhash=true sends "setoption name Clear Hash" before each game;
                         ponder=true has the engine think on the opponent's time (Ponder
                         true, "go ponder" on its expected reply, "ponderhit" or "stop")
  -tc [MOVES/]BASE[+INC] time control in seconds, decimals allowed (default 10+0.1);
                         with MOVES, BASE is for that many moves, again and again
                         (40/10: 40 moves in 10 s, repeating; book moves do not count)
  -games N               number of games (default 2; with -sprt the most to play,
                         default 100000)
  -sprt elo0=E0 elo1=E1 alpha=A beta=B
                         sequential test of elo1 against elo0 (defaults 0, 5, 0.05,
                         0.05) on game pairs (one opening, both colours): stops when the
                         log-likelihood ratio leaves [log(B/(1-A)), log((1-B)/A)]. Elo
                         is logistic Elo (score 1/(1+10^(-Elo/400))), not normalised Elo
  -resign movecount=N score=S
                         a side loses when for N moves of each side in a row its engine
                         reports -S or worse and the opponent's +S or better
  -draw movenumber=M movecount=N score=S
                         a draw when from move M on both engines report scores within S
                         of 0 for N moves of each side in a row
  -tb PATH               judge positions the Syzygy tables under PATH cover by their
                         win, draw or loss (right after a capture or pawn move)
  -book FILE             openings: .pgn (the games' moves) or EPD/FEN, one per line
  -variant NAME          standard (default) or chess960 (also: fischerandom), whose
                         start positions come from the book, e.g. tools/data/chess960.epd;
                         both engines get UCI_Chess960 true
  -plies N               use at most N plies of each book game
  -random-plies N        add N random legal plies after each book line, the same for
                         both games of an opening (drawn from -seed and the opening's
                         number), so that no two pairs replay one game
  -nodes-jitter P        with nodes=N, search each move with N +- up to P percent nodes,
                         drawn from -seed and the game's number
  -start N               first opening to use, counting from 1 (default 1)
  -seed N                shuffle the book's order with this seed before -start applies
  -maxplies N            adjudicate a draw after N plies in all (default 400, 0 = never)
  -margin MS             time a move may overrun the clock (default 0)
  -pgnout FILE           write the games here; the games of this match already in it
                         are counted and not played again, so that a stopped match
                         started again with the same command goes on where it stopped
  -event NAME            the PGN Event tag (default orvane-match)
  -concurrency N         games played at the same time (default 1)
  -uci-timeout MS        wait for uciok and readyok this long (default 10000)
)";

namespace {

// Replaces options_t's default of 2 games when -sprt is given without -games; it is the most games
// to play, as the test may stop sooner.
constexpr int SPRT_DEFAULT_GAMES = 100000;

// Accepts a decimal number only when it fills the whole text: "12" passes, "12x" leaves end at the
// x and fails. A number too large for long long comes back from strtoll as the type's limit, which
// the range check refuses because the callers' bounds lie inside it. On failure *value is left
// alone.
bool parse_int(const std::string& text, long long low, long long high, long long* value) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // An empty text needs its own test: strtoll leaves end at the start, where it already finds the
  // terminating zero, and returns 0, which many of the ranges would accept.
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// Applies one KEY=VALUE pair, returning false for an unknown key or an unusable value. A repeated
// plain key overwrites the earlier value, whereas each option is appended, so duplicates survive
// in order. "option.Hash" is stored as "Hash"; a bare "option." has no name after its 7 characters
// and is refused.
bool apply_engine_setting(engine_config* e, const std::string& key, const std::string& value) {
  if (key == "cmd")
    e->command = value;
  else if (key == "name")
    e->name = value;
  else if (key == "dir")
    e->directory = value;
  else if (key.rfind("option.", 0) == 0 && key.size() > 7)
    e->options.emplace_back(key.substr(7), value);
  else if (key == "ponder") {
    // Just the two exact words count, so "1" or "True" is an error and is not read as false.
    if (value != "true" && value != "false") return false;
    e->ponder = value == "true";
  } else if (key == "clearhash") {
    if (value != "true" && value != "false") return false;
    e->clear_hash = value == "true";
  } else if (key == "nodes") {
    long long n = 0;
    // Zero is refused because engine_config uses it for "no node limit", and the merge of -each
    // reads it as "not set".
    if (!parse_int(value, 1, 1LL << 40, &n)) return false;
    e->nodes = n;
  } else
    return false;
  return true;
}

}  // namespace

// Writes into *o while reading, so after a false return *o may be partly filled. argc must be at
// least 1, since the program name is skipped. A later plain flag replaces an earlier one of the
// same kind.
bool parse_command_line(int argc, char** argv, options_t* o, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  // Takes the next word whatever it looks like, even one with a leading '-', and leaves i on it.
  // "-margin -5" thus reaches the range check and is reported as out of range.
  auto value_of = [&](const std::string& flag, std::string* v) {
    if (i + 1 >= args.size()) {
      *error = flag + " needs a value";
      return false;
    }
    *v = args[++i];
    return true;
  };
  // Combines value_of with parse_int. The bounds also protect the callers' casts: those that
  // narrow n to int pass limits that fit one.
  auto int_of = [&](const std::string& flag, long long low, long long high, long long* v) {
    std::string text;
    if (!value_of(flag, &text)) return false;
    if (!parse_int(text, low, high, v)) {
      *error = flag + ": \"" + text + "\" is not a number from " + std::to_string(low) +
               " to " + std::to_string(high);
      return false;
    }
    return true;
  };
  // The KEY=VALUE words that follow a flag.
  auto words_of = [&]() {
    std::vector<std::string> words;
    // Stops before an empty word or one starting with '-', leaving i on the last word taken so
    // that the outer loop's increment lands on the next flag.
    while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
      words.push_back(args[++i]);
    return words;
  };

  for (; i < args.size(); ++i) {
    // The reference keeps naming the flag while i moves on to its values, because args is not
    // resized after it is built.
    const std::string& flag = args[i];
    long long n = 0;
    std::string text;
    if (flag == "-engine" || flag == "-each") {
      const bool each = flag == "-each";
      // Refuses a third -engine before the increment below could index past the two slots of
      // o->engines.
      if (!each && o->engine_count == 2) {
        *error = "only two engines can play a match";
        return false;
      }
      engine_config* e = each ? nullptr : &o->engines[o->engine_count++];
      while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        const std::string& kv = args[++i];
        // Splits at the first '=', so a value may contain more of them: "option.Path=a=b" gives
        // the key "option.Path" and the value "a=b".
        const std::size_t eq = kv.find('=');
        // For -each the pair is tried on this throwaway config, so a bad key or value is reported
        // here with its own word, and the merge below can ignore the result.
        engine_config probe;
        if (eq == std::string::npos ||
            !apply_engine_setting(each ? &probe : e, kv.substr(0, eq), kv.substr(eq + 1))) {
          *error = flag + ": cannot use \"" + kv + "\"";
          return false;
        }
        // Kept as text and applied after the loop, since the engines may not have been named yet.
        if (each) o->each.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
      }
    } else if (flag == "-tc") {
      if (!value_of(flag, &text)) return false;
      const auto tc = parse_time_control(text);
      if (!tc) {
        *error = "-tc: \"" + text + "\" is not [MOVES/]BASE[+INC] in seconds";
        return false;
      }
      o->tc = *tc;
    } else if (flag == "-games") {
      if (!int_of(flag, 1, 1000000, &n)) return false;
      o->games = int(n);
      // Recorded separately because "-games 2" looks the same as the default in o->games.
      o->games_given = true;
    } else if (flag == "-sprt") {
      o->sprt = true;
      if (!parse_sprt(words_of(), &o->sprt_settings, error)) return false;
    } else if (flag == "-resign") {
      if (!parse_resign_rule(words_of(), &o->adjudication.resign, error)) return false;
    } else if (flag == "-draw") {
      if (!parse_draw_rule(words_of(), &o->adjudication.draw, error)) return false;
    } else if (flag == "-tb") {
      if (!value_of(flag, &o->tb_path)) return false;
    } else if (flag == "-book") {
      if (!value_of(flag, &o->book_path)) return false;
    } else if (flag == "-variant") {
      if (!value_of(flag, &text)) return false;
      if (text != "standard" && text != "chess960" && text != "fischerandom") {
        *error = "-variant: \"" + text + "\" is not standard or chess960";
        return false;
      }
      // Both "chess960" and "fischerandom" arrive here and set the same switch.
      o->chess960 = text != "standard";
    } else if (flag == "-plies") {
      if (!int_of(flag, 0, 10000, &n)) return false;
      o->book_plies = int(n);
    } else if (flag == "-random-plies") {
      if (!int_of(flag, 0, 100, &n)) return false;
      o->random_plies = int(n);
    } else if (flag == "-nodes-jitter") {
      if (!int_of(flag, 0, 90, &n)) return false;
      o->nodes_jitter = int(n);
    } else if (flag == "-start") {
      if (!int_of(flag, 1, 100000000, &n)) return false;
      // Still counted from 1 here, whereas opening_order takes a start counted from 0.
      o->start = int(n);
    } else if (flag == "-seed") {
      if (!int_of(flag, 0, (1LL << 62), &n)) return false;
      // Giving a seed is what turns shuffling on, so "-seed 0" shuffles too.
      o->shuffle = true;
      o->seed = u64(n);
    } else if (flag == "-maxplies") {
      if (!int_of(flag, 0, 100000, &n)) return false;
      o->max_plies = int(n);
    } else if (flag == "-margin") {
      if (!int_of(flag, 0, 10000000, &n)) return false;
      o->margin_ms = int(n);
    } else if (flag == "-pgnout") {
      if (!value_of(flag, &o->pgn_path)) return false;
    } else if (flag == "-event") {
      if (!value_of(flag, &o->event)) return false;
    } else if (flag == "-concurrency") {
      if (!int_of(flag, 1, 64, &n)) return false;
      o->concurrency = int(n);
    } else if (flag == "-uci-timeout") {
      if (!int_of(flag, 1, 10000000, &n)) return false;
      o->uci_timeout_ms = int(n);
    } else {
      *error = "unknown argument \"" + flag + "\"";
      return false;
    }
  }
  // More than two were refused in the loop, so this catches none or one.
  if (o->engine_count != 2) {
    *error = "give two engines with -engine";
    return false;
  }
  for (engine_config& e : o->engines) {
    // -each fills in what an engine's own settings leave open; options go first so an
    // engine's own value of the same option is sent last and wins.
    engine_config merged;
    // Starts from an empty config for each engine, so nothing set for the first leaks into the
    // second.
    for (const auto& [key, value] : o->each) apply_engine_setting(&merged, key, value);
    if (e.command.empty()) e.command = merged.command;
    if (e.directory.empty()) e.directory = merged.directory;
    // Zero means the engine set no count of its own: with nodes=5000 in -each, an engine with
    // nodes=800 keeps 800.
    if (e.nodes == 0) e.nodes = merged.nodes;
    e.clear_hash = e.clear_hash || merged.clear_hash;
    e.ponder = e.ponder || merged.ponder;
    // With option.Hash=64 in -each and option.Hash=128 on the engine, the list holds 64 and then
    // 128, and the handshake sends them in that order.
    merged.options.insert(merged.options.end(), e.options.begin(), e.options.end());
    e.options = merged.options;
    // The variant belongs to the match, so both engines get the same value and there is no engine
    // key for it.
    e.chess960 = o->chess960;
    // Checked after the merge, because the command may come from -each.
    if (e.command.empty()) {
      *error = "an engine has no cmd=";
      return false;
    }
  }
  // Decided after the loop so that -games counts wherever it stands: "-sprt -games 500" and
  // "-games 500 -sprt" both play at most 500.
  if (o->sprt && !o->games_given) o->games = SPRT_DEFAULT_GAMES;
  return true;
}

}  // namespace orvane::match
