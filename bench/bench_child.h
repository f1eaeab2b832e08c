// Work measured in a child process of its own, so that the peak resident memory the kernel
// reports for the child (wait4) is that work's alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace varko_bench
{
// How a child process that did not end well ended, from its wait status: "it ended with exit
// code 1" or "it was ended by signal 9 (Killed)".
inline std::string ChildEnding(int status)
{
  if (WIFSIGNALED(status))
    return "it was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  if (WIFEXITED(status))
    return "it ended with exit code " + std::to_string(WEXITSTATUS(status));
  return "it did not end";
}

// Runs work in a child process; answers what it wrote into the pipe and the child's peak memory.
// False when the child could not be run or did not report; failure (when given) then says why.
template <typename Report, typename Work>
bool RunInChild(Work work, Report& report, double& peakBytes, std::string* failure = nullptr)
{
  const auto fail = [failure](const std::string& why) {
    if (failure)
      *failure = why;
    return false;
  };
  int fds[2];
  if (::pipe(fds) != 0)
    return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    ::close(fds[0]);
    const Report made = work();
    const bool sent = ::write(fds[1], &made, sizeof(made)) == ssize_t(sizeof(made));
    std::_Exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  if (child < 0)
  {
    const int error = errno;
    ::close(fds[0]);
    return fail(std::string("cannot start a child process: ") + std::strerror(error));
  }
  const bool received = ::read(fds[0], &report, sizeof(report)) == ssize_t(sizeof(report));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
    return fail("the child process was lost");
  peakBytes = double(usage.ru_maxrss) * 1024.0;
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("the child process sent no report: " + ChildEnding(status));
  return true;
}
}  // namespace varko_bench
