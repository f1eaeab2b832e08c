// The headless host run by the benchmarks that import through it: the reason a run failed,
// read from what the host printed, and a check that the plug-in starts at all, made before any
// scene is written.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench_abandon.h"
#include "bench_child.h"
#include "bench_scenes.h"
#include "headless.h"

namespace varko_bench
{
// Room for the reason of a failed run in a report a child sends through its pipe.
constexpr size_t FAILURE_TEXT = 512;

// The lines the headless host printed of its own (the message boxes shown, the action that
// failed: "message box: The chosen file is not a Varko scene file.; --import x failed"), without
// the program's name and joined by "; ": what made the run fail. Empty when there are none.
inline std::string HostLines(std::FILE* echo)
{
  constexpr const char* OWN_LINE = "c4d_headless: ";
  std::string lines;
  std::rewind(echo);
  char buffer[4096];
  while (std::fgets(buffer, sizeof(buffer), echo))
  {
    if (std::strncmp(buffer, OWN_LINE, std::strlen(OWN_LINE)) != 0)
      continue;
    std::string line = buffer + std::strlen(OWN_LINE);
    while (!line.empty() && line.back() == '\n')
      line.pop_back();
    lines += (lines.empty() ? "" : "; ") + line;
  }
  return lines;
}

// Copies the reason into a report's fixed text (cut short when it is longer).
inline void SetFailure(char (&text)[FAILURE_TEXT], const std::string& reason)
{
  std::snprintf(text, sizeof(text), "%s", reason.c_str());
}

// Why a run of the headless host that ended with exitCode failed, from its echo.
inline std::string HostFailure(std::FILE* echo, int exitCode)
{
  const std::string line = echo ? HostLines(echo) : std::string();
  const std::string code = "exit code " + std::to_string(exitCode);
  return line.empty() ? code : line + " (" + code + ")";
}

struct StartReport
{
  int exitCode = -1;
  char failure[FAILURE_TEXT] = {};
};

// Starts and ends the host with the plug-in (nothing imported), in a child process; the reason
// it does not start, or empty when it does.
inline std::string PluginStartFailure(const std::string& plugin)
{
  StartReport report;
  double ignoredPeak = 0;
  std::string failure;
  const bool ran = RunInChild(
      [&plugin] {
        std::FILE* echo = std::tmpfile();
        headless::Options options;
        options.pluginPath = plugin;
        options.output = echo ? echo : stdout;
        options.errors = echo ? echo : stderr;
        StartReport made;
        made.exitCode = headless::Run(options);
        if (made.exitCode != 0)
          SetFailure(made.failure, HostFailure(echo, made.exitCode));
        return made;
      },
      report, ignoredPeak, &failure);
  if (!ran)
    return failure;
  return report.exitCode == 0 ? std::string() : std::string(report.failure);
}

// Made before any scene is written: the plug-in must start (a plug-in that does not would fail
// every run, so the program ends at once saying why), and the folder for the files is made, a
// new temporary one named from stem when folder is empty. Answers whether it is temporary.
inline bool PrepareRun(const std::string& plugin, std::string& folder, const char* stem)
{
  if (const std::string failure = PluginStartFailure(plugin); !failure.empty())
    Abandon("the plug-in " + plugin + " does not start: " + failure);
  const bool temporary = folder.empty();
  if (temporary)
  {
    folder = NewTemporaryFolder(stem);
    if (folder.empty())
      Abandon(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  }
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made)
    Abandon("cannot make the folder " + folder + ": " + made.message());
  return temporary;
}
}  // namespace varko_bench
