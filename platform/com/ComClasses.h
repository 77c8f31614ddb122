#pragma once
// Inside the component runtime, below activation (Com.cpp) and local servers
// (ComLocal.cpp): where each class is registered, and the detail of the last
// failure that CoLastErrorDetail reports.
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "platform/com/ComServer.h"

// A class's registrations for the current user; empty texts where there is none.
struct TClassRegistration {
  std::string InprocServer;    // library path
  std::string ThreadingModel;  // of the in-process server
  std::string LocalServer;     // command line
  TWineServer Wine;            // empty Prefix: not hosted in Wine
};
TClassRegistration LookupClass(const CLSID& clsid);

// Sets the text that CoLastErrorDetail reports on this thread.
void SetLastErrorDetail(std::string detail);
// Sets what CoLastCallErrorDescription reports on this thread: the result of
// the last call to a local server and the description it came with.
void SetLastCallError(HRESULT hr, std::string description);

// Splits a command line into its arguments; double quotes group blanks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Orders identifiers, for the maps that are keyed by them.
struct TIidLess {
  bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};
