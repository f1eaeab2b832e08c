// Running the headless host in a child process whose address space is limited, as
// `prlimit --as` does: the test forks, the child sets RLIMIT_AS and runs c4d_headless.
// AddressSanitizer reserves far more address space than any such limit leaves, so tests
// that use it are skipped in the sanitizer build (VARKO_ADDRESS_SANITIZER, address_sanitizer.h).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "address_sanitizer.h"

struct LimitedRun
{
  bool exited = false;  // ended by itself (else by a signal)
  int exitCode = -1;
  int signal = 0;
  std::string errors;  // standard error (standard output is dropped)
};

// Runs `program` with the arguments in a child process whose address space is limited to
// `bytes`, in this process's folder.
inline LimitedRun RunWithAddressSpaceLimit(const std::string& program, const std::vector<std::string>& arguments,
                                           rlim_t bytes)
{
  LimitedRun run;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0)
    return run;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0)
  {
    // Only calls that take no memory between fork and exec: the test may run threads.
    const rlimit limit{bytes, bytes};
    const int output = ::open("/dev/null", O_WRONLY);
    if (::setrlimit(RLIMIT_AS, &limit) != 0 || output < 0 || ::dup2(output, 1) < 0 || ::dup2(pipeEnds[1], 2) < 0)
      std::_Exit(126);
    ::close(pipeEnds[0]);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(pipeEnds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
    run.errors.append(buffer, size_t(n));
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
    return run;
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}
