// Running a program of the project as a user runs it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace veldra::testing {

struct CommandRun {
  int status = -1;     // the exit status; -1 when the program did not exit
  std::string output;  // standard output and standard error
};

// Runs a shell command line with no standard input. Its output is caught in
// a file, not a pipe, and the run ends when the shell ends: a Windows
// program under Wine leaves Wine's console and desktop helpers behind for a
// few seconds, and they would hold a pipe open, and the test waiting, that
// long after every run.
inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  std::string path = (std::filesystem::temp_directory_path() / "veldra-output-XXXXXX").string();
  const int output = mkostemp(path.data(), O_CLOEXEC);
  if (output < 0) return run;
  unlink(path.c_str());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  pid_t ended = -1;
  if (spawned == 0) {
    do ended = waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
  }
  if (spawned == 0 && ended == child) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::array<char, 4096> buffer;
    for (off_t at = 0;;) {
      const ssize_t n = pread(output, buffer.data(), buffer.size(), at);
      if (n <= 0) break;
      run.output.append(buffer.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  close(output);
  return run;
}

}  // namespace veldra::testing
