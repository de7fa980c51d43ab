#include "tools/match/runner.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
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
#include "tools/match/resume.h"
#include "tools/match/rules.h"
#include "tools/match/sprt.h"
#include "tools/match/tally.h"

namespace orvane::match {

namespace {

// Keeps the node jitter's stream apart from the random plies' for the same seed.
constexpr u64 JITTER_STREAM = 0x6a09e667f3bcc909ULL;

class match_runner {
 public:
  match_runner(const options_t& options, const book_t& book)
      : options_(options), book_(book) {
    order_ = opening_order(int(book.openings.size()), options.start - 1, options.shuffle,
                           options.seed);
    for (int i = 0; i < options.games; ++i) pending_.push_back(i);
  }

  // Once the engines have their names: the games the PGN file already holds are counted
  // as if they had just been played, and only the others are played, holes first. False
  // when the file cannot be read or written or holds games of another match.
  bool resume_from_pgn(std::string* error) {
    const std::string& path = options_.pgn_path;
    if (path.empty()) return true;
    std::string text;
    if (std::filesystem::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream buffer;
      buffer << in.rdbuf();
      if (!in) {
        *error = "cannot read " + path;
        return false;
      }
      text = buffer.str();
    }
    resume_check_t check;
    check.event = options_.event;
    check.names[0] = names_[0];
    check.names[1] = names_[1];
    check.time_control = time_control_text();
    check.games = options_.games;
    resumed_pgn_t resumed;
    std::string why;
    if (!read_match_pgn(text, check, &resumed, &why)) {
      *error = path + ": " + why + "; remove the file or write to another one";
      return false;
    }
    // A game cut off when the match stopped is played again: the file keeps whole games.
    if (resumed.kept_text != text) {
      const std::string part = path + ".part";
      {
        std::ofstream out(part, std::ios::trunc | std::ios::binary);
        out << resumed.kept_text;
        if (!out.flush()) {
          *error = "cannot write " + part;
          return false;
        }
      }
      std::error_code failed;
      std::filesystem::rename(part, path, failed);
      if (failed) {
        *error = "cannot replace " + path + ": " + failed.message();
        return false;
      }
      if (resumed.dropped > 0)
        std::fprintf(stderr, "orvane-match: %s: left out %d piece%s that %s no whole game\n",
                     path.c_str(), resumed.dropped, resumed.dropped == 1 ? "" : "s",
                     resumed.dropped == 1 ? "was" : "were");
    }
    std::set<int> done;
    for (const resumed_game_t& g : resumed.games) {
      count_game(g.index, g.index % 2 == 1, g.record);
      done.insert(g.index);
    }
    if (!done.empty()) {
      std::vector<int> left;
      for (int i : pending_)
        if (!done.count(i)) left.push_back(i);
      pending_ = left;
      const int waiting = pair_tally_.waiting();
      std::printf("Resumed from %s: %zu games (%s vs %s: %d - %d - %d), %lld pairs, %d %s\n",
                  path.c_str(), done.size(), names_[0].c_str(), names_[1].c_str(), tally_.wins,
                  tally_.losses, tally_.draws, pair_tally_.counts().pairs(), waiting,
                  waiting == 1 ? "game waits for its partner" : "games wait for their partners");
      if (options_.sprt)
        std::fputs(sprt_line(sprt_counts_, options_.sprt_settings).c_str(), stdout);
      std::fputs(pair_lines(pair_tally_.counts()).c_str(), stdout);
      std::fflush(stdout);
    }
    pgn_.open(path, std::ios::app);
    if (!pgn_.good()) {
      *error = "cannot write " + path;
      return false;
    }
    return true;
  }

  // Starts one pair of engines per concurrent game; false when one cannot start.
  bool start_engines() {
    // pairs_ is filled completely before run creates the threads; after that the vector does not
    // grow and worker w uses only element w, so it needs no lock.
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
    // Reads the first pair, so concurrency must be at least 1.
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
    quit_engines();
    return aborted_ ? 1 : 0;
  }

  void quit_engines() {
    for (auto& pair : pairs_)
      for (auto& e : pair) e->quit();
  }

 private:
  void work(int w) {
    auto& pair = pairs_[std::size_t(w)];
    for (;;) {
      const int next = next_game_++;
      if (next >= int(pending_.size()) || aborted_ || decided_) return;
      const int index = pending_[std::size_t(next)];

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
                                  mix_seed(options_.seed, u64(index / 2)));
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

  // A finished game in the tally, the pairs and the test; true when it completed a pair
  // that moved the test. Once the test has decided, the games still running finish for
  // the tally but no longer move the ratio: the decision is the one taken when a bound
  // was crossed. Games read back from the PGN come through here in the order they ended
  // then, so a resumed test takes the same decision.
  bool count_game(int index, bool swapped, const game_record_t& game) {
    add_game(&tally_, game, swapped);
    const double score = first_engine_score(game.verdict.result, swapped);
    if (!pair_tally_.add(index, score) || !options_.sprt || decided_) return false;
    sprt_counts_ = pair_tally_.counts();
    const double llr = sprt_llr(sprt_counts_, options_.sprt_settings);
    decision_ = sprt_decide(llr, sprt_bounds(options_.sprt_settings), sprt_counts_.pairs());
    if (decision_ != sprt_decision::none) decided_ = true;
    return true;
  }

  // The TimeControl tag: games where neither side has a clock carry PGN's "no time
  // control".
  std::string time_control_text() const {
    const bool clocked = options_.engines[0].nodes == 0 || options_.engines[1].nodes == 0;
    return clocked ? time_control_tag(options_.tc) : "-";
  }

  void record(int index, bool swapped, const game_record_t& game) {
    std::lock_guard lock(mutex_);
    std::printf("Finished game %d (%s vs %s): %s {%s}\n", index + 1, game.white.c_str(),
                game.black.c_str(), result_text(game.verdict.result), describe(game).c_str());
    if (count_game(index, swapped, game))
      std::fputs(sprt_line(sprt_counts_, options_.sprt_settings).c_str(), stdout);
    std::fflush(stdout);

    if (pgn_.is_open()) {
      pgn_header_t header;
      header.event = options_.event;
      header.date = today_pgn_date();
      header.round = index + 1;
      header.time_control = time_control_text();
      pgn_ << format_pgn(game, header) << std::flush;
    }
  }

  // Reports from the snapshot, which stays all zero if no pair was completed; the ratio is then 0.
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
  std::vector<int> pending_;  // the game numbers still to play, in order
  // Index 0 is the first engine of the options and 1 the second, independent of colour.
  std::vector<std::array<std::unique_ptr<uci_engine>, 2>> pairs_;
  std::string names_[2];
  std::atomic<int> next_game_{0};
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  tally_t tally_;
  pair_tally pair_tally_;
  pentanomial_t sprt_counts_;  // as of the decision, or of the last pair before it
  sprt_decision decision_ = sprt_decision::none;
  // Atomic because work reads it without the lock; decision_ itself is touched only under mutex_
  // or after the join.
  std::atomic<bool> decided_{false};
  std::ofstream pgn_;
};

}  // namespace

int play_match(options_t options) {
  std::string error;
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
  if (!runner.start_engines()) return 1;
  if (!runner.resume_from_pgn(&error)) {
    std::fprintf(stderr, "orvane-match: %s\n", error.c_str());
    runner.quit_engines();
    return 2;
  }
  return runner.run();
}


}  // namespace orvane::match
