// child_process.h - a child program whose standard output a test reads line by line, and which
// the test may kill at any moment (the crash tests).
//
// The child is spawned with its standard output on a pipe; the destructor kills a child that is
// still running and reaps it. Failures to start throw std::runtime_error. One thread at a time.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oru_test {

class ChildProcess {
 public:
  // args[0] is the program's path.
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line, or nothing at the end of the output or when the timeout passes.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  void Kill();
  // The status of waitpid.
  int Wait();
  // Hands every line to on_line until the delay has passed, kills the child, hands on what it
  // had written before it died, reaps it and tells whether SIGKILL ended it.
  bool KillAfter(std::chrono::milliseconds delay,
                 const std::function<void(const std::string&)>& on_line);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace oru_test
