#pragma once
// Inside the component runtime: the class lookup and the client half of local
// servers, shared by Com.cpp and ComLocal.cpp.
#include <string>
#include <vector>

#include "Com.h"

// A class's registrations for the current user; empty texts where there is none.
struct TClassRegistration {
  std::string InprocServer;    // library path
  std::string ThreadingModel;  // of the in-process server
  std::string LocalServer;     // command line
};
TClassRegistration LookupClass(const CLSID& clsid);

// Sets the text that CoLastErrorDetail reports on this thread.
void SetLastErrorDetail(std::string detail);

// Starts the local server's command line and obtains its class object.
HRESULT LocalServerClassObject(const CLSID& clsid, const std::string& commandLine, const IID& iid, void** object);

// Splits a command line into its arguments; double quotes group blanks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
