#pragma once
// Inside the component runtime: the client half of local servers, which
// activation (Com.cpp) starts, and the channel's waiting that both halves use.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/com/ComServer.h"

// Starts the local server's command line and obtains its class object.
HRESULT LocalServerClassObject(const CLSID& clsid, const std::string& commandLine, const IID& iid, void** object);

// How a server process is started: its arguments (the program first), what it
// finds in its environment beyond this process's, and where its channel is:
// descriptor 3 (our own servers, with -Embedding) or its standard input and
// output (a host under Wine, whose programs see no other descriptor).
struct TServerLaunch {
  std::vector<std::string> Args;
  std::vector<std::string> Environment;  // NAME=value
  bool ChannelOnStdio = false;
};
HRESULT LocalServerClassObject(const CLSID& clsid, TServerLaunch launch, const IID& iid, void** object);

// Starts the host for a class hosted in a Wine prefix (ComWine.cpp).
HRESULT WineServerClassObject(const CLSID& clsid, const TWineServer& server, const IID& iid, void** object);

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
