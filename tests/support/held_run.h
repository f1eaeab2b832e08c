// Holding a running program at a known point of its work: the folder where it writes is
// watched (inotify), and once a file of a name the test looks for (the temporary file of a
// replace, a texture's part file, ...) holds enough bytes the program gets SIGSTOP, with the
// file still there. The test changes what it likes, then lets the program go on (SIGCONT) and
// waits for its end.
#pragma once

#include <gtest/gtest.h>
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

// Stops the program (SIGSTOP) and waits until it is stopped: false when it ended first.
inline bool Stop(pid_t program)
{
  ::kill(program, SIGSTOP);
  int stopped = 0;
  return ::waitpid(program, &stopped, WUNTRACED) == program && WIFSTOPPED(stopped);
}

// The temporary file beside a target that the host writes and renames over it (.c4d-*.tmp).
inline bool IsTemporaryOfAReplace(const std::string& name)
{
  return name.starts_with(".c4d-") && name.ends_with(".tmp");
}

// The point a run is held at: a file in `folder` whose name `wanted` accepts holds at least
// `bytes` bytes. With `bytes` 0 the file is caught as soon as it is made. The checks the host
// makes before a run create and remove an empty temporary file of their own beside each
// target; a point at the writer's own temporary file asks for at least its first byte.
struct HoldPoint
{
  std::filesystem::path folder;
  std::function<bool(const std::string&)> wanted = IsTemporaryOfAReplace;
  off_t bytes = 1;
};

// An inotify descriptor that follows the files made and written in one folder.
class FolderWatch
{
public:
  explicit FolderWatch(const std::filesystem::path& folder) : descriptor_(::inotify_init1(IN_CLOEXEC))
  {
    if (descriptor_ >= 0 && ::inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_MODIFY) < 0)
    {
      ::close(descriptor_);
      descriptor_ = -1;
    }
  }
  ~FolderWatch()
  {
    if (descriptor_ >= 0)
      ::close(descriptor_);
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  bool IsWatching() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }

private:
  int descriptor_;
};

// Follows the events of the watch (made on point.folder) until the point is reached, and
// stops the program there. Answers the file's path when the program is stopped with the file
// still there; nothing when the program ended first or had renamed or removed the file before
// it stopped (it is then left stopped or ended, for the caller to go on).
inline std::optional<std::filesystem::path> StopAt(pid_t program, const FolderWatch& watch, const HoldPoint& point)
{
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;)
  {
    pollfd ready = {watch.Descriptor(), POLLIN, 0};
    // The timeout only lets the loop notice a program that ended without writing; an
    // interrupted wait is looked at the same way, so the read below never waits.
    if (::poll(&ready, 1, 100) <= 0)
    {
      if (HasEnded(program))
        return std::nullopt;
      continue;
    }
    const ssize_t size = ::read(watch.Descriptor(), buffer, sizeof buffer);
    for (ssize_t at = 0; size > 0 && at < size;)
    {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->len == 0 || !point.wanted(event->name))
        continue;
      const std::filesystem::path path = point.folder / event->name;
      struct stat status = {};
      if (::stat(path.c_str(), &status) != 0 || status.st_size < point.bytes)
        continue;
      if (!Stop(program) || !std::filesystem::exists(path))
        return std::nullopt;
      return path;
    }
  }
}

// Sends the signal (none when 0) to the stopped program, lets it go on and waits for its end:
// its wait status. A program that cannot be waited for fails the test, and answers -1, a
// status that is neither an exit nor a real signal.
inline int ContinueToTheEnd(pid_t program, int signal = 0)
{
  if (signal != 0)
    ::kill(program, signal);
  ::kill(program, SIGCONT);
  int status = 0;
  if (::waitpid(program, &status, 0) != program)
  {
    ADD_FAILURE() << "the program " << program << " could not be waited for";
    return -1;
  }
  return status;
}

// Starts a run (start answers its process id, -1 when it could not be started) and stops it at
// the point. A run that went past the point before it stopped is let end and started again,
// at most `attempts` times; prepare runs before each start (to put back what the test set up,
// the point's folder included), and the folder is watched afresh from after it. Answers the
// stopped program, -1 when the point was missed every time, the folder could not be watched
// or the program could not be started.
inline pid_t StartAndHold(const HoldPoint& point, const std::function<pid_t()>& start,
                          const std::function<void()>& prepare = [] {}, int attempts = 5)
{
  for (int attempt = 0; attempt < attempts; ++attempt)
  {
    prepare();
    const FolderWatch watch(point.folder);
    if (!watch.IsWatching())
      return -1;
    const pid_t program = start();
    if (program < 0)
      return -1;
    if (StopAt(program, watch, point))
      return program;
    ::kill(program, SIGCONT);
    int ignored = 0;
    ::waitpid(program, &ignored, 0);
  }
  return -1;
}
}  // namespace held_run
