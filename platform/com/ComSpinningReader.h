#pragma once
// The spinning reader: the wait on one side of a local server's channel, which
// both the client (ComLocal.cpp) and the server (ComLocalServer.cpp) use.
#include <sys/types.h>

#include <chrono>
#include <cstddef>

// A read from the channel that polls for up to `spin` before it blocks (see
// TSpinningReader); the result and errno of recv.
ssize_t ReceiveSoon(int fd, void* buffer, size_t size, std::chrono::microseconds spin);

// Waits on one side of a channel whose answers usually come fast. On a
// virtual machine a processor with nothing to run halts, and waking it when
// the other side answers costs tens of microseconds: more than a fast answer
// takes, and at every call. So a read polls first, yielding the processor to
// anything else that can run, for up to Budget; a wait that took longer than
// the budget turns polling off until a wait is short again, so that a slow
// server or an idle client costs no processor time.
class TSpinningReader {
public:
  explicit TSpinningReader(std::chrono::microseconds budget) : FBudget(budget) {}
  ssize_t Receive(int fd, void* buffer, size_t size);

private:
  std::chrono::microseconds FBudget;
  bool FPoll = true;
};
