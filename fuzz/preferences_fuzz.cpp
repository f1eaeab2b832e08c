// Fuzz target of the preferences file: arbitrary bytes are loaded as preferences. A file that
// is refused must say why and leave the world containers as they were; a file that loads must
// save, the saved file must hold the top-level keys the host does not know with the values they
// had, and it must load again and save the same bytes. Every run must give back every block of
// the host allocator.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "c4d.h"
#include "host_testing.h"

namespace
{
namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "preferences_fuzz: %s\n", what.c_str());
  std::abort();
}

// A folder of its own for the input and the saved files.
struct Workspace
{
  fs::path folder;

  Workspace()
  {
    std::string pattern = (fs::temp_directory_path() / "varko_preferences_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      Fail("cannot make a work folder");
    folder = pattern;
  }
  ~Workspace()
  {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string Path(const char* name) const { return (folder / name).string(); }
};

Workspace& Work()
{
  static Workspace workspace;
  return workspace;
}

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A world container that a refused file must leave as it is.
BaseContainer Sentinel()
{
  BaseContainer sentinel(42);
  sentinel.SetString(1, "kept");
  return sentinel;
}

// The saved file holds the same top-level keys the host does not know as the file read, each
// with an equal value (numbers compare by value: their texts may be written differently only
// where the values are the same).
void CheckUnknownKeysKept(const std::string& readText, const std::string& savedText)
{
  using json = nlohmann::ordered_json;
  const json read = json::parse(readText, nullptr, false);
  const json saved = json::parse(savedText, nullptr, false);
  if (!read.is_object() || !saved.is_object())
    Fail("preferences that loaded or their saved file are no JSON object");
  const auto isOwnKey = [](const std::string& key) { return key == "format" || key == "version" || key == "worldData"; };
  std::size_t unknown = 0;
  for (const auto& [key, value] : read.items())
  {
    if (isOwnKey(key))
      continue;
    ++unknown;
    const auto kept = saved.find(key);
    if (kept == saved.end() || *kept != value)
      Fail("the value of the unknown key \"" + key + "\" was not kept");
  }
  if (saved.size() != unknown + 3)
    Fail("the saved preferences hold keys the file did not");
}

void CheckRoundTrip(const std::string& input)
{
  const std::string first = Work().Path("first.json");
  const std::string second = Work().Path("second.json");
  if (!host::SavePreferences(first))
    Fail("preferences that loaded cannot be saved");
  CheckUnknownKeysKept(ReadFile(input), ReadFile(first));
  host::Reset();
  std::string reason;
  if (!host::LoadPreferences(first, reason))
    Fail("saved preferences do not load again: " + reason);
  if (!host::SavePreferences(second))
    Fail("preferences loaded again cannot be saved");
  if (ReadFile(first) != ReadFile(second))
    Fail("saving preferences loaded again gives other bytes");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  host::Reset();
  const std::string input = Work().Path("input.json");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out)
      Fail("cannot write the input");
  }
  const BaseContainer sentinel = Sentinel();
  SetWorldPluginData(1027288, sentinel, false);

  std::string reason;
  if (host::LoadPreferences(input, reason))
  {
    if (!reason.empty())
      Fail("preferences loaded with a reason: " + reason);
    CheckRoundTrip(input);
  }
  else
  {
    if (reason.empty())
      Fail("preferences refused without a reason");
    const BaseContainer* kept = GetWorldPluginData(1027288);
    if (!kept || *kept != sentinel)
      Fail("refused preferences changed the world containers (" + reason + ")");
  }
  const Int64 leaked = host::Reset();
  if (leaked != 0)
    Fail(std::to_string(leaked) + " host blocks leaked");
  return 0;
}
