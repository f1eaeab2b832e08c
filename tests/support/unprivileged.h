// Tests that need permissions to hold (a file its owner may not read, a folder that takes no
// new files) run their body as an unprivileged user when the tests run as root, as CI runs
// them: a child process drops to the user and group id "nobody" (65534), without any
// supplementary group, and runs the body there (RunAs takes other ids and supplementary
// groups). Everything the body needs must be reachable by that user.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

constexpr uid_t kUnprivilegedId = 65534;
// The exit code of a child that could not give up root.
constexpr int kCouldNotDropPrivileges = 125;

// Runs body in a child process under the user and group ids given, with these supplementary
// groups; answers the child's exit code (the body's answer, or kCouldNotDropPrivileges), or -1
// when it did not exit by itself.
inline int RunAs(uid_t user, gid_t group, const std::vector<gid_t>& supplementaryGroups,
                 const std::function<int()>& body)
{
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    const bool dropped = ::setgroups(supplementaryGroups.size(), supplementaryGroups.data()) == 0 &&
                         ::setgid(group) == 0 && ::setuid(user) == 0 && ::geteuid() != 0 && ::setuid(0) != 0;
    const int exitCode = dropped ? body() : kCouldNotDropPrivileges;
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs body in a child process under the unprivileged id, without supplementary groups.
inline int RunUnprivileged(const std::function<int()>& body)
{
  return RunAs(kUnprivilegedId, kUnprivilegedId, {}, body);
}
