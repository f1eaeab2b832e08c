// Running a program in a child process as a user runs it: its standard output and standard
// error go into files, which are read back once it has ended by itself.
#pragma once

#include <fcntl.h>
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

// Runs words[0] with the words as its arguments, the child's descriptors set up by the
// actions, and waits for it: its exit code, -1 when it could not be started or did not end
// by itself.
inline int SpawnAndWait(std::vector<std::string> words, const posix_spawn_file_actions_t& actions)
{
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs words[0] with the words as its arguments, its standard output into outputFile
// (truncated first), its standard error into errorFile (merged into standard output when
// empty), started in workingFolder (this process's when empty).
inline ProgramRun RunProgram(std::vector<std::string> words, const std::string& outputFile,
                             const std::string& errorFile = std::string(),
                             const std::string& workingFolder = std::string())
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
  ProgramRun run;
  run.exitCode = SpawnAndWait(std::move(words), actions);
  posix_spawn_file_actions_destroy(&actions);
  if (run.exitCode == -1)
    return run;
  run.output = ReadFile(outputFile);
  if (!errorFile.empty())
    run.errors = ReadFile(errorFile);
  return run;
}
