#include "atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "file_rights.h"
#include "host_internal.h"
#include "pending_files.h"

namespace
{
using host::detail::kTemporaryNameSize;

// ".c4d-" and 16 hex digits of random bytes, then ".tmp": one length whatever the numbers are,
// and a name no other user can guess to make the file first or to follow it.
void MakeTemporaryName(char (&name)[kTemporaryNameSize], unsigned counter)
{
  unsigned char random[8] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
  {
    // No random bytes to be had yet: the name is still taken with O_EXCL, never followed.
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long mixed = (unsigned long long)now.tv_nsec ^ ((unsigned long long)::getpid() << 32) ^ counter;
    std::memcpy(random, &mixed, sizeof random);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::memcpy(name, ".c4d-", 5);
  for (size_t i = 0; i < sizeof random; ++i)
  {
    name[5 + 2 * i] = kDigits[random[i] >> 4];
    name[6 + 2 * i] = kDigits[random[i] & 0xF];
  }
  std::memcpy(name + 21, ".tmp", 5);
}

// Injected write failure: the write that would go past this many bytes of one file fails
// with failingError; -1 never fails.
std::atomic<long long> bytesBeforeFailure{-1};
std::atomic<int> failingError{0};
std::atomic<unsigned> temporaryCounter{0};

host::ReplaceGuard& ProcessReplaceGuard()
{
  static host::ReplaceGuard guard;
  return guard;
}
}  // namespace

namespace host
{
void SetReplaceGuard(ReplaceGuard guard)
{
  ProcessReplaceGuard() = std::move(guard);
}

void FailFileWritesAfter(Int64 bytes, int error)
{
  failingError = error;
  bytesBeforeFailure = bytes < 0 ? -1 : bytes;
}

std::filesystem::path WriteTargetOf(const std::filesystem::path& path, std::error_code& error)
{
  constexpr int kMostLinks = 40;
  error.clear();
  std::filesystem::path target = path;
  for (int links = 0;; ++links)
  {
    std::error_code statusError;
    if (!std::filesystem::is_symlink(target, statusError))
      return target;
    if (links == kMostLinks)
    {
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return {};
    }
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error)
      return {};
    // Joined, not normalised: "folder/.." must go where the system goes when folder is a link.
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

const char* NotRegularFileReason(unsigned mode)
{
  if (S_ISREG(mode))
    return nullptr;
  if (S_ISDIR(mode))
    return "Is a directory";
  if (S_ISFIFO(mode))
    return "Is a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "Is a device";
  if (S_ISSOCK(mode))
    return "Is a socket";
  return "Not a regular file";
}

int ReplaceRightError(const std::filesystem::path& target)
{
  struct stat status = {};
  if (::stat(target.c_str(), &status) != 0)
    return errno == ENOENT ? 0 : errno;
  // Refused as `echo x > FILE` would be refused: a file the process may not write is not
  // replaced behind the back of its permissions.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return errno;
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  struct stat folderStatus = {};
  if (::stat(folder.c_str(), &folderStatus) != 0)
    return errno;
  // In a sticky folder only the owner of the file or of the folder may rename over the file.
  const uid_t user = ::geteuid();
  if ((folderStatus.st_mode & S_ISVTX) && user != 0 && status.st_uid != user && folderStatus.st_uid != user)
    return EPERM;
  return 0;
}

std::string TemporaryFileProblem(const std::filesystem::path& path)
{
  detail::AtomicFileWriter trial;
  if (!trial.Open(path))
    return trial.Reason();
  trial.Abandon();
  return std::string();
}

namespace detail
{
void ResetFileFaults()
{
  bytesBeforeFailure = -1;
  failingError = 0;
  ProcessReplaceGuard() = nullptr;
  TakeRightsNotKeptLines();
}

AtomicFileWriter::~AtomicFileWriter()
{
  Abandon();
}

bool AtomicFileWriter::Open(const std::filesystem::path& target)
{
  Abandon();
  error_ = 0;
  notRegular_ = nullptr;
  refusal_.clear();
  written_ = 0;
  requested_ = target;
  std::error_code resolveError;
  target_ = WriteTargetOf(target, resolveError);
  if (resolveError)
  {
    Fail(resolveError.value());
    return false;
  }
  // The folder is held, so the temporary file's name stays short whatever the path's length.
  const std::filesystem::path folder = target_.parent_path();
  folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0)
  {
    Fail(errno);
    return false;
  }
  if (CreateTemporary())
    return true;
  ReleaseFolder();
  return false;
}

bool AtomicFileWriter::CreateTemporary()
{
  // Private from its making: only this process's user may open it until Commit gives it the
  // target's rights, just before the rename. A name that is taken is passed by.
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    MakeTemporaryName(temporaryName_, temporaryCounter++);
    ForgetPendingFile(pendingSlot_);
    pendingSlot_ = HoldPendingFile(folder_, temporaryName_);
    descriptor_ = ::openat(folder_, temporaryName_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor_ >= 0)
      return true;
    if (errno != EEXIST)
      break;
  }
  temporaryName_[0] = '\0';  // nothing of this writer's to remove
  Fail(errno);
  return false;
}

bool AtomicFileWriter::Write(const char* data, size_t size)
{
  if (descriptor_ < 0 || error_ != 0)
    return false;
  const long long limit = bytesBeforeFailure.load();
  if (limit >= 0 && written_ + size > (unsigned long long)limit)
  {
    Fail(failingError.load());
    return false;
  }
  while (size > 0)
  {
    const ssize_t done = ::write(descriptor_, data, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
    {
      Fail(done < 0 ? errno : EIO);
      return false;
    }
    data += done;
    size -= size_t(done);
    written_ += (unsigned long long)done;
  }
  return true;
}

bool AtomicFileWriter::Commit()
{
  if (descriptor_ < 0 || error_ != 0)
    return false;
  rightsNotKept_.clear();
  if (FindTargetAgain())
    GiveTargetsRights();
  if (error_ == 0 && ::fsync(descriptor_) != 0)
    Fail(errno);
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0 && error_ == 0)
    Fail(errno);
  if (error_ == 0 && FindTargetAgain() && MayStillReplace())
    AskCommitChecks();
  if (error_ == 0 && ::renameat(folder_, temporaryName_, AT_FDCWD, target_.c_str()) != 0)
    Fail(errno);
  if (error_ != 0)
  {
    Abandon();
    return false;
  }
  ReleaseFolder();
  NoteRightsNotKeptLine();
  return true;
}

void AtomicFileWriter::GiveTargetsRights()
{
  struct stat status = {};
  if (::stat(target_.c_str(), &status) != 0)
  {
    GiveNewFileBits(descriptor_, target_.parent_path().empty() ? "." : target_.parent_path());
    return;
  }
  const RightsNotKept lost = GiveRightsOf(descriptor_, target_);
  if (lost.Any())
    rightsNotKept_ = RightsNotKeptLine(requested_.string(), lost);
}

bool AtomicFileWriter::MayStillReplace()
{
  // The target's permissions as they are now: one made read-only during the run is kept.
  if (const int error = ReplaceRightError(target_))
  {
    Fail(error);
    return false;
  }
  return true;
}

void AtomicFileWriter::NoteRightsNotKeptLine() noexcept
{
  if (rightsNotKept_.empty())
    return;
  try
  {
    NoteRightsNotKept(std::move(rightsNotKept_));
  }
  catch (const std::bad_alloc&)
  {
    // The file was replaced; only the line saying what it lacks is lost.
  }
  rightsNotKept_.clear();
}

bool AtomicFileWriter::FindTargetAgain()
{
  std::error_code resolveError;
  std::filesystem::path target = WriteTargetOf(requested_, resolveError);
  if (resolveError)
  {
    Fail(resolveError.value());
    return false;
  }
  // Only the type is looked at: the target is never opened, so a FIFO cannot block the save.
  struct stat status = {};
  if (::stat(target.c_str(), &status) == 0)
  {
    if (const char* kind = NotRegularFileReason(status.st_mode))
    {
      notRegular_ = kind;
      Fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
      return false;
    }
  }
  else if (errno != ENOENT)
  {
    Fail(errno);
    return false;
  }
  target_ = std::move(target);
  return true;
}

void AtomicFileWriter::SetCommitCheck(std::function<std::string(const std::filesystem::path& target)> check)
{
  commitCheck_ = std::move(check);
}

bool AtomicFileWriter::AskCommitChecks()
{
  if (commitCheck_)
    refusal_ = commitCheck_(target_);
  if (refusal_.empty() && ProcessReplaceGuard())
    refusal_ = ProcessReplaceGuard()(requested_, target_);
  if (refusal_.empty())
    return true;
  Fail(ECANCELED);
  return false;
}

void AtomicFileWriter::Abandon()
{
  if (descriptor_ >= 0)
    ::close(descriptor_);
  descriptor_ = -1;
  if (folder_ >= 0 && temporaryName_[0] != '\0')
    ::unlinkat(folder_, temporaryName_, 0);
  ReleaseFolder();
}

void AtomicFileWriter::ReleaseFolder()
{
  ForgetPendingFile(pendingSlot_);
  pendingSlot_ = -1;
  temporaryName_[0] = '\0';
  if (folder_ >= 0)
    ::close(folder_);
  folder_ = -1;
}

const char* AtomicFileWriter::Reason() const
{
  if (error_ == 0)
    return "";
  if (!refusal_.empty())
    return refusal_.c_str();
  return notRegular_ ? notRegular_ : std::strerror(error_);
}

void AtomicFileWriter::Fail(int error)
{
  if (error_ == 0)
    error_ = error != 0 ? error : EIO;
}
}  // namespace detail
}  // namespace host
