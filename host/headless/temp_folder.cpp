#include "temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "file_checks.h"
#include "host_testing.h"

namespace headless
{
namespace
{
constexpr Int32 TEMPORARY_PATH_KIND = 9;
constexpr Int32 PREFERENCES_PATH_KIND = 1;
constexpr const char* DEFAULT_SYSTEM_FOLDER = "/tmp";

using Refusal = std::optional<std::string>;

Refusal Refuse(const std::string& folder, const std::string& reason)
{
  return "cannot use the temporary folder " + folder + ": " + reason;
}

// Why an existing entry of the user's folder's name is not the user's own private folder, as
// the descriptor shows it; nothing when it is.
std::optional<std::string> OwnershipProblem(const struct stat& status)
{
  if (!S_ISDIR(status.st_mode))
    return std::string("it is not a folder");
  if (status.st_uid != ::geteuid())
    return std::string("another user owns it");
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::string("others may write to it");
  return std::nullopt;
}

// Opens the entry without following a link and checks what was opened; the descriptor, or -1
// with the reason.
int OpenOwnFolder(const std::string& folder, std::string& reason)
{
  struct stat named = {};
  if (::lstat(folder.c_str(), &named) != 0)
  {
    reason = std::strerror(errno);
    return -1;
  }
  if (S_ISLNK(named.st_mode))
  {
    reason = "it is a symbolic link";
    return -1;
  }
  if (std::optional<std::string> problem = OwnershipProblem(named))
  {
    reason = *problem;
    return -1;
  }
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0)
  {
    reason = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return -1;
  }
  // The entry may have been replaced between the look and the open: the descriptor decides.
  struct stat opened = {};
  std::optional<std::string> problem =
      ::fstat(descriptor, &opened) != 0 ? std::optional<std::string>(std::strerror(errno)) : OwnershipProblem(opened);
  if (problem)
  {
    ::close(descriptor);
    reason = *problem;
    return -1;
  }
  return descriptor;
}
}  // namespace

std::optional<std::string> SystemTemporaryFolder(const Options& options, std::string& folder)
{
  std::error_code error;
  if (!options.tempFolder.empty())
  {
    folder = std::filesystem::absolute(options.tempFolder, error).string();
    return error ? Refuse(options.tempFolder, error.message()) : std::nullopt;
  }
  const char* variable = std::getenv("TMPDIR");
  if (!variable)
  {
    folder = DEFAULT_SYSTEM_FOLDER;
    if (std::optional<std::string> problem = UsableFolderProblem(folder))
      return Refuse(folder, *problem);
    return std::nullopt;
  }
  const std::string named = std::string("TMPDIR=") + variable;
  if (*variable == '\0')
    return Refuse(named, "it is empty");
  if (std::optional<std::string> problem = UsableFolderProblem(variable))
    return Refuse(named, *problem);
  folder = std::filesystem::absolute(variable, error).string();
  return error ? Refuse(named, error.message()) : std::nullopt;
}

std::string UserFolderName()
{
  return "c4d_headless-" + std::to_string(::geteuid());
}

std::optional<std::string> PrepareUserFolder(const std::string& base, std::string& folder)
{
  folder = (std::filesystem::path(base) / UserFolderName()).string();
  // Made private from the start; one that is there already is checked like any other.
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return Refuse(folder, std::strerror(errno));
  std::string reason;
  const int descriptor = OpenOwnFolder(folder, reason);
  if (descriptor < 0)
    return Refuse(folder, reason);
  // The user's own folder: exactly 700, whatever the umask made of it or an earlier run left.
  const bool madePrivate = ::fchmod(descriptor, S_IRWXU) == 0;
  const int error = errno;
  ::close(descriptor);
  if (!madePrivate)
    return Refuse(folder, std::strerror(error));
  return std::nullopt;
}

std::optional<std::string> SetHostFolders(const Options& options)
{
  std::string base;
  if (std::optional<std::string> refusal = SystemTemporaryFolder(options, base))
    return refusal;
  std::string temporary;
  if (std::optional<std::string> refusal = PrepareUserFolder(base, temporary))
    return refusal;
  host::SetC4DPath(TEMPORARY_PATH_KIND, temporary);
  std::error_code error;
  const std::string preferences =
      options.preferences.empty()
          ? temporary
          : std::filesystem::absolute(options.preferences, error).parent_path().string();
  host::SetC4DPath(PREFERENCES_PATH_KIND, preferences);
  return std::nullopt;
}
}  // namespace headless
