// A benchmark that cannot go on ends with one line on standard error that says why, never
// with a bare abort: "sort_bench: the sort of 10000 objects gave children out of order".
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace varko_bench
{
// The process the program started in; its children (forked to measure in) share its
// standard output buffer, which only the program's own process may flush.
inline const pid_t PROGRAM_PROCESS = ::getpid();

[[noreturn]] inline void Abandon(const std::string& why)
{
  if (::getpid() == PROGRAM_PROCESS)
    std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::_Exit(1);
}
}  // namespace varko_bench
