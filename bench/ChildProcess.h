#pragma once
// A program run as a benchmark runs it: in a folder of its own, timed from
// the fork to its end, with its peak memory and how it ended.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

struct TChildRun {
  double Seconds = 0;
  long PeakKb = 0;
  int Status = -1;  // the exit status; -1 when it did not exit
};

// argv[0] is the program, found on PATH when it names no folder; stdoutFile,
// when given, takes its standard output.
inline TChildRun RunChild(const std::vector<std::string>& args, const std::string& folder,
                          const std::string& stdoutFile = "") {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!stdoutFile.empty() && !std::freopen(stdoutFile.c_str(), "wb", stdout)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  TChildRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakKb = usage.ru_maxrss;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
