/*
 * Runs the checks a replace meets, in order, and returns at the first reason. First the link
 * target is resolved, then the target is looked up (only a missing one passes on). Then come its
 * kind, its folder being a directory, the host's right to replace, and last the temporary-file
 * test.
 */
#include "replace_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host_testing.h"

namespace headless
{
ReplaceProblem FindReplaceProblem(const std::filesystem::path& path)
{
  ReplaceProblem problem;
  std::error_code resolveError;
  const std::filesystem::path target = host::WriteTargetOf(path, resolveError);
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
  if (const char* kind = exists ? host::NotRegularFileReason(status.st_mode) : nullptr)
  {
    problem.reason = kind;
    return problem;
  }
  // A bare file name has an empty parent, so "." stands for the current folder, where the
  // temporary file would be made.
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  struct stat folderStatus = {};
  const bool folderFound = ::stat(folder.c_str(), &folderStatus) == 0;
  if (!folderFound || !S_ISDIR(folderStatus.st_mode))
  {
    problem.reason = std::strerror(folderFound ? ENOTDIR : errno);
    return problem;
  }
  // The writer asks the same again just before its rename.
  if (const int error = host::ReplaceRightError(target))
  {
    problem.reason = std::strerror(error);
    return problem;
  }
  // Only this last reason fills folder; the earlier reasons leave it empty.
  problem.reason = host::TemporaryFileProblem(path);
  if (!problem.reason.empty())
    problem.folder = folder.string();
  return problem;
}
}  // namespace headless
