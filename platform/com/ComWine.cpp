// Classes hosted in a Wine prefix: the host program started under Wine with
// the prefix and the class it serves, spoken to as any local server. What is
// missing is named before anything starts: Wine, the prefix, the host, or a
// Wine that can run the server's machine type.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/ComClasses.h"
#include "platform/com/ComLocal.h"

namespace {

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A command as the shell would find it: a path as it is, a bare name on PATH.
std::string FindCommand(const std::string& command) {
  if (command.find('/') != std::string::npos) return IsExecutable(command) ? command : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && IsExecutable(dir + "/" + command)) return dir + "/" + command;
    start = end + 1;
  }
  return {};
}

// The 64-bit loader: Debian keeps wine64 off PATH, behind the wine script.
std::string DefaultWine64() {
  for (const char* candidate : {"wine64", "/usr/lib/wine/wine64"})
    if (std::string found = FindCommand(candidate); !found.empty()) return found;
  return {};
}

// The 32-bit loader, where one is installed. Its presence is not enough: a
// kernel without 32-bit support cannot start it, which the host's own start
// then reports.
std::string DefaultWine32() {
  for (const char* candidate : {"/usr/lib/wine/wine", "/usr/lib/i386-linux-gnu/wine/wine"})
    if (std::string found = FindCommand(candidate); !found.empty()) return found;
  return {};
}

HRESULT Missing(const std::string& detail) {
  SetLastErrorDetail(detail);
  return CO_E_SERVER_EXEC_FAILURE;
}

std::string ServerName(const CLSID& clsid, const TWineServer& server) {
  return server.ServerFile.empty() ? GUIDToString(clsid) : server.ServerFile;
}

}  // namespace

HRESULT WineServerClassObject(const CLSID& clsid, const TWineServer& server, const IID& iid, void** object) {
  struct stat info {};
  if (::stat(server.Prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return Missing("The Wine prefix " + server.Prefix + " does not exist");
  if (::stat((server.Prefix + "/system.reg").c_str(), &info) != 0)
    return Missing("The folder " + server.Prefix + " is no Wine prefix (it has no system.reg)");
  const bool is32 = server.Machine == "x86";
  std::string wine;
  if (!server.Wine.empty()) {
    wine = FindCommand(server.Wine);
    if (wine.empty()) return Missing("Wine is missing: " + server.Wine + " was not found");
  } else if (is32) {
    wine = DefaultWine32();
    if (wine.empty())
      return Missing(ServerName(clsid, server) +
                     " is a 32-bit server; it needs a 32-bit Wine, which this machine cannot run");
  } else {
    wine = DefaultWine64();
    if (wine.empty()) return Missing("Wine is missing: neither wine64 nor /usr/lib/wine/wine64 was found");
  }
  // Wine runs the host's file; it needs no execute permission of its own.
  if (::stat(server.Host.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Missing("The COM host " + server.Host + " is missing");

  TServerLaunch launch;
  launch.ChannelOnStdio = true;
  launch.Args = {wine, server.Host, "--clsid", GUIDToString(clsid)};
  if (!server.Interface.empty()) launch.Args.insert(launch.Args.end(), {"--iid", server.Interface});
  if (server.Context == "inproc" || server.Context == "local")
    launch.Args.insert(launch.Args.end(), {"--context", server.Context});
  launch.Environment = {"WINEPREFIX=" + server.Prefix, "WINELOADER=" + wine,
                        // Nothing may ask to download a runtime the host does not use.
                        "WINEDLLOVERRIDES=mscoree,mshtml="};
  // Wine's own diagnostics are for those who ask for them.
  if (!std::getenv("WINEDEBUG")) launch.Environment.push_back("WINEDEBUG=-all");
  return LocalServerClassObject(clsid, std::move(launch), iid, object);
}
