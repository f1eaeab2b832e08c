// The headless host program; see headless.h and the README for what it runs.
#include <csignal>
#include <cstdio>
#include <new>

#include "headless.h"

int main(int argc, char** argv)
{
  // A write past the file size limit (ulimit -f) then fails with EFBIG and is reported like a
  // full disk (the target as it was, no temporary file left) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  try
  {
    return headless::Run(argc, argv);
  }
  catch (const std::bad_alloc&)
  {
    // The last resort: a lack of memory outside every part that tells it ends the run in words.
    std::fputs("c4d_headless: not enough memory\n", stderr);
    return 1;
  }
}
