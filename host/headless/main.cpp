// The headless host program; see headless.h and the README for what it runs.
#include <csignal>

#include "headless.h"

int main(int argc, char** argv)
{
  // A write past the file size limit (ulimit -f) then fails with EFBIG and is reported like a
  // full disk (the target as it was, no temporary file left) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return headless::Run(argc, argv);
}
