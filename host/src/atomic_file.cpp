#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host_internal.h"
#include "pending_files.h"

namespace
{
using host::detail::kTemporaryNameSize;

// ".c4d-PPPPPPPP-CCCCCCCC.tmp": the process id and a counter of this process, in hex digits,
// so the name has one length whatever the numbers are.
void MakeTemporaryName(char (&name)[kTemporaryNameSize], unsigned process, unsigned counter)
{
  constexpr char kDigits[] = "0123456789abcdef";
  std::memcpy(name, ".c4d-", 5);
  for (int digit = 0; digit < 8; ++digit)
  {
    name[5 + digit] = kDigits[(process >> (28 - 4 * digit)) & 0xF];
    name[14 + digit] = kDigits[(counter >> (28 - 4 * digit)) & 0xF];
  }
  name[13] = '-';
  std::memcpy(name + 22, ".tmp", 5);
}

// The target's owner and group where the process may give them (as root both; otherwise a
// group the process belongs to), then exactly the target's permission bits (the umask may
// have taken some at the creation). A failure leaves the file less open than the target, or
// of the process's owner and group, never more open: it is not an error.
void TakeAttributesOf(int descriptor, const struct stat& target)
{
  if (target.st_uid != ::geteuid() || target.st_gid != ::getegid())
  {
    if (::fchown(descriptor, target.st_uid, target.st_gid) != 0)
      (void)::fchown(descriptor, uid_t(-1), target.st_gid);
  }
  (void)::fchmod(descriptor, target.st_mode & 0777);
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

ReplaceProblem FindReplaceProblem(const std::filesystem::path& path)
{
  ReplaceProblem problem;
  std::error_code resolveError;
  const std::filesystem::path target = WriteTargetOf(path, resolveError);
  if (resolveError)
  {
    problem.reason = std::strerror(resolveError.value());
    return problem;
  }
  struct stat status = {};
  const bool exists = ::stat(target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT)
  {
    problem.reason = std::strerror(errno);
    return problem;
  }
  if (const char* kind = exists ? NotRegularFileReason(status.st_mode) : nullptr)
  {
    problem.reason = kind;
    return problem;
  }
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  struct stat folderStatus = {};
  const bool folderFound = ::stat(folder.c_str(), &folderStatus) == 0;
  if (!folderFound || !S_ISDIR(folderStatus.st_mode))
  {
    problem.reason = std::strerror(folderFound ? ENOTDIR : errno);
    return problem;
  }
  // Refused as `echo x > FILE` would be refused: a file the process may not write is not
  // replaced behind the back of its permissions.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
  {
    problem.reason = std::strerror(errno);
    return problem;
  }
  // The temporary file is made and removed as the writer makes it.
  detail::AtomicFileWriter trial;
  if (!trial.Open(path))
  {
    problem.reason = trial.Reason();
    problem.folder = folder.string();
    return problem;
  }
  trial.Abandon();
  // In a sticky folder only the owner of the file or of the folder may rename over the file.
  const uid_t user = ::geteuid();
  if (exists && (folderStatus.st_mode & S_ISVTX) && user != 0 && status.st_uid != user && folderStatus.st_uid != user)
    problem.reason = std::strerror(EPERM);
  return problem;
}

namespace detail
{
void ResetFileFaults()
{
  bytesBeforeFailure = -1;
  failingError = 0;
  ProcessReplaceGuard() = nullptr;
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
  // Made with the target's permission bits, so it is never more open than the target.
  struct stat status = {};
  const bool replacing = ::stat(target_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  const mode_t mode = replacing ? (status.st_mode & 0777) : 0666;
  // A name of its own for every writer of this process, so two saves never share one; one
  // left by an earlier process of the same id is passed by. The name is held before the file
  // is made, so a signal never misses it.
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    MakeTemporaryName(temporaryName_, unsigned(::getpid()), temporaryCounter++);
    ForgetPendingFile(pendingSlot_);
    pendingSlot_ = HoldPendingFile(folder_, temporaryName_);
    descriptor_ = ::openat(folder_, temporaryName_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor_ >= 0)
    {
      if (replacing)
        TakeAttributesOf(descriptor_, status);
      return true;
    }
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
  if (::fsync(descriptor_) != 0)
    Fail(errno);
  const int descriptor = descriptor_;
  descriptor_ = -1;
  if (::close(descriptor) != 0 && error_ == 0)
    Fail(errno);
  if (error_ == 0 && FindTargetAgain())
    AskCommitChecks();
  if (error_ == 0 && ::renameat(folder_, temporaryName_, AT_FDCWD, target_.c_str()) != 0)
    Fail(errno);
  if (error_ != 0)
  {
    Abandon();
    return false;
  }
  ReleaseFolder();
  return true;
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
