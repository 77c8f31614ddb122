#pragma once
// The process reaper: every local-server process this process started, until
// it is collected. A process is collected and forgotten under one lock, so
// that a kill never reaches another process that took over its id. One that
// does not end when its channel closes is collected in the background and
// killed after a grace period: a window never waits for a hung server.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TServerProcesses {
public:
  static TServerProcesses& Get();

  void Started(pid_t pid);
  // Waits up to `wait` for the process to end; its exit status when it did.
  std::optional<int> Collect(pid_t pid, std::chrono::milliseconds wait);
  // Kills the process and collects it; its exit status.
  int KillAndCollect(pid_t pid);
  // The process is collected in the background, killed if it has not ended after `grace`.
  void CollectLater(pid_t pid, std::chrono::milliseconds grace);
  void Kill(pid_t pid);
  void KillAll();
  std::vector<int> Live();

private:
  TServerProcesses() = default;
  ~TServerProcesses();

  std::optional<int> TryCollect(pid_t pid);
  void Reap();

  struct TLater {
    pid_t Pid;
    std::chrono::steady_clock::time_point KillAt;
  };
  std::mutex FLock;
  std::condition_variable FWake;
  std::set<pid_t> FLive;
  std::vector<TLater> FLater;
  std::thread FReaper;
  bool FEnding = false;
};

// How a process ended, from its wait status ("exit status 3", "signal 9").
std::string ExitText(int status);
