// Reading back what a run of the headless host wrote: a temporary stream, a file, what a
// folder holds, and the lines of the printed object tree among the console's.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>

// Everything written to the stream so far.
inline std::string ReadAll(std::FILE* file)
{
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
    text.append(buffer, n);
  return text;
}

inline std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What a folder holds, looked at without following links or opening anything: each entry's
// kind and, for a regular file its content, for a link what it says.
inline std::map<std::string, std::string> FolderContent(const std::filesystem::path& folder)
{
  namespace fs = std::filesystem;
  std::map<std::string, std::string> content;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
  {
    const std::string name = fs::relative(entry.path(), folder).string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status))
      content[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (fs::is_regular_file(status))
      content[name] = "file " + ReadFile(entry.path().string());
    else
      content[name] = fs::is_directory(status) ? "folder" : "other";
  }
  return content;
}

// The lines of the printed tree among the console's: an object type and a quoted name.
inline std::string TreeLines(const std::string& printed)
{
  static const std::regex objectLine(" *O[a-z]+ \".*");
  std::istringstream stream(printed);
  std::string tree;
  for (std::string line; std::getline(stream, line);)
  {
    if (std::regex_match(line, objectLine))
      tree += line + "\n";
  }
  return tree;
}
