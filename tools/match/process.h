// A child process spoken to line by line over its standard input and output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace orvane::match {

using steady_time = std::chrono::steady_clock::time_point;

class child_process {
 public:
  child_process() = default;
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // Runs the command line through /bin/sh in the directory (empty: the current one).
  bool start(const std::string& command, const std::string& directory, std::string* error);

  // False when the child no longer reads its input.
  bool write_line(const std::string& line);

  enum class read_status { line, timeout, closed };
  // The next line without its line end. The time the line was seen is written to *when,
  // so callers can time an answer without counting their own delays.
  read_status read_line(std::string* line, steady_time deadline, steady_time* when = nullptr);

  bool running();
  // How the child ended, for reports: "exited with code 3", "killed by signal 11".
  std::string exit_description();
  // Closes the input (a well-behaved child then ends), waits up to grace, then kills.
  void finish(std::chrono::milliseconds grace);

 private:
  void close_fds();

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string pending_;
};

}  // namespace orvane::match
