// orvane-match: plays a match between two UCI engines from an opening book and reports
// the games as PGN and the score as a summary line.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/castling.h"
#include "tools/match/adjudication.h"
#include "tools/match/book.h"
#include "tools/match/engine.h"
#include "tools/match/game.h"
#include "tools/match/pgn.h"
#include "tools/match/random_opening.h"
#include "tools/match/rules.h"
#include "tools/match/sprt.h"
#include "uci/uci.h"

namespace orvane::match {

namespace {

// Keeps the node jitter's stream apart from the random plies' for the same seed.
constexpr u64 JITTER_STREAM = 0x6a09e667f3bcc909ULL;

constexpr const char* usage_text = R"(usage:
  orvane-match -engine cmd=COMMAND [name=N] [dir=D] [nodes=N] [option.NAME=VALUE ...]
               -engine cmd=COMMAND ...  [settings]

Plays games between the two engines, one after another (or -concurrency at once), each
opening twice with the colours reversed.

  -each KEY=VALUE ...    settings for both engines (same keys as -engine); nodes=N
                         has every move searched with "go nodes N", without a clock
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
  -pgnout FILE           write the games here (the file is replaced)
  -event NAME            the PGN Event tag (default orvane-match)
  -concurrency N         games played at the same time (default 1)
  -uci-timeout MS        wait for uciok and readyok this long (default 10000)
)";

struct options_t {
  engine_config engines[2];
  std::vector<std::pair<std::string, std::string>> each;
  int engine_count = 0;
  time_control_t tc{std::chrono::milliseconds(10000), std::chrono::milliseconds(100)};
  int games = 2;
  std::string book_path;
  bool chess960 = false;
  int book_plies = 0;
  int random_plies = 0;
  int nodes_jitter = 0;  // percent
  int start = 1;
  bool shuffle = false;
  u64 seed = 0;
  int max_plies = 400;
  int margin_ms = 0;
  std::string pgn_path;
  std::string event = "orvane-match";
  int concurrency = 1;
  int uci_timeout_ms = 10000;
  bool games_given = false;
  bool sprt = false;
  sprt_settings_t sprt_settings;
  adjudication_t adjudication;
  std::string tb_path;
};

constexpr int SPRT_DEFAULT_GAMES = 100000;

bool parse_int(const std::string& text, long long low, long long high, long long* value) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

bool apply_engine_setting(engine_config* e, const std::string& key, const std::string& value) {
  if (key == "cmd")
    e->command = value;
  else if (key == "name")
    e->name = value;
  else if (key == "dir")
    e->directory = value;
  else if (key.rfind("option.", 0) == 0 && key.size() > 7)
    e->options.emplace_back(key.substr(7), value);
  else if (key == "nodes") {
    long long n = 0;
    if (!parse_int(value, 1, 1LL << 40, &n)) return false;
    e->nodes = n;
  } else
    return false;
  return true;
}

bool parse_command_line(int argc, char** argv, options_t* o, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  auto value_of = [&](const std::string& flag, std::string* v) {
    if (i + 1 >= args.size()) {
      *error = flag + " needs a value";
      return false;
    }
    *v = args[++i];
    return true;
  };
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
    while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-')
      words.push_back(args[++i]);
    return words;
  };

  for (; i < args.size(); ++i) {
    const std::string& flag = args[i];
    long long n = 0;
    std::string text;
    if (flag == "-engine" || flag == "-each") {
      const bool each = flag == "-each";
      if (!each && o->engine_count == 2) {
        *error = "only two engines can play a match";
        return false;
      }
      engine_config* e = each ? nullptr : &o->engines[o->engine_count++];
      while (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        const std::string& kv = args[++i];
        const std::size_t eq = kv.find('=');
        engine_config probe;
        if (eq == std::string::npos ||
            !apply_engine_setting(each ? &probe : e, kv.substr(0, eq), kv.substr(eq + 1))) {
          *error = flag + ": cannot use \"" + kv + "\"";
          return false;
        }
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
      o->start = int(n);
    } else if (flag == "-seed") {
      if (!int_of(flag, 0, (1LL << 62), &n)) return false;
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
  if (o->engine_count != 2) {
    *error = "give two engines with -engine";
    return false;
  }
  for (engine_config& e : o->engines) {
    // -each fills in what an engine's own settings leave open; options go first so an
    // engine's own value of the same option is sent last and wins.
    engine_config merged;
    for (const auto& [key, value] : o->each) apply_engine_setting(&merged, key, value);
    if (e.command.empty()) e.command = merged.command;
    if (e.directory.empty()) e.directory = merged.directory;
    if (e.nodes == 0) e.nodes = merged.nodes;
    merged.options.insert(merged.options.end(), e.options.begin(), e.options.end());
    e.options = merged.options;
    e.chess960 = o->chess960;
    if (e.command.empty()) {
      *error = "an engine has no cmd=";
      return false;
    }
  }
  if (o->sprt && !o->games_given) o->games = SPRT_DEFAULT_GAMES;
  return true;
}

// Everything counted from the first engine's point of view.
struct tally_t {
  int wins = 0;
  int losses = 0;
  int draws = 0;
  std::map<std::string, int> reasons;
  std::map<end_reason, int> faults[2];  // by engine: time forfeits, illegal moves, crashes
};

void print_summary(const tally_t& t, const std::string names[2]) {
  const int n = t.wins + t.losses + t.draws;
  const double score = n > 0 ? (t.wins + 0.5 * t.draws) / n : 0.0;
  std::printf("Score of %s vs %s: %d - %d - %d [%.3f] %d\n", names[0].c_str(), names[1].c_str(),
              t.wins, t.losses, t.draws, score, n);
  if (const auto e = game_elo(t.wins, t.losses, t.draws)) {
    const double diff = std::fabs(e->elo) < 0.05 ? 0.0 : e->elo;  // no "-0.0"
    std::printf("Elo difference: %+.1f +/- %.1f [%+.1f, %+.1f] (95%%)\n", diff,
                (e->high - e->low) / 2, e->low, e->high);
  }
  std::string ends = "Ends:";
  for (const auto& [reason, count] : t.reasons)
    ends += " " + reason + " " + std::to_string(count) + ",";
  ends.pop_back();
  std::printf("%s\n", ends.c_str());
  for (int e = 0; e < 2; ++e) {
    auto count = [&](end_reason r) {
      const auto it = t.faults[e].find(r);
      return it == t.faults[e].end() ? 0 : it->second;
    };
    std::printf("%s: %d lost on time, %d illegal moves, %d crashes\n", names[e].c_str(),
                count(end_reason::time_forfeit), count(end_reason::illegal_move),
                count(end_reason::crash));
  }
}

class match_runner {
 public:
  match_runner(const options_t& options, const book_t& book)
      : options_(options), book_(book) {
    order_ = opening_order(int(book.openings.size()), options.start - 1, options.shuffle,
                           options.seed);
    if (!options.pgn_path.empty()) {
      pgn_.open(options.pgn_path, std::ios::trunc);
    }
  }

  bool pgn_ok() const { return options_.pgn_path.empty() || pgn_.good(); }

  // Starts one pair of engines per concurrent game; false when one cannot start.
  bool start_engines() {
    for (int w = 0; w < options_.concurrency; ++w) {
      auto& pair = pairs_.emplace_back();
      for (int e = 0; e < 2; ++e) {
        pair[e] = std::make_unique<uci_engine>(options_.engines[e],
                                               std::chrono::milliseconds(options_.uci_timeout_ms));
        std::string error;
        if (!pair[e]->start(&error)) {
          std::fprintf(stderr, "orvane-match: cannot start engine: %s\n", error.c_str());
          return false;
        }
      }
    }
    names_[0] = pairs_[0][0]->name();
    names_[1] = pairs_[0][1]->name();
    return true;
  }

  int run() {
    std::vector<std::thread> workers;
    for (int w = 0; w < options_.concurrency; ++w) workers.emplace_back([this, w] { work(w); });
    for (auto& t : workers) t.join();
    print_summary(tally_, names_);
    if (options_.sprt)
      print_sprt_result();
    else if (pair_tally_.counts().pairs() > 0)
      std::fputs(pair_lines(pair_tally_.counts()).c_str(), stdout);
    for (auto& pair : pairs_)
      for (auto& e : pair) e->quit();
    return aborted_ ? 1 : 0;
  }

 private:
  void work(int w) {
    auto& pair = pairs_[std::size_t(w)];
    for (;;) {
      const int index = next_game_++;
      if (index >= options_.games || aborted_ || decided_) return;

      // An engine that died or hung in the last game starts afresh.
      for (auto& e : pair) {
        if (e->running()) continue;
        std::string error;
        if (!e->start(&error)) {
          std::lock_guard lock(mutex_);
          std::fprintf(stderr, "orvane-match: cannot restart %s: %s\n", e->name().c_str(),
                       error.c_str());
          aborted_ = true;
          return;
        }
      }

      opening_t opening;
      if (!order_.empty()) {
        const int chosen = order_[std::size_t(index / 2) % order_.size()];
        opening = book_.openings[std::size_t(chosen)];
      }
      if (options_.random_plies > 0)
        opening = extend_randomly(opening, options_.random_plies,
                                  mix_seed(options_.seed, u64(index / 2)), options_.chess960);
      const bool swapped = index % 2 == 1;  // the second game of an opening reverses colours
      uci_engine& white = *pair[swapped ? 1 : 0];
      uci_engine& black = *pair[swapped ? 0 : 1];
      game_settings_t settings;
      settings.tc = options_.tc;
      settings.margin = std::chrono::milliseconds(options_.margin_ms);
      settings.max_plies = options_.max_plies;
      settings.adjudication = options_.adjudication;
      settings.chess960 = options_.chess960;
      settings.nodes_jitter = options_.nodes_jitter;
      settings.jitter_seed = mix_seed(options_.seed ^ JITTER_STREAM, u64(index));
      const game_record_t game = play_game(white, black, opening, settings);
      record(index, swapped, game);
    }
  }

  void record(int index, bool swapped, const game_record_t& game) {
    std::lock_guard lock(mutex_);
    const result_t r = game.verdict.result;
    if (r == result_t::draw) {
      ++tally_.draws;
    } else if ((r == result_t::white_wins) != swapped) {
      ++tally_.wins;
    } else {
      ++tally_.losses;
    }
    ++tally_.reasons[reason_name(game.verdict.reason)];
    const double score = r == result_t::draw                       ? 0.5
                         : (r == result_t::white_wins) != swapped ? 1.0
                                                                   : 0.0;
    if (game.loser >= 0) {
      const int engine = (game.loser == WHITE) == !swapped ? 0 : 1;
      ++tally_.faults[engine][game.verdict.reason];
    }
    std::printf("Finished game %d (%s vs %s): %s {%s}\n", index + 1, game.white.c_str(),
                game.black.c_str(), result_text(r), describe(game).c_str());
    // Once the test has decided, the games still running finish for the tally but no
    // longer move the ratio: the decision is the one taken when a bound was crossed.
    if (pair_tally_.add(index, score) && options_.sprt && !decided_) {
      sprt_counts_ = pair_tally_.counts();
      std::fputs(sprt_line(sprt_counts_, options_.sprt_settings).c_str(), stdout);
      const double llr = sprt_llr(sprt_counts_, options_.sprt_settings);
      decision_ = sprt_decide(llr, sprt_bounds(options_.sprt_settings), sprt_counts_.pairs());
      if (decision_ != sprt_decision::none) decided_ = true;
    }
    std::fflush(stdout);

    if (pgn_.is_open()) {
      pgn_header_t header;
      header.event = options_.event;
      header.date = today_pgn_date();
      header.round = index + 1;
      // Games where neither side has a clock carry PGN's "no time control".
      const bool clocked = options_.engines[0].nodes == 0 || options_.engines[1].nodes == 0;
      header.time_control = clocked ? time_control_tag(options_.tc) : "-";
      pgn_ << format_pgn(game, header) << std::flush;
    }
  }

  void print_sprt_result() const {
    std::fputs(sprt_line(sprt_counts_, options_.sprt_settings).c_str(), stdout);
    const sprt_settings_t& s = options_.sprt_settings;
    if (decision_ == sprt_decision::accept_elo1)
      std::printf("SPRT: H1 accepted (elo1=%g)\n", s.elo1);
    else if (decision_ == sprt_decision::accept_elo0)
      std::printf("SPRT: H0 accepted (elo0=%g)\n", s.elo0);
    else
      std::printf("SPRT: no decision\n");
    std::fputs(pair_lines(sprt_counts_).c_str(), stdout);
  }

  const options_t& options_;
  const book_t& book_;
  std::vector<int> order_;
  std::vector<std::array<std::unique_ptr<uci_engine>, 2>> pairs_;
  std::string names_[2];
  std::atomic<int> next_game_{0};
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  tally_t tally_;
  pair_tally pair_tally_;
  pentanomial_t sprt_counts_;  // as of the decision, or of the last pair before it
  sprt_decision decision_ = sprt_decision::none;
  std::atomic<bool> decided_{false};
  std::ofstream pgn_;
};

}  // namespace

int run_match(int argc, char** argv) {
  options_t options;
  std::string error;
  if (argc <= 1 || std::string(argv[1]) == "-help" || std::string(argv[1]) == "--help") {
    std::fputs(usage_text, argc <= 1 ? stderr : stdout);
    return argc <= 1 ? 2 : 0;
  }
  if (!parse_command_line(argc, argv, &options, &error)) {
    std::fprintf(stderr, "orvane-match: %s\n", error.c_str());
    return 2;
  }

  // The board reads every FEN, the book's included, by the game's rules.
  set_chess960_mode(options.chess960);
  book_t book;
  if (!options.book_path.empty()) {
    if (!load_book(options.book_path, &book, &error)) {
      std::fprintf(stderr, "orvane-match: %s\n", error.c_str());
      return 2;
    }
    for (const std::string& w : book.warnings)
      std::fprintf(stderr, "orvane-match: %s: %s\n", options.book_path.c_str(), w.c_str());
    limit_plies(&book, options.book_plies);
  }

  if (!options.tb_path.empty()) {
    const int pieces = load_adjudication_tables(options.tb_path);
    if (pieces == 0) {
      std::fprintf(stderr, "orvane-match: no tablebases in %s\n", options.tb_path.c_str());
      return 2;
    }
    options.adjudication.tablebases = true;
    std::printf("Tablebases: up to %d pieces\n", pieces);
  }

  match_runner runner(options, book);
  if (!runner.pgn_ok()) {
    std::fprintf(stderr, "orvane-match: cannot write %s\n", options.pgn_path.c_str());
    return 2;
  }
  if (!runner.start_engines()) return 1;
  return runner.run();
}

}  // namespace orvane::match

int main(int argc, char** argv) {
  orvane::init_tables();
  return orvane::match::run_match(argc, argv);
}
