// The headless host: starts the host stand-in the way the application does and runs what
// the command line asks for, printing the console to standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "c4d.h"
#include "host_testing.h"

namespace
{
struct Options
{
  std::string preferences;
};

void PrintUsage()
{
  std::fprintf(stderr,
               "usage: c4d_headless [--prefs FILE]\n"
               "  --prefs FILE   world containers of plug-ins, loaded at start and saved at the end\n");
}

// Returns false on an unknown or incomplete argument.
bool ParseArguments(int argc, char** argv, Options& options)
{
  for (int i = 1; i < argc; ++i)
  {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--prefs") == 0 && hasValue)
    {
      options.preferences = argv[++i];
      continue;
    }
    return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv)
{
  Options options;
  if (!ParseArguments(argc, argv, options))
  {
    PrintUsage();
    return 2;
  }

  host::EchoConsoleTo(stdout);
  if (!options.preferences.empty() && !host::LoadPreferences(options.preferences))
  {
    std::fprintf(stderr, "c4d_headless: cannot read preferences %s\n", options.preferences.c_str());
    return 1;
  }

  ApplicationOutputText(TARGETAUDIENCE::ALL, WRITEMETA::DEFAULT, "Headless host started");

  if (!options.preferences.empty() && !host::SavePreferences(options.preferences))
  {
    std::fprintf(stderr, "c4d_headless: cannot write preferences %s\n", options.preferences.c_str());
    return 1;
  }
  return 0;
}
