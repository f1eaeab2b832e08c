// Holding a running program at a known point of its work: the folder where it writes is
// watched (inotify), and once a file of a name the test looks for holds enough bytes the
// program gets SIGSTOP, with the file still there.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace held_run
{
// Whether the program ended (it is left to be waited for).
inline bool HasEnded(pid_t program)
{
  siginfo_t info = {};
  return ::waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program;
}

// Follows the files made and written in the folder (watch is an inotify descriptor that
// watches it for IN_CREATE | IN_MODIFY) until a file whose name `wanted` accepts holds at least
// `bytes` bytes, and stops the program there. Answers the file's path when the program is
// stopped with the file still there; nothing when the program ended first or had renamed or
// removed the file before it stopped (it is then left stopped or ended, for the caller to go
// on).
inline std::optional<std::filesystem::path> StopWhenFileHolds(pid_t program, int watch,
                                                              const std::filesystem::path& folder,
                                                              const std::function<bool(const std::string&)>& wanted,
                                                              off_t bytes)
{
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;)
  {
    pollfd ready = {watch, POLLIN, 0};
    // The timeout only lets the loop notice a program that ended without writing.
    if (::poll(&ready, 1, 100) == 0)
    {
      if (HasEnded(program))
        return std::nullopt;
      continue;
    }
    const ssize_t size = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; size > 0 && at < size;)
    {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->len == 0 || !wanted(event->name))
        continue;
      const std::filesystem::path path = folder / event->name;
      struct stat status = {};
      if (::stat(path.c_str(), &status) != 0 || status.st_size < bytes)
        continue;
      ::kill(program, SIGSTOP);
      int stopped = 0;
      if (::waitpid(program, &stopped, WUNTRACED) != program || !WIFSTOPPED(stopped) ||
          !std::filesystem::exists(path))
        return std::nullopt;
      return path;
    }
  }
}
}  // namespace held_run
