#include "preferences_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "file_rights.h"

namespace
{
constexpr std::size_t kLongestName = 255;
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Another user's process may have made the lock file an instant ago and not yet given it the
// preferences' bits: a refused open is tried again for this long before it counts.
constexpr auto kNewLockFileGrace = std::chrono::milliseconds(500);

// FNV-1a: the same short name for the same long one in every build.
std::uint64_t NameHash(const std::string& name)
{
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name)
  {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The lock file's bits: who may write the preferences may write the lock file, nobody may read
// it; its owner always may write it.
mode_t LockBits(const std::filesystem::path& target)
{
  struct stat status = {};
  if (::stat(target.c_str(), &status) == 0)
    return (status.st_mode & 0222) | 0200;
  return (0666 & ~host::detail::ProcessUmask() & 0222) | 0200;
}

// Opens the lock file for writing, making it when it is not there; -1 with errno when it cannot.
int OpenLockFile(const std::filesystem::path& lock, const std::filesystem::path& target)
{
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(lock.c_str(), flags | O_CREAT | O_EXCL, 0200);
  if (fd >= 0)
  {
    struct stat status = {};
    if (::stat(target.c_str(), &status) == 0)
      (void)::fchown(fd, uid_t(-1), status.st_gid);  // where the process may give the group
    (void)::fchmod(fd, LockBits(target));
    return fd;
  }
  if (errno != EEXIST)
    return -1;
  fd = ::open(lock.c_str(), flags);
  if (fd < 0)
    return -1;
  struct stat status = {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
  {
    const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
}  // namespace

namespace host::detail
{
std::filesystem::path PreferencesLockPath(const std::filesystem::path& target)
{
  const std::string name = target.filename().string();
  if (name.size() + 5 <= kLongestName)
    return target.parent_path() / (name + ".lock");
  char shortName[40];
  std::snprintf(shortName, sizeof(shortName), ".c4d-prefs-%016llx.lock", static_cast<unsigned long long>(NameHash(name)));
  return target.parent_path() / shortName;
}

PreferencesLock::~PreferencesLock()
{
  if (fd_ >= 0)
    ::close(fd_);  // and the lock goes with it
}

std::string PreferencesLock::Take(const std::filesystem::path& target,
                                  const std::function<void(const std::string&)>& notice)
{
  if (fd_ >= 0)
    return std::string();
  const std::filesystem::path lock = PreferencesLockPath(target);
  const auto start = std::chrono::steady_clock::now();
  const auto noticeAt = start + std::chrono::milliseconds(kPreferencesLockNoticeMilliseconds);
  const auto limit = start + std::chrono::seconds(kPreferencesLockLimitSeconds);
  bool noticed = false;
  for (;;)
  {
    const auto now = std::chrono::steady_clock::now();
    if (fd_ < 0)
    {
      fd_ = OpenLockFile(lock, target);
      if (fd_ < 0 && !(errno == EACCES && now < start + kNewLockFileGrace))
      {
        const int error = errno == EINVAL ? 0 : errno;
        return "cannot take the lock " + lock.string() + ": " +
               (error != 0 ? std::string(std::strerror(error)) : std::string("not a regular file"));
      }
    }
    if (fd_ >= 0)
    {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return std::string();
      if (errno != EWOULDBLOCK && errno != EINTR)
      {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        return "cannot take the lock " + lock.string() + ": " + std::strerror(error);
      }
    }
    if (now >= limit)
    {
      if (fd_ >= 0)
        ::close(fd_);
      fd_ = -1;
      return "another program held the lock " + lock.string() + " for " +
             std::to_string(kPreferencesLockLimitSeconds) + " s";
    }
    if (!noticed && now >= noticeAt && fd_ >= 0)
    {
      noticed = true;
      if (notice)
        notice(lock.string());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}
}  // namespace host::detail
