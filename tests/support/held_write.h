// Holding a program at a known point of a file it replaces: the test follows the files made in
// the target's folder (inotify) and stops the program (SIGSTOP) once its temporary file (*.tmp)
// is there, changes what it likes, and lets the program go on (SIGCONT).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

// True once the program has ended (it is left to be waited for).
inline bool ProgramHasEnded(pid_t program)
{
  siginfo_t info = {};
  return ::waitid(P_PID, id_t(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == program;
}

// Follows the files made and written in the folder that `watch` (an inotify descriptor with
// IN_CREATE | IN_MODIFY on it) watches until a temporary file (*.tmp) holds at least `bytes`
// bytes, and stops the program there. Answers the temporary file's path when the program is
// stopped with it still there; nothing when the program ended first or had renamed the file
// before it stopped (it is then left stopped or ended, for the caller to go on).
inline std::optional<std::filesystem::path> StopWhenTemporaryHolds(pid_t program, int watch,
                                                                   const std::filesystem::path& folder, off_t bytes)
{
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;)
  {
    pollfd ready = {watch, POLLIN, 0};
    // The timeout only lets the loop notice a program that ended without writing.
    if (::poll(&ready, 1, 100) == 0)
    {
      if (ProgramHasEnded(program))
        return std::nullopt;
      continue;
    }
    const ssize_t size = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; size > 0 && at < size;)
    {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      const std::filesystem::path path = folder / (event->len ? event->name : "");
      struct stat status = {};
      if (event->len == 0 || path.extension() != ".tmp" || ::stat(path.c_str(), &status) != 0 ||
          status.st_size < bytes)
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
