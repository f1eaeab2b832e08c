// Reading back what a run of the headless host wrote: a temporary stream, a file, and the
// lines of the printed object tree among the console's.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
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
