// A folder of a fuzz target's own below the system's temporary folder, removed with everything
// in it when the process ends. libFuzzer ends a run with exit(), which runs the handlers
// registered with atexit; a crash ends it otherwise and leaves the folder for a look at it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz_support
{
// The folders made so far, removed at exit.
inline std::vector<std::filesystem::path>& WorkFolders()
{
  static std::vector<std::filesystem::path> folders;
  return folders;
}

inline void RemoveWorkFolders()
{
  for (const std::filesystem::path& folder : WorkFolders())
  {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  WorkFolders().clear();
}

// A new folder "PREFIX_XXXXXX" below the system's temporary folder, or an empty path when none
// could be made. The handler that removes it is registered after the list exists, so it runs
// before the list goes.
inline std::filesystem::path MakeWorkFolder(const std::string& prefix)
{
  std::error_code error;
  const std::filesystem::path system = std::filesystem::temp_directory_path(error);
  if (error)
    return {};
  std::string pattern = (system / (prefix + "_XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return {};
  std::vector<std::filesystem::path>& folders = WorkFolders();
  static const bool removedAtExit = std::atexit(RemoveWorkFolders) == 0;
  if (!removedAtExit)
  {
    std::filesystem::remove_all(pattern, error);
    return {};
  }
  folders.push_back(pattern);
  return pattern;
}
}  // namespace fuzz_support
