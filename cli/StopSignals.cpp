/*
 * Records stop signals in two sig_atomic_t flags that the run and a TStopWatch thread poll. The
 * first SIGINT, SIGTERM or SIGHUP sets StopSignal, and any later SIGINT or SIGTERM sets
 * SecondSignal. The watch thread checks every 20 ms and reports once, after 2 s of waiting, which
 * local server processes are running. On a second signal it kills those servers or, with none to
 * kill, exits at once.
 */
#include "cli/StopSignals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/com/Com.h"

volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t SecondSignal = 0;

namespace {

// A repeated SIGHUP never counts as the second signal, so a closing terminal cannot turn a stop
// into a kill.
extern "C" void OnStopSignal(int signal) {
  if (StopSignal == 0)
    StopSignal = signal;
  else if (signal != SIGHUP)
    SecondSignal = signal;
}

}  // namespace

void CatchStopSignals() {
  // The empty initializer leaves sa_flags zero, so the handler is installed without SA_RESTART.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal or ssh session stops the run as SIGTERM does: the lines stay.
  sigaction(SIGHUP, &action, nullptr);
}

std::string TStopWatch::Processes(const std::vector<int>& pids) {
  std::string text;
  for (const int pid : pids) text += (text.empty() ? "" : ", ") + std::to_string(pid);
  return text;
}

void TStopWatch::Watch() {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point stopAt{};
  bool said = false;
  while (!FEnded) {
    std::this_thread::sleep_for(20ms);
    if (StopSignal == 0) continue;
    const auto now = std::chrono::steady_clock::now();
    // The default time_point means no stop has been seen yet, so the first poll after the signal
    // starts the 2 s count.
    if (stopAt == std::chrono::steady_clock::time_point{}) stopAt = now;
    if (!said && now - stopAt >= 2s) {
      said = true;
      const std::vector<int> pids = CoLocalServerProcesses();
      if (pids.empty())
        std::fputs("\nkeltsweep: waiting for the coil server\u2026\n", stderr);
      else
        std::fprintf(stderr, "\nkeltsweep: waiting for the coil server (process %s)\u2026\n", Processes(pids).c_str());
    }
    if (SecondSignal != 0 && !FAbandoned) {
      FAbandoned = true;
      const std::vector<int> pids = CoLocalServerProcesses();
      if (pids.empty()) {
        // A server in this process cannot be killed: the lines on disk are whole and stay.
        std::fputs("keltsweep: ended at once; the lines written stay, continue with --resume\n", stderr);
        std::fflush(stderr);
        // The status follows the first signal, as the usage text lists: 128 + 2 = 130 for SIGINT,
        // 143 for SIGTERM.
        std::_Exit(128 + static_cast<int>(StopSignal));
      }
      std::fprintf(stderr, "keltsweep: killing the coil server (process %s)\n", Processes(pids).c_str());
      CoAbandonLocalServers();
    }
  }
}
