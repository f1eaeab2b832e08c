// Tests that need permissions to hold (a file its owner may not read, a folder that takes no
// new files) run their body as an unprivileged user when the tests run as root, as CI runs
// them: a child process drops to the user and group id "nobody" (65534), without any
// supplementary group, and runs the body there. Everything the body needs must be reachable
// by that user.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

constexpr uid_t kUnprivilegedId = 65534;
// The exit code of a child that could not give up root.
constexpr int kCouldNotDropPrivileges = 125;

// Runs body in a child process under the unprivileged id; answers the child's exit code (the
// body's answer, or kCouldNotDropPrivileges), or -1 when it did not exit by itself.
inline int RunUnprivileged(const std::function<int()>& body)
{
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kUnprivilegedId) == 0 &&
                         ::setuid(kUnprivilegedId) == 0 && ::geteuid() != 0 && ::setuid(0) != 0;
    const int exitCode = dropped ? body() : kCouldNotDropPrivileges;
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}
