// A stand-in engine for the match tests: it speaks just enough UCI to be driven, and
// misbehaves on request so that the referee's verdicts can be checked.
//
//   --name TEXT       id name
//   --log FILE        append every line received
//   --moves a,b,c     answers to the first go commands, as given (legal or not)
//   --sleep MS        wait this long before every answer
//   --info TEXT       a line to print before every answer
//   --crash-at N      exit with code 3 instead of answering the N-th go
//   --hang-at N       answer the N-th go only when "stop" arrives
//   --no-uciok        never finish the handshake
//   --ponder          name its expected reply ("bestmove m ponder r", the first legal
//                     reply); "go ponder" answers only on "ponderhit" or "stop"
// "setoption name UCI_Chess960 value true" switches it to Chess960 positions and castling.
// Without a scripted answer it plays the first legal move, "(none)" when there is none.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/castling.h"
#include "tools/match/rules.h"
#include "uci/uci.h"

namespace {

using orvane::match::game_board;

struct behaviour_t {
  std::string name = "Fake";
  std::string log;
  std::vector<std::string> moves;
  int sleep_ms = 0;
  std::string info;
  int crash_at = 0;
  int hang_at = 0;
  bool no_uciok = false;
  bool ponder = false;
};

void set_position(game_board* board, const std::string& line) {
  std::istringstream words(line);
  std::string word;
  words >> word >> word;
  if (word == "startpos") {
    board->set_startpos();
    words >> word;
  } else {
    std::string fen;
    while (words >> word && word != "moves") {
      if (!fen.empty()) fen += ' ';
      fen.append(word);
    }
    board->set_fen(fen);
  }
  while (words >> word) {
    const orvane::move_t m = board->parse_uci(word);
    if (m == 0) return;
    board->play(m);
  }
}

std::string answer(const behaviour_t& b, const game_board& board, std::size_t go_count) {
  if (go_count <= b.moves.size()) return b.moves[go_count - 1];
  const auto legal = board.legal_moves();
  return legal.empty() ? "(none)" : orvane::match::uci_text(legal.front());
}

void say(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

// "bestmove m", with " ponder r" when asked to and a reply exists.
std::string best_move_line(const behaviour_t& b, const game_board& board, const std::string& m) {
  std::string line = "bestmove " + m;
  if (!b.ponder) return line;
  game_board after = board;
  const orvane::move_t played = after.parse_uci(m);
  if (played == 0) return line;
  after.play(played);
  const auto replies = after.legal_moves();
  if (!replies.empty()) line += " ponder " + orvane::match::uci_text(replies.front());
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  orvane::init_tables();
  behaviour_t b;
  for (int i = 1; i + 1 < argc + 1; ++i) {
    const std::string flag = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (flag == "--no-uciok" || flag == "--ponder") {
      (flag == "--ponder" ? b.ponder : b.no_uciok) = true;
      continue;
    }
    ++i;
    if (flag == "--name") b.name = value;
    if (flag == "--log") b.log = value;
    if (flag == "--sleep") b.sleep_ms = std::atoi(value.c_str());
    if (flag == "--info") b.info = value;
    if (flag == "--crash-at") b.crash_at = std::atoi(value.c_str());
    if (flag == "--hang-at") b.hang_at = std::atoi(value.c_str());
    if (flag == "--moves") {
      std::istringstream list(value);
      std::string m;
      while (std::getline(list, m, ',')) b.moves.push_back(m);
    }
  }

  std::ofstream log;
  if (!b.log.empty()) log.open(b.log, std::ios::app);
  game_board board;
  std::size_t go_count = 0;
  bool hanging = false;
  bool pondering = false;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (log.is_open()) log << line << '\n' << std::flush;
    if (line == "uci") {
      say("id name " + b.name);
      if (!b.no_uciok) say("uciok");
    } else if (line == "setoption name UCI_Chess960 value true") {
      orvane::set_chess960_mode(true);
    } else if (line == "isready") {
      say("readyok");
    } else if (line == "quit") {
      return 0;
    } else if (line.rfind("position", 0) == 0) {
      set_position(&board, line);
    } else if (line.rfind("go ponder", 0) == 0) {
      pondering = true;
    } else if (line == "ponderhit" && pondering) {
      pondering = false;
      ++go_count;
      say(best_move_line(b, board, answer(b, board, go_count)));
    } else if (line == "stop" && pondering) {
      pondering = false;
      say(best_move_line(b, board, answer(b, board, go_count + 1)));
    } else if (line.rfind("go", 0) == 0) {
      ++go_count;
      if (int(go_count) == b.crash_at) return 3;
      if (int(go_count) == b.hang_at) {
        hanging = true;
        continue;
      }
      if (b.sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(b.sleep_ms));
      if (!b.info.empty()) say(b.info);
      say(best_move_line(b, board, answer(b, board, go_count)));
    } else if (line == "stop" && hanging) {
      hanging = false;
      say(best_move_line(b, board, answer(b, board, go_count)));
    }
  }
  return 0;
}
