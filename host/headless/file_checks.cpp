#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "host_testing.h"
#include "replace_check.h"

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

// The host writes a new file beside the target and renames it over the target; through a
// symbolic link the file it points to is the target, and its folder takes the new file. Every
// reason the rename would be refused is found here, so no run does its work and then cannot
// keep it; a folder that takes no new file is named as the reason.
Problem WriteProblem(const std::string& path)
{
  const ReplaceProblem problem = FindReplaceProblem(path);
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
    case Use::Folder: return refuse("cannot use the temporary folder ", UsableFolderProblem(path));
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

// The identity of the file the path names now (links followed by the system); nothing, with
// errno set, when there is none. An input the run reads must exist (the file checks refuse
// it otherwise).
std::optional<FileIdentity> ExistingFileIdentity(const char* path)
{
  struct stat status = {};
  if (::stat(path, &status) != 0)
    return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, std::string()};
}

// The identity of what the path names now, or, when nothing is there, of its folder with its
// name. Links are followed by the system (stat), also in the folder's path.
std::optional<FileIdentity> IdentityOfPath(const std::filesystem::path& path)
{
  if (std::optional<FileIdentity> identity = ExistingFileIdentity(path.c_str()))
    return identity;
  if (errno != ENOENT || !path.has_filename())
    return std::nullopt;
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  struct stat status = {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, path.filename().string()};
}

// The files the run reads as something else than a document to save over: an input named by
// --save would be replaced by the document made from it.
struct InputArgument
{
  const char* option;
  std::string path;
};

std::vector<InputArgument> InputsOf(const Options& options)
{
  return {
      {"--import", options.importFile},
      {"--load", options.loadFile},
      {"--merge", options.mergeFile},
      {"--script", options.scriptFile},
      {options.pluginPath.empty() ? "the default --plugin" : "--plugin",
       options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath},
  };
}

constexpr const char* kNotEnoughMemory = "not enough memory";

std::string SameFileRefusal(const std::string& option, const std::string& target)
{
  return "it now names the same file as " + option + " " + target;
}
}  // namespace

std::optional<std::string> UsableFolderProblem(const std::string& folder)
{
  struct stat status = {};
  if (::stat(folder.c_str(), &status) != 0)
    return ErrnoText(errno);
  if (!S_ISDIR(status.st_mode))
    return ErrnoText(ENOTDIR);
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0)
    return ErrnoText(errno);
  return std::nullopt;
}

std::optional<FileIdentity> OutputIdentity(const std::string& path)
{
  std::error_code error;
  const std::filesystem::path target = host::WriteTargetOf(path, error);
  if (error)
    return std::nullopt;
  return IdentityOfPath(target);
}

std::optional<std::string> CheckOutputsApart(const Options& options)
{
  if (options.saveFile.empty())
    return std::nullopt;
  // A path whose links cannot be followed, or whose folder is missing, names no file here;
  // the file checks refuse it.
  std::error_code error;
  const std::filesystem::path saved = host::WriteTargetOf(options.saveFile, error);
  const std::optional<FileIdentity> savedIdentity = error ? std::nullopt : IdentityOfPath(saved);
  if (!savedIdentity)
    return std::nullopt;
  if (!options.preferences.empty() && OutputIdentity(options.preferences) == savedIdentity)
    return "--save and --prefs name the same file " + saved.string();
  for (const InputArgument& input : InputsOf(options))
  {
    if (!input.path.empty() && ExistingFileIdentity(input.path.c_str()) == savedIdentity)
      return std::string("--save and ") + input.option + " name the same file " + saved.string();
  }
  return std::nullopt;
}

OutputsApart::OutputsApart(const Options& options)
    : preferencesPath_(options.preferences),
      saveRefusal_(SameFileRefusal("--prefs", options.preferences)),
      preferencesRefusal_(SameFileRefusal("--save", options.saveFile)),
      saveLacksMemory_(kNotEnoughMemory),
      preferencesLacksMemory_(kNotEnoughMemory)
{
  if (!options.saveFile.empty())
    saved_ = OutputIdentity(options.saveFile);
  if (!options.preferences.empty())
    preferences_ = OutputIdentity(options.preferences);
}

// Each answer that is not empty is given once at most (an output is written once), so its text
// is moved out: no allocation.
std::string OutputsApart::SaveRefusal(const std::filesystem::path& target) noexcept
{
  try
  {
    if (preferences_ && IdentityOfPath(target) == preferences_)
      return std::move(saveRefusal_);
    savedTarget_ = target.string();
    return std::string();
  }
  catch (const std::bad_alloc&)
  {
    return std::move(saveLacksMemory_);
  }
}

std::string OutputsApart::PreferencesRefusal(const std::filesystem::path& target) noexcept
{
  try
  {
    if (saved_ && IdentityOfPath(target) == saved_)
      return std::move(preferencesRefusal_);
    return std::string();
  }
  catch (const std::bad_alloc&)
  {
    return std::move(preferencesLacksMemory_);
  }
}

std::string OutputsApart::PreferencesRefusal() noexcept
{
  try
  {
    std::error_code error;
    const std::filesystem::path target = host::WriteTargetOf(preferencesPath_, error);
    // A path whose links cannot be followed now is refused by the write itself.
    return error ? std::string() : PreferencesRefusal(target);
  }
  catch (const std::bad_alloc&)
  {
    return std::move(preferencesLacksMemory_);
  }
}

void OutputsApart::Saved() noexcept
{
  if (savedTarget_.empty())
    return;
  if (std::optional<FileIdentity> identity = ExistingFileIdentity(savedTarget_.c_str()))
    saved_ = std::move(identity);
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
