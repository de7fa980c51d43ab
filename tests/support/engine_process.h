// Drives an engine program over pipes the way a GUI does: write lines, read lines
// with a timeout. Header-only so each test file can include it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace orvane::testing_support {

class engine_process {
 public:
  explicit engine_process(const std::string& path, const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_engine_ = in[1];
    from_engine_ = out[0];
    signal(SIGPIPE, SIG_IGN);
  }

  ~engine_process() {
    close_input();
    if (from_engine_ >= 0) close(from_engine_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  engine_process(const engine_process&) = delete;
  engine_process& operator=(const engine_process&) = delete;

  bool started() const { return pid_ > 0; }

  void send(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0 && to_engine_ >= 0) {
      ssize_t n = write(to_engine_, p, left);
      if (n <= 0) return;
      p += n;
      left -= size_t(n);
    }
  }
  void send_line(const std::string& line) { send(line + "\n"); }
  void close_input() {
    if (to_engine_ >= 0) close(to_engine_);
    to_engine_ = -1;
  }
  // As an interface that has gone away: nobody reads the engine's output any more.
  void close_output() {
    if (from_engine_ >= 0) close(from_engine_);
    from_engine_ = -1;
  }

  // The next line without its line end, or nothing when none arrives in time.
  std::optional<std::string> read_line(int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{from_engine_, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      char buf[4096];
      ssize_t n = read(from_engine_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, size_t(n));
    }
  }

  // Reads lines until one starts with the prefix; returns every line read, that one last.
  std::vector<std::string> read_until(const std::string& prefix, int timeout_ms = 10000) {
    std::vector<std::string> lines;
    while (auto line = read_line(timeout_ms)) {
      lines.push_back(*line);
      if (line->rfind(prefix, 0) == 0) break;
    }
    return lines;
  }

  // Sends "isready" and returns the lines that came before "readyok". The engine answers
  // it at once, searching or not, so the lines show what the earlier commands printed.
  std::vector<std::string> until_ready(int timeout_ms = 10000) {
    send_line("isready");
    auto lines = read_until("readyok", timeout_ms);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
      EXPECT_EQ(lines.back(), "readyok");
      lines.pop_back();
    }
    return lines;
  }

  // Exit code once the process has ended within the timeout, else nothing.
  std::optional<int> wait_exit(int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(2000);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int to_engine_ = -1;
  int from_engine_ = -1;
  bool exited_ = false;
  std::string pending_;
};

}  // namespace orvane::testing_support
