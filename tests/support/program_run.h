// Running a program in a child process as a user runs it: its standard output and standard
// error go into files, which are read back once it has ended by itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "headless_output.h"

extern char** environ;

struct ProgramRun
{
  int exitCode = -1;   // -1: the program could not be started or did not end by itself
  std::string output;  // standard output (with the errors merged into it: everything)
  std::string errors;  // standard error, when it has a file of its own
};

// The signals that end the program by their default action and that the headless host
// handles (host/src/ending_signals.h): a child starts with each at its default action.
inline sigset_t EndingSignals()
{
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                           SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
    sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaddset(&signals, signal);
  return signals;
}

// The argument vector of a program for exec: a pointer to each word, then a null pointer. The
// words must outlive it.
inline std::vector<char*> ArgumentVector(std::vector<std::string>& words)
{
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// Waits for the end of a child (-1 when it could not be made) that writes its standard output
// into outputFile and its standard error into errorFile (when not empty): its exit code (-1
// when it did not end by itself) and what it wrote.
inline ProgramRun WaitForRun(pid_t child, const std::string& outputFile, const std::string& errorFile)
{
  ProgramRun run;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return run;
  run.exitCode = WEXITSTATUS(status);
  run.output = ReadFile(outputFile);
  if (!errorFile.empty())
    run.errors = ReadFile(errorFile);
  return run;
}

// Starts words[0] with the words as its arguments, the child's descriptors set up by the
// actions, with every ending signal above at its default action and no signal blocked,
// whatever the test runner left them at; but the signals named in ignored are ignored, as a
// program started by nohup (SIGHUP) or as a shell script's background job (SIGINT, SIGQUIT)
// starts. Answers its process id, -1 when it could not be started.
inline pid_t Spawn(std::vector<std::string> words, const posix_spawn_file_actions_t& actions,
                   const std::vector<int>& ignored = {})
{
  std::vector<char*> argv = ArgumentVector(words);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults = EndingSignals();
  // A child keeps what its parent ignores: this process ignores them while it starts the child.
  std::vector<struct sigaction> before(ignored.size());
  for (size_t index = 0; index < ignored.size(); ++index)
  {
    sigdelset(&defaults, ignored[index]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(ignored[index], &ignore, &before[index]);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ) != 0)
    child = -1;
  for (size_t index = 0; index < ignored.size(); ++index)
    sigaction(ignored[index], &before[index], nullptr);
  posix_spawnattr_destroy(&attributes);
  return child;
}

// Runs the program as Spawn starts it and waits for it: its exit code, -1 when it could not
// be started or did not end by itself.
inline int SpawnAndWait(std::vector<std::string> words, const posix_spawn_file_actions_t& actions)
{
  const pid_t child = Spawn(std::move(words), actions);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Starts words[0] as Spawn does, its standard output into outputFile (truncated first), its
// standard error into errorFile (merged into standard output when empty), in workingFolder
// (this process's when empty), the signals named in ignored ignored. Answers its process id,
// -1 when it could not be started.
inline pid_t StartProgram(std::vector<std::string> words, const std::string& outputFile,
                          const std::string& errorFile = std::string(),
                          const std::string& workingFolder = std::string(), const std::vector<int>& ignored = {})
{
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errorFile.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  const pid_t child = Spawn(std::move(words), actions, ignored);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Runs the program as StartProgram starts it and waits for its end.
inline ProgramRun RunProgram(std::vector<std::string> words, const std::string& outputFile,
                             const std::string& errorFile = std::string(),
                             const std::string& workingFolder = std::string())
{
  return WaitForRun(StartProgram(std::move(words), outputFile, errorFile, workingFolder), outputFile, errorFile);
}
