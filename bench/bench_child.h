// Work measured in a child process of its own, so that the peak resident memory the kernel
// reports for the child (wait4) is that work's alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace varko_bench
{
// Runs work in a child process; answers what it wrote into the pipe and the child's peak memory.
template <typename Report, typename Work>
bool RunInChild(Work work, Report& report, double& peakBytes)
{
  int fds[2];
  if (::pipe(fds) != 0)
    return false;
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
    ::close(fds[0]);
    return false;
  }
  const bool received = ::read(fds[0], &report, sizeof(report)) == ssize_t(sizeof(report));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
    return false;
  peakBytes = double(usage.ru_maxrss) * 1024.0;
  return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace varko_bench
