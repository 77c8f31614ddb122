// The process reaper, and the runtime's calls that list and abandon the
// server processes.
#include "platform/com/ComServerProcesses.h"

#include <signal.h>
#include <sys/wait.h>

#include "platform/com/Com.h"

// This is a function-local static, built on first use; its destructor runs at program exit.
TServerProcesses& TServerProcesses::Get() {
  static TServerProcesses processes;
  return processes;
}

void TServerProcesses::Started(pid_t pid) {
  std::lock_guard lock(FLock);
  FLive.insert(pid);
}

// Polls every millisecond until the child is collected or the wait is over. A zero wait still
// tries once.
std::optional<int> TServerProcesses::Collect(pid_t pid, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (const std::optional<int> status = TryCollect(pid)) return status;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits with no deadline after SIGKILL. A pid that is not tracked returns 0 at once.
int TServerProcesses::KillAndCollect(pid_t pid) {
  Kill(pid);
  for (;;) {
    if (const std::optional<int> status = TryCollect(pid)) return *status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TServerProcesses::CollectLater(pid_t pid, std::chrono::milliseconds grace) {
  std::lock_guard lock(FLock);
  // Only tracked pids are queued. The reaper thread starts on the first queued pid, and the notify
  // wakes it if it sleeps on an empty list.
  if (!FLive.count(pid)) return;
  FLater.push_back({pid, std::chrono::steady_clock::now() + grace});
  if (!FReaper.joinable()) FReaper = std::thread([this] { Reap(); });
  FWake.notify_all();
}

void TServerProcesses::Kill(pid_t pid) {
  std::lock_guard lock(FLock);
  if (FLive.count(pid)) ::kill(pid, SIGKILL);
}

void TServerProcesses::KillAll() {
  std::lock_guard lock(FLock);
  for (const pid_t pid : FLive) ::kill(pid, SIGKILL);
}

std::vector<int> TServerProcesses::Live() {
  std::lock_guard lock(FLock);
  return {FLive.begin(), FLive.end()};
}

// At the program's end no server it started is left behind.
TServerProcesses::~TServerProcesses() {
  {
    std::lock_guard lock(FLock);
    // FEnding makes the reaper kill whatever is left and return once its list is empty.
    FEnding = true;
    for (const TLater& later : FLater) ::kill(later.Pid, SIGKILL);
  }
  FWake.notify_all();
  if (FReaper.joinable()) FReaper.join();
}

std::optional<int> TServerProcesses::TryCollect(pid_t pid) {
  std::lock_guard lock(FLock);
  // An untracked pid, already collected or never started, reports 0 rather than calling waitpid on
  // a pid that may since have been reused.
  if (!FLive.count(pid)) return 0;
  int status = 0;
  const pid_t done = ::waitpid(pid, &status, WNOHANG);
  if (done == 0) return std::nullopt;
  FLive.erase(pid);
  // A waitpid error also drops the pid, with status 0.
  return done == pid ? status : 0;
}

void TServerProcesses::Reap() {
  std::unique_lock lock(FLock);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = FLater.begin(); it != FLater.end();) {
      int status = 0;
      // A pid already collected elsewhere counts as done and is dropped.
      const pid_t done = FLive.count(it->Pid) ? ::waitpid(it->Pid, &status, WNOHANG) : it->Pid;
      if (done != 0) {
        FLive.erase(it->Pid);
        it = FLater.erase(it);
        continue;
      }
      // A killed child stays queued until a later pass collects it.
      if (now >= it->KillAt || FEnding) ::kill(it->Pid, SIGKILL);
      ++it;
    }
    if (FLater.empty() && FEnding) return;
    // With an empty list the reaper sleeps until there is work or the end. Otherwise it polls
    // every 5 ms.
    if (FLater.empty())
      FWake.wait(lock, [&] { return !FLater.empty() || FEnding; });
    else
      FWake.wait_for(lock, std::chrono::milliseconds(5));
  }
}

// For example, a child that called exit(3) gives "exit status 3".
std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "an unknown status";
}

std::vector<int> CoLocalServerProcesses() { return TServerProcesses::Get().Live(); }

void CoAbandonLocalServers() { TServerProcesses::Get().KillAll(); }
