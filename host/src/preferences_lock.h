// The lock that keeps two processes saving one preferences file apart: from the check that the
// file still holds what a run read until the file is replaced, only one process at a time.
//
// The lock is flock on a lock file beside the preferences, "NAME.lock" (a shorter fixed name
// ".c4d-prefs-HASH.lock" when that one would be too long), which is made once and kept: a
// lock file removed while another process waits on it would let two processes hold "the"
// lock at once. The file is empty and is opened for writing only; it is made with the write
// bits of the preferences file (of a new one: as the umask gives them) and, where the process
// may give it, the preferences' group. So only who may write the preferences may hold the lock
// at all, and that in any folder the user may write and search, read or not. A holder is
// waited for at most kPreferencesLockLimitSeconds, with one line after the first second.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace host::detail
{
constexpr int kPreferencesLockLimitSeconds = 10;
constexpr int kPreferencesLockNoticeMilliseconds = 1000;

// The lock file that belongs to the preferences file at target.
std::filesystem::path PreferencesLockPath(const std::filesystem::path& target);

class PreferencesLock
{
public:
  PreferencesLock() = default;
  PreferencesLock(const PreferencesLock&) = delete;
  PreferencesLock& operator=(const PreferencesLock&) = delete;
  ~PreferencesLock();

  // Takes the lock of the preferences file at target (held until the object goes); waiting
  // calls notice once, with the lock file's path, when the lock is not had after the first
  // second. An empty answer: the lock is held; any other says why it is not (another program
  // held it past the limit, or the lock file cannot be made or opened).
  std::string Take(const std::filesystem::path& target, const std::function<void(const std::string&)>& notice);

private:
  int fd_ = -1;
};
}  // namespace host::detail
