#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host_internal.h"

namespace
{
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
  // A name of its own for every writer of this process, so two saves never share one.
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    std::filesystem::path candidate = target_;
    candidate += "." + std::to_string(::getpid()) + "." + std::to_string(temporaryCounter++) + ".tmp";
    descriptor_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0)
    {
      temporary_ = candidate;
      return true;
    }
    if (errno != EEXIST)
      break;
  }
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
  if (error_ == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    Fail(errno);
  if (error_ != 0)
  {
    Abandon();
    return false;
  }
  temporary_.clear();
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
  if (!temporary_.empty())
    ::unlink(temporary_.c_str());
  temporary_.clear();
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
