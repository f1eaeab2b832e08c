// The update check's version files in a folder: each check downloads into a file of its own,
// VARKO_importer_for_C4D_version.<random part>.ini (and earlier builds used the name without
// the random part), so a test looks for every file of that form.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace version_files
{
inline bool IsVersionFileName(const std::string& name)
{
  const std::string prefix = "VARKO_importer_for_C4D_version";
  const std::string suffix = ".ini";
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The version files in the folder (none when it cannot be read).
inline std::vector<std::filesystem::path> In(const std::filesystem::path& folder)
{
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
  {
    if (IsVersionFileName(entry->path().filename().string()))
      found.push_back(entry->path());
  }
  return found;
}
}  // namespace version_files
