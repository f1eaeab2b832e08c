#include "temp_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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

// What the user can do about a folder of the user's folder's name that is not theirs to use.
constexpr const char* REMOVE_OR_ELSEWHERE = "; remove it, or give another folder with --temp";

// The user's name as the system's user list gives it, with the id ("user alice (1000)"), or
// the id alone when the list names no such user ("user 1000").
std::string UserText(uid_t user)
{
  std::vector<char> buffer(16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  const std::string id = std::to_string(user);
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return "user " + id;
  return "user " + std::string(found->pw_name) + " (" + id + ")";
}

// The group's name as the system's group list gives it, else its id.
std::string GroupText(gid_t group)
{
  std::vector<char> buffer(16384);
  struct group entry = {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->gr_name)
    return std::to_string(group);
  return found->gr_name;
}

// Whether a user other than this one belongs to the group, as the system's lists name them:
// a member of its entry in the group list, or a user whose own group it is. A group the lists
// cannot be read for counts as shared.
bool GroupHasOtherUsers(gid_t group)
{
  const uid_t self = ::geteuid();
  std::vector<char> buffer(16384);
  struct passwd own = {};
  struct passwd* ownFound = nullptr;
  const bool selfKnown = ::getpwuid_r(self, &own, buffer.data(), buffer.size(), &ownFound) == 0 && ownFound;
  const std::string selfName = selfKnown && own.pw_name ? own.pw_name : std::string();

  // A group with many members takes a larger buffer: grown up to 16 MiB.
  std::vector<char> groupBuffer(65536);
  struct group entry = {};
  struct group* found = nullptr;
  int groupError = 0;
  while ((groupError = ::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &found)) == ERANGE &&
         groupBuffer.size() < (size_t(16) << 20))
    groupBuffer.resize(groupBuffer.size() * 4);
  if (groupError != 0)
    return true;
  for (char** member = found ? found->gr_mem : nullptr; member && *member; ++member)
  {
    if (selfName.empty() || selfName != *member)
      return true;
  }
  ::setpwent();
  bool shared = false;
  while (const struct passwd* user = ::getpwent())
  {
    if (user->pw_gid == group && user->pw_uid != self)
    {
      shared = true;
      break;
    }
  }
  ::endpwent();
  return shared;
}

// Who besides the owner may write to the folder: "its group", "others", or both.
std::string OtherWriters(mode_t mode)
{
  const bool group = (mode & S_IWGRP) != 0;
  const bool others = (mode & S_IWOTH) != 0;
  if (group && others)
    return "its group and others";
  return group ? "its group" : "others";
}

// Why an existing entry of the user's folder's name is not the user's own private folder, as
// the descriptor shows it, with what to do about it; nothing when it is.
std::optional<std::string> OwnershipProblem(const std::string& folder, const struct stat& status)
{
  if (!S_ISDIR(status.st_mode))
    return std::string("it is not a folder") + REMOVE_OR_ELSEWHERE;
  if (status.st_uid != ::geteuid())
    return "it belongs to " + UserText(status.st_uid) + REMOVE_OR_ELSEWHERE;
  // Whoever else may write to it may have left files in it: made private, it would still hold
  // them, so the user decides.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return OtherWriters(status.st_mode) + " may write to it; make it private with chmod 700 " + folder +
           ", or give another folder with --temp";
  return std::nullopt;
}

// Why the folder below which the user's folder is made lets another user swap that folder
// during a run (then the plug-in would write the material file where they chose, and read what
// they left): one that others, or a group with other users in it, may write to, without the
// sticky bit that keeps each entry to its owner. Nothing when it is safe, also when it cannot
// be looked at (the other checks name that).
std::optional<std::string> SharedFolderProblem(const std::string& folder)
{
  struct stat status = {};
  if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_ISVTX) != 0)
    return std::nullopt;
  std::string writers;
  if ((status.st_mode & S_IWOTH) != 0)
    writers = "others";
  else if ((status.st_mode & S_IWGRP) != 0 && GroupHasOtherUsers(status.st_gid))
    writers = "group " + GroupText(status.st_gid);
  else
    return std::nullopt;
  return writers + " may write to it and it has no sticky bit, so another user could swap this run's folder in it; " +
         "give another folder with --temp, or make it sticky with chmod +t " + folder;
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
    reason = std::string("it is a symbolic link") + REMOVE_OR_ELSEWHERE;
    return -1;
  }
  if (std::optional<std::string> problem = OwnershipProblem(folder, named))
  {
    reason = *problem;
    return -1;
  }
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0)
  {
    reason = errno == ELOOP ? std::string("it is a symbolic link") + REMOVE_OR_ELSEWHERE : std::strerror(errno);
    return -1;
  }
  // The entry may have been replaced between the look and the open: the descriptor decides.
  struct stat opened = {};
  std::optional<std::string> problem = ::fstat(descriptor, &opened) != 0
                                           ? std::optional<std::string>(std::strerror(errno))
                                           : OwnershipProblem(folder, opened);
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
    if (error)
      return Refuse(options.tempFolder, error.message());
    if (std::optional<std::string> problem = SharedFolderProblem(folder))
      return Refuse(options.tempFolder, *problem);
    return std::nullopt;
  }
  const char* variable = std::getenv("TMPDIR");
  if (!variable)
  {
    folder = DEFAULT_SYSTEM_FOLDER;
    std::optional<std::string> problem = UsableFolderProblem(folder);
    if (!problem)
      problem = SharedFolderProblem(folder);
    return problem ? Refuse(folder, *problem) : std::nullopt;
  }
  const std::string named = std::string("TMPDIR=") + variable;
  if (*variable == '\0')
    return Refuse(named, "it is empty");
  if (std::optional<std::string> problem = UsableFolderProblem(variable))
    return Refuse(named, *problem);
  folder = std::filesystem::absolute(variable, error).string();
  if (error)
    return Refuse(named, error.message());
  if (std::optional<std::string> problem = SharedFolderProblem(folder))
    return Refuse(named, *problem);
  return std::nullopt;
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
