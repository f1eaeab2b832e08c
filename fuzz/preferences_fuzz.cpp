// Fuzz target of the preferences file: arbitrary bytes are loaded as preferences. A file that
// is refused must say why and leave the world containers as they were; a file that loads must
// save, the saved file must load again and save the same bytes. Every run must give back every
// block of the host allocator.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

void CheckRoundTrip()
{
  const std::string first = Work().Path("first.json");
  const std::string second = Work().Path("second.json");
  if (!host::SavePreferences(first))
    Fail("preferences that loaded cannot be saved");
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
    CheckRoundTrip();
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
