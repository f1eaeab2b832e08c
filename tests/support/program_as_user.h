// Running a program as another user, as that user would start it from a shell: a child process
// takes the user and group ids and the supplementary groups (when the tests run as root, as CI
// runs them; a test run without root starts it as its own user), the umask and environment
// asked, then becomes the program, its standard output and standard error going into files
// that the user writes. The program is the child itself, so a test may signal or stop it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless_output.h"
#include "program_run.h"
#include "unprivileged.h"

// The exit code of a child that could not become the program (after it gave up root).
constexpr int kProgramNotStarted = 127;

struct ProgramUser
{
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> supplementaryGroups;
  std::optional<mode_t> umask;  // the caller's when none
  // Variables set (a value) or unset (none) in the program's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// Starts words[0] with the words as its arguments as the user: standard output into
// outputFile, standard error into errorFile (merged into standard output when empty), in
// workingFolder (the caller's when empty), with SIGINT, SIGTERM and SIGHUP at their default
// action and no signal blocked. Answers its process id, -1 when no child could be made; a
// child that could not take the ids ends with kCouldNotDropPrivileges, one that could not
// start the program with kProgramNotStarted.
inline pid_t StartProgramAs(const ProgramUser& as, std::vector<std::string> words, const std::string& outputFile,
                            const std::string& errorFile = std::string(),
                            const std::string& workingFolder = std::string())
{
  std::vector<char*> argv = ArgumentVector(words);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child != 0)
    return child;
  const bool already = ::geteuid() == as.user && ::getegid() == as.group;
  const bool switched =
      already || (::setgroups(as.supplementaryGroups.size(), as.supplementaryGroups.data()) == 0 &&
                  ::setgid(as.group) == 0 && ::setuid(as.user) == 0 && ::geteuid() == as.user &&
                  (as.user == 0 || ::setuid(0) != 0));
  if (!switched)
    ::_exit(kCouldNotDropPrivileges);
  if (as.umask)
    ::umask(*as.umask);
  for (const auto& [name, value] : as.environment)
  {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errors =
      errorFile.empty() ? output : ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output < 0 || errors < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0)
    ::_exit(kProgramNotStarted);
  if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
    ::_exit(kProgramNotStarted);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(kProgramNotStarted);
}

// Runs the program as StartProgramAs starts it and waits for its end: its exit code (-1 when
// it did not end by itself) and what it wrote.
inline ProgramRun RunProgramAsUser(const ProgramUser& as, std::vector<std::string> words, const std::string& outputFile,
                                   const std::string& errorFile = std::string(),
                                   const std::string& workingFolder = std::string())
{
  return WaitForRun(StartProgramAs(as, std::move(words), outputFile, errorFile, workingFolder), outputFile, errorFile);
}
