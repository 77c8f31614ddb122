// Registers an in-process server for the current user, or with /u unregisters
// it: loads the library and calls its DllRegisterServer or DllUnregisterServer.
//
// Its second form registers a Windows COM class that is registered in a Wine
// prefix (by the server's own installer, or `wine regsvr32`), so that the
// component runtime serves it through KeltComHost.exe under Wine:
//   kregsvr --wine PREFIX --clsid {CLASS} [--iid {INTERFACE}] [--context inproc|local]
//           [--wine-command LOADER] [--host KeltComHost.exe]
//   kregsvr /u --wine PREFIX --clsid {CLASS}
// It finds the class's server file in the prefix and records its machine type,
// which chooses the host and the Wine that can run it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/com/Com.h"
#include "platform/com/ComServer.h"
#include "platform/version/VersionImage.h"

namespace {

int RegisterLibrary(const char* library, bool unregister) {
  char resolved[PATH_MAX];
  if (!::realpath(library, resolved)) {
    std::fprintf(stderr, "kregsvr: %s: %s\n", library, SysErrorMessage(HResultFromWin32(ERROR_MOD_NOT_FOUND)).c_str());
    return 1;
  }
  void* handle = ::dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "kregsvr: %s\n", ::dlerror());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entry));
  if (!call) {
    std::fprintf(stderr, "kregsvr: %s: %s\n", resolved,
                 SysErrorMessage(HResultFromWin32(ERROR_PROC_NOT_FOUND)).c_str());
    return 1;
  }
  const HRESULT hr = call();
  if (FAILED(hr)) {
    std::fprintf(stderr, "kregsvr: %s in %s failed: %s\n", entry, resolved, SysErrorMessage(hr).c_str());
    return 1;
  }
  std::printf("%s in %s succeeded.\n", entry, resolved);
  return 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The default value of a key in one of the prefix's registry files, as the
// file writes it: [Software\\Classes\\CLSID\\{...}\\InprocServer32] then @="...".
std::optional<std::string> PrefixValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  const std::string header = "[" + Lower(key) + "]";
  std::string line;
  bool inKey = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inKey = Lower(line).rfind(header, 0) == 0;
      continue;
    }
    if (!inKey || line.rfind("@=\"", 0) != 0 || line.size() < 4 || line.back() != '"') continue;
    std::string value;
    for (size_t i = 3; i + 1 < line.size(); ++i) {
      if (line[i] == '\\' && i + 2 < line.size()) ++i;  // \\ and \" as the file escapes them
      value.push_back(line[i]);
    }
    return value;
  }
  return std::nullopt;
}

// A Windows path of the prefix as a path of this system, through its drive links.
std::string UnixPath(const std::string& prefix, std::string windowsPath) {
  if (windowsPath.size() < 3 || windowsPath[1] != ':') return {};
  const std::string drive = prefix + "/dosdevices/" + Lower(windowsPath.substr(0, 2));
  char resolved[PATH_MAX];
  if (!::realpath(drive.c_str(), resolved)) return {};
  std::string rest = windowsPath.substr(2);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string root = resolved;
  if (root == "/") root.clear();
  return root + rest;
}

// The program of a LocalServer32 command line: quoted, or up to the first blank.
std::string ProgramOf(const std::string& commandLine) {
  if (!commandLine.empty() && commandLine[0] == '"') return commandLine.substr(1, commandLine.find('"', 1) - 1);
  return commandLine.substr(0, commandLine.find(' '));
}

std::string OwnFolder() {
  char path[PATH_MAX];
  if (!::realpath("/proc/self/exe", path)) return ".";
  std::string folder = path;
  return folder.substr(0, folder.rfind('/'));
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kregsvr: %s\n", message.c_str());
  return 1;
}

int RegisterHosted(bool unregister, int argc, char** argv) {
  TWineServer server;
  std::optional<GUID> clsid;
  std::string description = "Windows COM server in a Wine prefix";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "/u" || arg == "-u") continue;
    if (i + 1 >= argc) return Fail(arg + " needs a value"), 2;
    const std::string value = argv[++i];
    if (arg == "--wine") {
      char resolved[PATH_MAX];
      server.Prefix = ::realpath(value.c_str(), resolved) ? resolved : value;
    } else if (arg == "--clsid") {
      clsid = StringToGUID(value);
      if (!clsid)
        return Fail("--clsid " + value + ": not a class identifier like {B84265AF-2311-4FC6-B995-DE2CD99E4888}"), 2;
    } else if (arg == "--iid") {
      if (!StringToGUID(value)) return Fail("--iid " + value + ": not an interface identifier"), 2;
      server.Interface = GUIDToString(*StringToGUID(value));
    } else if (arg == "--context") {
      if (value != "inproc" && value != "local") return Fail("--context " + value + ": inproc or local"), 2;
      server.Context = value;
    } else if (arg == "--wine-command") {
      server.Wine = value;
    } else if (arg == "--host") {
      char resolved[PATH_MAX];
      server.Host = ::realpath(value.c_str(), resolved) ? resolved : value;
    } else if (arg == "--description") {
      description = value;
    } else {
      return Fail("unknown argument " + arg), 2;
    }
  }
  if (!clsid) return Fail("--wine needs --clsid {class identifier}"), 2;
  const std::string classText = GUIDToString(*clsid);
  if (unregister) {
    if (FAILED(UnregisterWineServer(*clsid))) return Fail("cannot unregister " + classText);
    std::printf("%s unregistered.\n", classText.c_str());
    return 0;
  }
  struct stat info {};
  if (::stat((server.Prefix + "/system.reg").c_str(), &info) != 0)
    return Fail("the Wine prefix " + server.Prefix + " does not exist (it has no system.reg)");

  // The server the prefix registers for the class, as the host will ask for it.
  const std::string classKey = "Software\\\\Classes\\\\CLSID\\\\" + classText;
  std::optional<std::string> file;
  for (const char* context : {"inproc", "local"}) {
    if (!server.Context.empty() && server.Context != context) continue;
    const std::string key = classKey + (context[0] == 'i' ? "\\\\InprocServer32" : "\\\\LocalServer32");
    for (const char* reg : {"/user.reg", "/system.reg"}) {
      if ((file = PrefixValue(server.Prefix + reg, key))) break;
    }
    if (file) {
      if (context[0] == 'l') *file = ProgramOf(*file);
      break;
    }
  }
  if (!file)
    return Fail(classText + " is not registered in the Wine prefix " + server.Prefix +
                " (register the server there first: WINEPREFIX=" + server.Prefix + " wine regsvr32 SERVER.dll)");
  server.ServerFile = UnixPath(server.Prefix, *file);
  const std::optional<uint16_t> machine =
      server.ServerFile.empty() ? std::nullopt : VersionImage::PeMachine(server.ServerFile.c_str());
  if (!machine)
    return Fail("the prefix registers " + *file + " for " + classText + ", which is no Windows program file");
  if (*machine == VersionImage::MachineX64)
    server.Machine = "x64";
  else if (*machine == VersionImage::MachineX86)
    server.Machine = "x86";
  else
    return Fail(server.ServerFile + " is for a processor that Wine does not run here");
  if (server.Host.empty())
    server.Host = OwnFolder() + (server.Machine == "x86" ? "/KeltComHost32.exe" : "/KeltComHost.exe");
  if (::stat(server.Host.c_str(), &info) != 0) return Fail("the COM host " + server.Host + " is missing");
  if (FAILED(RegisterWineServer(*clsid, description, server))) return Fail("cannot register " + classText);
  std::printf("%s (%s, %s) registered from the Wine prefix %s.\n", classText.c_str(), server.ServerFile.c_str(),
              server.Machine == "x86" ? "32-bit" : "64-bit", server.Prefix.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wine") == 0) {
      for (int j = 1; j < argc; ++j)
        if (std::strcmp(argv[j], "/u") == 0 || std::strcmp(argv[j], "-u") == 0) unregister = true;
      return RegisterHosted(unregister, argc, argv);
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "/u") == 0 || std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (!library)
      library = argv[i];
    else
      library = nullptr, argc = 0;
  }
  if (!library) {
    std::fprintf(stderr,
                 "usage: kregsvr [/u] <server library>\n"
                 "       kregsvr [/u] --wine PREFIX --clsid {CLASS} [--iid {INTERFACE}] [--context inproc|local]\n"
                 "               [--wine-command LOADER] [--host KeltComHost.exe]\n");
    return 2;
  }
  return RegisterLibrary(library, unregister);
}
