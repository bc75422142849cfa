/*
 * Starts a program with its standard output on a pipe and gives that output back line by line. The
 * constructor keeps the pipe's read end, ReadLine collects what arrives in buffer_ and cuts lines
 * from it, and KillAfter combines reading, killing and reaping. A pid_ of -1 means that no child
 * is left to reap, which is how the destructor knows whether it must still kill and wait.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace oru_test {

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
  int fds[2];
  // O_CLOEXEC closes both pipe ends in the child at exec; the copy that dup2 makes on its standard
  // output stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end had to be closed first, or reads would never see the end of the output.
  out_ = fds[0];
  if (spawned != 0) {
    // The destructor does not run when the constructor throws, so the read end is closed here.
    pid_ = -1;
    ::close(out_);
    throw std::runtime_error("posix_spawn " + args[0]);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  ::close(out_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks in the buffer before the clock: after a chunk "a\nb\nc", two calls return "a" and "b"
    // without reading, and "c" waits for its newline.
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides.
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

void ChildProcess::Kill() {
  ::kill(pid_, SIGKILL);
}

int ChildProcess::Wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

bool ChildProcess::KillAfter(std::chrono::milliseconds delay,
                             const std::function<void(const std::string&)>& on_line) {
  using namespace std::chrono_literals;
  const auto kill_at = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < kill_at) {
    // The short timeout brings the loop back to check kill_at even when the child is silent.
    if (auto line = ReadLine(1ms)) on_line(*line);
  }
  // Lines written before the kill remain in the pipe, so they are drained up to its end.
  Kill();
  while (auto line = ReadLine(10s)) on_line(*line);
  const int status = Wait();
  // False when the child had already ended by itself, since its own exit status is then kept.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace oru_test
