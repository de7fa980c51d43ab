/*
 * Runs a command under the shell with a pipe on its standard input and another on its standard
 * output, and trades whole lines with it. start must succeed before lines can flow; read_line
 * keeps bytes beyond the current line in pending_ for the next call. running also collects the
 * exit status, and reaped_ records that, so finish and exit_description both go through it.
 */
#include "tools/match/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::match {

namespace {

constexpr std::size_t READ_CHUNK = 4096;
constexpr auto REAP_POLL = std::chrono::milliseconds(2);

// Shell-quotes a directory name for "cd".
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

}  // namespace

// With no grace, a child still running here is killed at once and reaped.
child_process::~child_process() { finish(std::chrono::milliseconds(0)); }

bool child_process::start(const std::string& command, const std::string& directory,
                          std::string* error) {
  // A child that dies while we write must not take the match down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  int in[2];
  int out[2];
  // Close-on-exec keeps these descriptors out of other children: a stray copy of the write end
  // would stop this child from seeing its input end. The dup2 copies made below do not inherit the
  // flag.
  if (pipe2(in, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  // exec keeps the engine itself as our child, so its pid is the one we signal.
  std::string script = "exec " + command;
  if (!directory.empty()) script = "cd " + quoted(directory) + " && " + script;
  std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(),
                             nullptr};
  // The error number is returned, not left in errno. It concerns the shell alone: a command the
  // shell cannot run still counts as started here.
  const int rc = posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. If out[1] stayed open here, read would never report the end of
  // the output.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    *error = std::string("cannot run /bin/sh: ") + std::strerror(rc);
    close(in[1]);
    close(out[0]);
    pid_ = -1;
    return false;
  }
  to_child_ = in[1];
  from_child_ = out[0];
  reaped_ = false;
  pending_.clear();
  return true;
}

bool child_process::write_line(const std::string& line) {
  if (to_child_ < 0) return false;
  const std::string text = line + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(to_child_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= std::size_t(n);
  }
  return true;
}

// Buffered lines are served before the deadline or the pipe is looked at, so a line already
// received is returned even when the deadline has passed.
child_process::read_status child_process::read_line(std::string* line, steady_time deadline,
                                                    steady_time* when) {
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::size_t end = nl;
      if (end > 0 && pending_[end - 1] == '\r') --end;
      *line = pending_.substr(0, end);
      pending_.erase(0, nl + 1);
      if (when != nullptr) *when = std::chrono::steady_clock::now();
      return read_status::line;
    }
    if (from_child_ < 0) return read_status::closed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // The cast truncates towards zero: 0.4 ms left gives 0 and still polls for 1 ms.
    if (left < 0) return read_status::timeout;
    pollfd p{from_child_, POLLIN, 0};
    // One more millisecond so that a wait never ends a hair before its deadline.
    const int ready = poll(&p, 1, int(left) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (std::chrono::steady_clock::now() >= deadline) return read_status::timeout;
      continue;
    }
    char buffer[READ_CHUNK];
    const ssize_t n = read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(from_child_);
      from_child_ = -1;
      // A last line without its line end still counts.
      if (!pending_.empty()) pending_ += '\n';
      continue;
    }
    pending_.append(buffer, std::size_t(n));
  }
}

bool child_process::running() {
  // Once reaped, the pid may belong to another process, so it must not be waited for or signalled
  // again.
  if (pid_ <= 0 || reaped_) return false;
  const pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

std::string child_process::exit_description() {
  if (running()) return "still running";
  if (pid_ <= 0) return "never started";
  if (WIFEXITED(status_)) return "exited with code " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
  return "ended";
}

void child_process::close_fds() {
  if (to_child_ >= 0) close(to_child_);
  if (from_child_ >= 0) close(from_child_);
  to_child_ = -1;
  from_child_ = -1;
}

// The input closes first because its end is the child's cue to quit; the output stays open through
// the grace period so that last words do not hit a broken pipe. A repeated call finds nothing left
// to close or kill.
void child_process::finish(std::chrono::milliseconds grace) {
  if (to_child_ >= 0) close(to_child_);
  to_child_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(REAP_POLL);
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  close_fds();
}

}  // namespace orvane::match
