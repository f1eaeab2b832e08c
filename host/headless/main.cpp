// The headless host program; see headless.h and docs/headless-host.md for what it runs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "headless.h"
#include "host_testing.h"
#include "standard_streams.h"

int main(int argc, char** argv)
{
  // First of all, before any file is opened: no file may take the number of a closed stream.
  if (!headless::TakeClosedStandardStreams())
  {
    std::fprintf(stderr, "c4d_headless: cannot open /dev/null for a closed standard stream: %s\n",
                 std::strerror(errno));
    return headless::kExitFailed;
  }
  // A write past the file size limit (ulimit -f) then fails with EFBIG and is reported like a
  // full disk (the target as it was, no temporary file left) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl-C, Ctrl-\, kill, timeout, ulimit -t, a closed pipe...: the files the run has not
  // finished are removed before the process ends by the signal.
  host::RemoveUnfinishedFilesOnEndingSignals();
  return headless::Run(argc, argv);
}
