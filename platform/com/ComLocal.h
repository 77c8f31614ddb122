#pragma once
// Inside the component runtime: the client half of local servers, which
// activation (Com.cpp) starts.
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
