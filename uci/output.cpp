#include "uci/output.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvane {

namespace {

// The log's file descriptor, -1 while off. Changed only under log_mutex; read without it
// to skip the work when logging is off.
std::atomic<int> log_fd{-1};
std::atomic<bool> log_paused{false};
std::mutex log_mutex;

// A line a thread has begun but not ended yet (the board print writes a line in pieces).
// Per thread, so that lines of the search threads and of the command thread stay whole;
// a fixed buffer, since search threads allocate nothing. A longer line is logged in parts.
constexpr std::size_t PENDING_BYTES = 4096;
thread_local char pending[PENDING_BYTES];
thread_local std::size_t pending_length = 0;

void _write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= std::size_t(n);
  }
}

// One log line: the mark, the pieces, the line end, in a single write under the lock.
void _log_line(const char* mark, const char* head, std::size_t head_size, const char* tail,
               std::size_t tail_size) {
  std::lock_guard<std::mutex> lock(log_mutex);
  const int fd = log_fd.load(std::memory_order_relaxed);
  if (fd < 0) return;
  char newline = '\n';
  iovec parts[4] = {{const_cast<char*>(mark), 3},
                    {const_cast<char*>(head), head_size},
                    {const_cast<char*>(tail), tail_size},
                    {&newline, 1}};
  std::size_t left = 3 + head_size + tail_size + 1;
  iovec* at = parts;
  int count = 4;
  // writev may write less than asked; go on from where it stopped.
  while (left > 0) {
    const ssize_t n = writev(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left -= std::size_t(n);
    std::size_t done = std::size_t(n);
    while (count > 0 && done >= at->iov_len) {
      done -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + done;
      at->iov_len -= done;
    }
  }
}

void _log_output(const char* data, std::size_t size) {
  while (size > 0) {
    const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
    if (end == nullptr) {
      // The start of a line: kept until its end comes.
      const std::size_t room = PENDING_BYTES - pending_length;
      const std::size_t take = size < room ? size : room;
      std::memcpy(pending + pending_length, data, take);
      pending_length += take;
      data += take;
      size -= take;
      if (pending_length == PENDING_BYTES) {
        _log_line("<< ", pending, pending_length, "", 0);
        pending_length = 0;
      }
      continue;
    }
    const std::size_t line = std::size_t(end - data);
    _log_line("<< ", pending, pending_length, data, line);
    pending_length = 0;
    data = end + 1;
    size -= line + 1;
  }
}

// The log first: whatever the interface answers to a line comes after it in the log too.
ssize_t _stream_write(void*, const char* data, std::size_t size) {
  if (log_fd.load(std::memory_order_relaxed) >= 0 && !log_paused.load(std::memory_order_relaxed))
    _log_output(data, size);
  _write_all(STDOUT_FILENO, data, size);
  return ssize_t(size);
}

}  // namespace

void install_output() {
  cookie_io_functions_t functions{};
  functions.write = _stream_write;
  if (FILE* stream = fopencookie(nullptr, "w", functions)) {
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // glibc lets stdout be assigned; every printf, in the engine and in the libraries it
    // loads, goes to the new stream from here on.
    stdout = stream;
  } else {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  }
}

bool set_debug_log(const char* path) {
  int fd = -1;
  if (path != nullptr && *path != '\0') {
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int error = errno;  // for the caller's message
      set_debug_log("");
      errno = error;
      return false;
    }
  }
  std::lock_guard<std::mutex> lock(log_mutex);
  const int old = log_fd.exchange(fd, std::memory_order_relaxed);
  if (old >= 0) close(old);
  return true;
}

void log_input_line(const char* line) {
  if (log_fd.load(std::memory_order_relaxed) < 0 || log_paused.load(std::memory_order_relaxed))
    return;
  _log_line(">> ", line, std::strlen(line), "", 0);
}

void pause_output_log(bool paused) { log_paused.store(paused, std::memory_order_relaxed); }

}  // namespace orvane
