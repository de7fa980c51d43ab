// One engine as the match sees it: a UCI conversation with a child process.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tools/match/process.h"

namespace orvane::match {

struct engine_config {
  std::string name;  // empty: the engine's own "id name"
  std::string command;
  std::string directory;
  std::vector<std::pair<std::string, std::string>> options;  // sent in this order
  long long nodes = 0;  // > 0: every move is searched with "go nodes" and no clock
  bool chess960 = false;  // told "UCI_Chess960" true in the handshake, before the options
  // "setoption name Clear Hash" before every "ucinewgame": no game learns from the last.
  bool clear_hash = false;
  // Thinks on the opponent's time: "Ponder" true in the handshake, and after each move
  // "go ponder" on the reply it expects, then "ponderhit" or "stop".
  bool ponder = false;
};

// The engine's last word on the search before its move, for the PGN comment.
struct search_report {
  bool has_score = false;
  bool mate = false;  // score then counts moves to mate, negative when being mated
  int score = 0;      // centipawns from the mover's view
  int depth = 0;
};

struct go_reply {
  enum class status { move, timeout, closed };
  status state = status::closed;
  std::string move_text;  // the word after "bestmove", unchecked
  std::string ponder_text;  // the word after "ponder" on that line, unchecked; may be empty
  std::chrono::microseconds elapsed{0};
  search_report report;
};

class uci_engine {
 public:
  uci_engine(engine_config config, std::chrono::milliseconds handshake_timeout);
  ~uci_engine();
  uci_engine(const uci_engine&) = delete;
  uci_engine& operator=(const uci_engine&) = delete;

  // Starts the process and runs the opening handshake: "uci" to "uciok", the options,
  // "isready" to "readyok". Also used to restart an engine that died.
  bool start(std::string* error);
  bool new_game(std::string* error);

  // Sends the position and the go command, then waits up to time_allowed for
  // "bestmove". The time runs from writing "go" to reading the answer.
  go_reply go(const std::string& position, const std::string& go_command,
              std::chrono::microseconds time_allowed);

  // Pondering: starts "go ponder" on a position and returns at once. ponderhit() turns it
  // into the search of the move, with time_allowed from now; stop_pondering() ends it and
  // drops its answer (false when none comes).
  bool start_pondering(const std::string& position, const std::string& go_command);
  go_reply ponderhit(std::chrono::microseconds time_allowed);
  bool stop_pondering();
  bool pondering() const { return pondering_; }
  bool ponders() const { return config_.ponder; }

  // After a search whose move never came: asks for the move and the readiness again.
  // False when the engine does not come back; it must then be restarted.
  bool recover();

  void quit();
  bool running() { return process_.running(); }
  std::string exit_description() { return process_.exit_description(); }
  const std::string& name() const { return config_.name; }
  long long nodes() const { return config_.nodes; }

 private:
  bool wait_for(const std::string& word, std::string* error);
  bool handshake(std::string* error);
  go_reply wait_for_move(steady_time start, std::chrono::microseconds time_allowed);

  engine_config config_;
  std::chrono::milliseconds handshake_timeout_;
  child_process process_;
  bool started_ = false;
  bool pondering_ = false;
};

// The score and depth of an "info" line, when it has a score; other lines leave it alone.
void read_info_line(const std::string& line, search_report* report);

}  // namespace orvane::match
