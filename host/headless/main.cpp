// The headless host program; see headless.h and docs/headless-host.md for what it runs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "headless.h"
#include "host_testing.h"
#include "standard_streams.h"

namespace
{
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the temporary file of a save or a preferences write under way (the target stays as
// it was), then ends the process as the signal does by itself.
void EndOnSignal(int signal)
{
  host::RemovePendingTemporaryFiles();
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
}

// Only signals that would end the process are caught: one the process was started with
// ignoring (nohup's SIGHUP) stays ignored.
void RemoveTemporaryFilesOnEndingSignals()
{
  for (const int signal : kEndingSignals)
  {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
      continue;
    struct sigaction handler = {};
    handler.sa_handler = EndOnSignal;
    ::sigemptyset(&handler.sa_mask);
    for (const int other : kEndingSignals)
      ::sigaddset(&handler.sa_mask, other);
    handler.sa_flags = SA_RESTART;
    ::sigaction(signal, &handler, nullptr);
  }
}
}  // namespace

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
  RemoveTemporaryFilesOnEndingSignals();
  return headless::Run(argc, argv);
}
