#pragma once
// keltsweep's stop signals: SIGINT, SIGTERM and SIGHUP stop a run after the
// points in progress with its lines kept; a second SIGINT or SIGTERM while the
// server does not answer kills it (TStopWatch).
#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern volatile std::sig_atomic_t StopSignal;    // the first stop signal
extern volatile std::sig_atomic_t SecondSignal;  // one more SIGINT or SIGTERM after it

void CatchStopSignals();

// Watches the run from a thread of its own while the run's thread may wait on
// a server that does not answer: 2 s after a stop it says what it waits for,
// and a second signal kills the servers (their calls fail at once and the run
// ends with the lines kept), or ends the program at once when the server is
// in this process and cannot be killed.
class TStopWatch {
public:
  TStopWatch() : FThread([this] { Watch(); }) {}
  ~TStopWatch() {
    FEnded = true;
    FThread.join();
  }
  TStopWatch(const TStopWatch&) = delete;
  TStopWatch& operator=(const TStopWatch&) = delete;

  bool Abandoned() const { return FAbandoned; }

private:
  static std::string Processes(const std::vector<int>& pids);
  void Watch();

  std::atomic<bool> FEnded{false};
  std::atomic<bool> FAbandoned{false};
  std::thread FThread;
};
