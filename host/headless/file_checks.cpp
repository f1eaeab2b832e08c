#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host_testing.h"

namespace headless
{
namespace
{
enum class Use
{
  Read,         // an input: a readable regular file
  Write,        // an output, written beside itself and renamed over: a regular file or none, in a writable folder
  Preferences,  // read when it exists, written at the end
  Folder,       // a folder the host reads and writes in
};

struct FileArgument
{
  std::string Options::*field;
  Use use;
};
constexpr FileArgument FILE_ARGUMENTS[] = {
    {&Options::scriptFile, Use::Read},   {&Options::preferences, Use::Preferences}, {&Options::tempFolder, Use::Folder},
    {&Options::openFile, Use::Read},     {&Options::importFile, Use::Read},         {&Options::loadFile, Use::Read},
    {&Options::mergeFile, Use::Read},    {&Options::saveFile, Use::Write},
};

using Problem = std::optional<std::string>;

Problem ErrnoText(int error)
{
  return std::string(std::strerror(error));
}

// Why something that exists is not a regular file, in the words of the system's messages.
Problem NotRegular(mode_t mode)
{
  if (const char* reason = host::NotRegularFileReason(mode))
    return std::string(reason);
  return std::nullopt;
}

// The type is looked at first; only a regular file is opened (without blocking, in case it
// was replaced in between) to learn whether it can be read.
Problem ReadProblem(const std::string& path)
{
  struct stat status = {};
  if (::stat(path.c_str(), &status) != 0)
    return ErrnoText(errno);
  if (Problem problem = NotRegular(status.st_mode))
    return problem;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0)
    return ErrnoText(errno);
  ::close(descriptor);
  return std::nullopt;
}

Problem FolderProblem(const std::string& folder, int access)
{
  struct stat status = {};
  if (::stat(folder.c_str(), &status) != 0)
    return ErrnoText(errno);
  if (!S_ISDIR(status.st_mode))
    return ErrnoText(ENOTDIR);
  if (::access(folder.c_str(), access) != 0)
    return ErrnoText(errno);
  return std::nullopt;
}

// The host writes a new file beside the target and renames it over the target; through a
// symbolic link the file it points to is the target, and its folder takes the new file. Every
// reason the rename would be refused is found here, so no run does its work and then cannot
// keep it; a folder that takes no new file is named as the reason.
Problem WriteProblem(const std::string& path)
{
  const host::ReplaceProblem problem = host::FindReplaceProblem(path);
  if (problem.reason.empty())
    return std::nullopt;
  if (!problem.folder.empty())
    return "its folder " + problem.folder + " takes no new files: " + problem.reason;
  return problem.reason;
}

Problem CheckOne(const std::string& path, Use use)
{
  const auto refuse = [&path](const char* verb, const Problem& problem) -> Problem {
    if (!problem)
      return std::nullopt;
    return std::string(verb) + path + ": " + *problem;
  };
  switch (use)
  {
    case Use::Read: return refuse("cannot read ", ReadProblem(path));
    case Use::Write: return refuse("cannot write ", WriteProblem(path));
    case Use::Folder: return refuse("cannot use the temporary folder ", FolderProblem(path, R_OK | W_OK | X_OK));
    case Use::Preferences:
    {
      // Missing (also a link to nothing): the host starts with none and makes it at the end.
      // The lines are those of a preferences file the host refuses when it reads or writes it.
      struct stat status = {};
      const bool exists = ::stat(path.c_str(), &status) == 0;
      if (exists || errno != ENOENT)
      {
        if (Problem problem = refuse("cannot read preferences ", ReadProblem(path)))
          return problem;
      }
      return refuse("cannot write preferences ", WriteProblem(path));
    }
  }
  return std::nullopt;
}

// The file a write to the path replaces, as one spelling: absolute, with the links, "." and ".."
// of its folders resolved as far as they exist (the system resolves "link/.." from where the
// link leads, so the path is not shortened by its words alone).
std::filesystem::path OneSpellingOf(const std::filesystem::path& target)
{
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  if (error)
    return target.lexically_normal();
  // Made absolute first: a relative path none of whose words exists would stay relative.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

bool NameOneFile(const std::filesystem::path& first, const std::filesystem::path& second)
{
  struct stat firstStatus = {};
  struct stat secondStatus = {};
  if (::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0)
    return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
  return OneSpellingOf(first) == OneSpellingOf(second);
}
}  // namespace

std::optional<std::string> CheckOutputsApart(const Options& options)
{
  if (options.saveFile.empty() || options.preferences.empty())
    return std::nullopt;
  // A path whose links cannot be followed names no file here; the file checks refuse it.
  std::error_code error;
  const std::filesystem::path saved = host::WriteTargetOf(options.saveFile, error);
  if (error)
    return std::nullopt;
  const std::filesystem::path preferences = host::WriteTargetOf(options.preferences, error);
  if (error || !NameOneFile(saved, preferences))
    return std::nullopt;
  return "--save and --prefs name the same file " + saved.string();
}

std::optional<std::string> CheckFiles(const Options& options)
{
  if (Problem problem = CheckOne(options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath, Use::Read))
    return problem;
  for (const FileArgument& argument : FILE_ARGUMENTS)
  {
    const std::string& path = options.*argument.field;
    if (path.empty())
      continue;
    if (Problem problem = CheckOne(path, argument.use))
      return problem;
  }
  return std::nullopt;
}
}  // namespace headless
