/*
 * Carries on the UCI conversation with one engine process, line by line. start launches the
 * process and runs the handshake, new_game readies it for a game, and then go, or start_pondering
 * followed by ponderhit or stop_pondering, runs its searches. wait_for discards lines until an
 * expected word comes, while wait_for_move also gathers the search report. Each search's
 * "bestmove" has to be read before the next search, or the old answer would be taken for the new
 * one.
 */
#include "tools/match/engine.h"

#include <sstream>

namespace orvane::match {

namespace {

constexpr auto QUIT_GRACE = std::chrono::milliseconds(2000);

// Matches whole words: "uciok" fits "uciok" and "uciok x" but not "uciokay". A line shorter than
// the word fails the comparison first, so the index into line stays in range.
bool first_word_is(const std::string& line, const std::string& word) {
  return line.compare(0, word.size(), word) == 0 &&
         (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

}  // namespace

// Gathers into a copy and stores it only once a score was read, so lines with just a depth or a
// current move leave the last report whole.
void read_info_line(const std::string& line, search_report* report) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word != "info") return;
  search_report found = *report;
  bool scored = false;
  while (words >> word) {
    if (word == "string") return;  // free text to the end of the line
    if (word == "depth") {
      words >> found.depth;
    } else if (word == "score") {
      std::string kind;
      int value = 0;
      // Both the kind and the number must parse; a value that is not a number also puts the stream
      // into a failed state, which ends the loop.
      if (words >> kind >> value && (kind == "cp" || kind == "mate")) {
        found.mate = kind == "mate";
        found.score = value;
        scored = true;
      }
    }
  }
  if (scored) {
    found.has_score = true;
    *report = found;
  }
}

uci_engine::uci_engine(engine_config config, std::chrono::milliseconds handshake_timeout)
    : config_(std::move(config)), handshake_timeout_(handshake_timeout) {}

uci_engine::~uci_engine() { quit(); }

bool uci_engine::wait_for(const std::string& word, std::string* error) {
  // One deadline covers the whole wait, so an engine that keeps printing other lines cannot extend
  // it.
  const auto deadline = std::chrono::steady_clock::now() + handshake_timeout_;
  std::string line;
  for (;;) {
    switch (process_.read_line(&line, deadline)) {
      case child_process::read_status::line:
        if (first_word_is(line, word)) return true;
        // The engine's own name is used only when the configuration gave none; once set, it also
        // stays through a restart.
        if (word == "uciok" && first_word_is(line, "id") && config_.name.empty()) {
          std::istringstream words(line);
          std::string id, key;
          words >> id >> key;
          if (key == "name") {
            // Reads the rest of the line, because names contain spaces: "id name Some Engine 2"
            // gives "Some Engine 2".
            std::getline(words >> std::ws, config_.name);
          }
        }
        break;
      case child_process::read_status::timeout:
        *error = "no \"" + word + "\" within " + std::to_string(handshake_timeout_.count()) + " ms";
        return false;
      case child_process::read_status::closed:
        *error = "closed its output before \"" + word + "\" (" + process_.exit_description() + ")";
        return false;
    }
  }
}

bool uci_engine::handshake(std::string* error) {
  // A failed write is not reported by itself: the engine that refused it has closed its
  // output or gone silent, and reading says which.
  process_.write_line("uci");
  if (!wait_for("uciok", error)) return false;
  if (config_.chess960) process_.write_line("setoption name UCI_Chess960 value true");
  if (config_.ponder) process_.write_line("setoption name Ponder value true");
  for (const auto& [option, value] : config_.options)
    process_.write_line("setoption name " + option + " value " + value);
  // "readyok" comes after the options have been handled, so a slow one is paid for here and not on
  // the first move's clock.
  process_.write_line("isready");
  return wait_for("readyok", error);
}

bool uci_engine::start(std::string* error) {
  // On a restart the old process gets no grace time.
  if (started_) process_.finish(std::chrono::milliseconds(0));
  // Set before the launch, so quit also cleans up after a failed start.
  started_ = true;
  if (!process_.start(config_.command, config_.directory, error)) return false;
  if (!handshake(error)) {
    *error = config_.command + ": " + *error;
    return false;
  }
  if (config_.name.empty()) config_.name = config_.command;
  return true;
}

bool uci_engine::new_game(std::string* error) {
  if (config_.clear_hash && !process_.write_line("setoption name Clear Hash")) {
    *error = "cannot write to the engine";
    return false;
  }
  return process_.write_line("ucinewgame") && process_.write_line("isready") &&
         wait_for("readyok", error);
}

// The position is written before the clock starts. A failed write returns the default reply, whose
// state is closed.
go_reply uci_engine::go(const std::string& position, const std::string& go_command,
                        std::chrono::microseconds time_allowed) {
  if (!process_.write_line(position)) return go_reply{};
  const auto start = std::chrono::steady_clock::now();
  if (!process_.write_line(go_command)) return go_reply{};
  return wait_for_move(start, time_allowed);
}

go_reply uci_engine::wait_for_move(steady_time start, std::chrono::microseconds time_allowed) {
  go_reply reply;
  const auto deadline = start + time_allowed;

  std::string line;
  steady_time seen;
  for (;;) {
    // The time in seen, not the moment of parsing, ends the measurement of a move.
    const auto got = process_.read_line(&line, deadline, &seen);
    if (got == child_process::read_status::timeout) {
      reply.state = go_reply::status::timeout;
      reply.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
      return reply;
    }
    if (got == child_process::read_status::closed) return reply;
    if (first_word_is(line, "bestmove")) {
      std::istringstream words(line);
      std::string word;
      // "bestmove e2e4 ponder e7e5" fills both texts; a bare "bestmove" leaves both empty, for the
      // caller to judge.
      words >> word >> reply.move_text >> word;
      if (word == "ponder") words >> reply.ponder_text;
      reply.state = go_reply::status::move;
      reply.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(seen - start);
      return reply;
    }
    read_info_line(line, &reply.report);
  }
}

bool uci_engine::start_pondering(const std::string& position, const std::string& go_command) {
  pondering_ = process_.write_line(position) && process_.write_line(go_command);
  return pondering_;
}

// From here the ponder search is an ordinary one, so its "bestmove" is read as the move, with time
// counted from this call.
go_reply uci_engine::ponderhit(std::chrono::microseconds time_allowed) {
  pondering_ = false;
  const auto start = std::chrono::steady_clock::now();
  if (!process_.write_line("ponderhit")) return go_reply{};
  return wait_for_move(start, time_allowed);
}

bool uci_engine::stop_pondering() {
  if (!pondering_) return true;
  // Cleared before waiting, so a failed stop is not tried again.
  pondering_ = false;
  std::string error;
  return process_.write_line("stop") && wait_for("bestmove", &error);
}

// The late "bestmove" has to be read and dropped before the readiness check, or the next game
// would take it for its first move.
bool uci_engine::recover() {
  if (!process_.running()) return false;
  std::string error;
  process_.write_line("stop");
  return wait_for("bestmove", &error) && process_.write_line("isready") &&
         wait_for("readyok", &error);
}

// Does nothing when no process was started or it was already ended, so the destructor may follow
// an explicit call.
void uci_engine::quit() {
  if (!started_) return;
  process_.write_line("quit");
  process_.finish(QUIT_GRACE);
  started_ = false;
}

}  // namespace orvane::match
