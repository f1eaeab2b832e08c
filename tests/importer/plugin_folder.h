// A temporary plug-in folder for starting the plug-in through its entry point: its res folder
// shows the repository's resources, optionally without some files, so a test can start the
// plug-in with a missing icon.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

class PluginFolder
{
public:
  // res links to the repository's res folder as a whole, or, with files left out, is a folder
  // of links to every other entry of it.
  explicit PluginFolder(const std::set<std::string>& leftOut = {})
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "varko_plugin_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
    {
      ADD_FAILURE() << "cannot create a temporary plug-in folder";
      return;
    }
    path_ = pattern;
    const std::filesystem::path source = std::filesystem::path(VARKO_SOURCE_DIR) / "res";
    const std::filesystem::path res = path_ / "res";
    if (leftOut.empty())
    {
      std::filesystem::create_directory_symlink(source, res);
      return;
    }
    std::filesystem::create_directory(res);
    for (const auto& entry : std::filesystem::directory_iterator(source))
    {
      const std::string name = entry.path().filename().string();
      if (leftOut.count(name) == 0)
        std::filesystem::create_symlink(entry.path(), res / name);
    }
  }

  ~PluginFolder()
  {
    std::error_code ignored;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ignored);
  }

  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  std::string Path() const { return path_.string(); }
  std::string ResourcePath(const std::string& name) const { return (path_ / "res" / name).string(); }

private:
  std::filesystem::path path_;
};
