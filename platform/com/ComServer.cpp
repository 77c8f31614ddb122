/*
 * Writes and removes per-user class registration under HKEY_CURRENT_USER, with one server key for
 * each kind of server: InprocServer32, LocalServer32 or WineServer32. Each Register call opens the
 * class key, sets its default value to the description, then opens the server key and writes that
 * server's values into it. Each Unregister call goes through one shared helper that deletes the
 * server key, and then the class key once no subkey is left. A registry exception becomes
 * SELFREG_E_CLASS, and an empty required input is refused before the registry is touched.
 */
#include "platform/com/ComServer.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "platform/registry/Registry.h"

// dladdr finds the loaded object that maps the address, and realpath resolves its name to an
// absolute path. If realpath fails, the unresolved name is returned as it is. An address outside
// every loaded object gives an empty string, which RegisterInprocServer then refuses.
std::string ModulePathOf(const void* addressInModule) {
  Dl_info info{};
  if (!::dladdr(addressInModule, &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

HRESULT RegisterInprocServer(const CLSID& clsid, const std::string& description, const std::string& libraryPath) {
  if (libraryPath.empty()) return SELFREG_E_CLASS;
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(ClassKeyPath(clsid), true)) return SELFREG_E_CLASS;
    reg.WriteString("", description);
    if (!reg.OpenKey(ClassKeyPath(clsid) + "\\InprocServer32", true)) return SELFREG_E_CLASS;
    reg.WriteString("", libraryPath);
    // Only the in-process kind records a threading model.
    reg.WriteString("ThreadingModel", "Apartment");
    reg.CloseKey();
    return S_OK;
  } catch (const Exception&) {
    return SELFREG_E_CLASS;
  }
}

namespace {

// Removes one server key of a class, and the class key once no server is left.
HRESULT UnregisterServerKey(const CLSID& clsid, const char* serverKey) {
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    // A class with no key has nothing to remove, so unregistering twice still succeeds.
    if (!reg.OpenKey(ClassKeyPath(clsid), false)) return S_OK;
    reg.DeleteKey(serverKey);
    // GetKeyNames lists subkeys only, so the description value does not keep the class key alive.
    // Another server key of the same class does, for example a LocalServer32 that is still
    // registered.
    const bool empty = reg.GetKeyNames().empty();
    reg.CloseKey();
    // The class key is deleted from its parent by its GUID text, after the class key itself has
    // been closed.
    if (empty && reg.OpenKey("Software\\Classes\\CLSID", false)) reg.DeleteKey(GUIDToString(clsid));
    reg.CloseKey();
    return S_OK;
  } catch (const Exception&) {
    return SELFREG_E_CLASS;
  }
}

}  // namespace

HRESULT UnregisterInprocServer(const CLSID& clsid) { return UnregisterServerKey(clsid, "InprocServer32"); }

HRESULT RegisterLocalServer(const CLSID& clsid, const std::string& description, const std::string& commandLine) {
  if (commandLine.empty()) return SELFREG_E_CLASS;
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(ClassKeyPath(clsid), true)) return SELFREG_E_CLASS;
    reg.WriteString("", description);
    if (!reg.OpenKey(ClassKeyPath(clsid) + "\\LocalServer32", true)) return SELFREG_E_CLASS;
    reg.WriteString("", commandLine);
    reg.CloseKey();
    return S_OK;
  } catch (const Exception&) {
    return SELFREG_E_CLASS;
  }
}

HRESULT UnregisterLocalServer(const CLSID& clsid) { return UnregisterServerKey(clsid, "LocalServer32"); }

HRESULT RegisterWineServer(const CLSID& clsid, const std::string& description, const TWineServer& server) {
  if (server.Prefix.empty() || server.Host.empty()) return SELFREG_E_CLASS;
  try {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(ClassKeyPath(clsid), true)) return SELFREG_E_CLASS;
    reg.WriteString("", description);
    if (!reg.OpenKey(ClassKeyPath(clsid) + "\\WineServer32", true)) return SELFREG_E_CLASS;
    reg.WriteString("", server.Prefix);
    // Optional fields are written only when they are not empty, so an empty field adds no value to
    // the key.
    const std::pair<const char*, const std::string*> values[] = {
        {"Host", &server.Host},       {"Interface", &server.Interface}, {"Wine", &server.Wine},
        {"Context", &server.Context}, {"Machine", &server.Machine},     {"ServerFile", &server.ServerFile}};
    for (const auto& [name, value] : values)
      if (!value->empty()) reg.WriteString(name, *value);
    reg.CloseKey();
    return S_OK;
  } catch (const Exception&) {
    return SELFREG_E_CLASS;
  }
}

HRESULT UnregisterWineServer(const CLSID& clsid) { return UnregisterServerKey(clsid, "WineServer32"); }
