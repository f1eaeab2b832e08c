// Tests that need permissions to hold (a file its owner may not read, a folder that takes no
// new files) run their body as an unprivileged user when the tests run as root, as CI runs
// them: a child process drops to the user and group id "nobody" (65534), without any
// supplementary group, and runs the body there; tests of two users take a second id as well,
// and RunAs takes any ids and supplementary groups. Everything the body needs must be
// reachable by that user.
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
// A second unprivileged user and group id, for tests of what one user's files do to another's.
constexpr uid_t kOtherUnprivilegedId = 65533;
// The exit code of a child that could not give up root.
constexpr int kCouldNotDropPrivileges = 125;

// Runs body in a child process under the user and group ids given, with these supplementary
// groups (as the caller when it has those ids already); answers the child's exit code (the
// body's answer, or kCouldNotDropPrivileges), or -1 when it did not exit by itself.
inline int RunAs(uid_t user, gid_t group, const std::vector<gid_t>& supplementaryGroups,
                 const std::function<int()>& body)
{
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    const bool already = ::geteuid() == user && ::getegid() == group;
    const bool switched =
        already || (::setgroups(supplementaryGroups.size(), supplementaryGroups.data()) == 0 && ::setgid(group) == 0 &&
                    ::setuid(user) == 0 && ::geteuid() == user && (user == 0 || ::setuid(0) != 0));
    const int exitCode = switched ? body() : kCouldNotDropPrivileges;
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs body in a child process as the user whose user and group id is id, without any
// supplementary group; answers as RunAs does.
inline int RunAsUser(uid_t id, const std::function<int()>& body)
{
  return RunAs(id, id, {}, body);
}

// Runs body in a child process under the unprivileged id; answers as RunAs does.
inline int RunUnprivileged(const std::function<int()>& body)
{
  return RunAsUser(kUnprivilegedId, body);
}
