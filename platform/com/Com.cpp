// The component runtime's activation: apartments, in-process servers loaded
// from their libraries, and local servers started through ComLocal.
#include "platform/com/Com.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/ComClasses.h"
#include "platform/com/ComLocal.h"

// ---- apartments and creation ------------------------------------------------
namespace {

// Counts this thread's CoInitialize calls that CoUninitialize has not yet matched.
thread_local int ApartmentInits = 0;
// The main apartment: the first thread of the process that entered one. Classes
// registered without a threading model live there only.
std::atomic<std::thread::id> MainApartment{};

// Whether this thread may create objects of an in-process class with the
// given ThreadingModel.
bool MayCreateHere(const std::string& threadingModel) {
  // These models may be created on any initialised thread; the comparison ignores case. Any other
  // model, including an empty one, restricts creation to the main apartment's thread.
  for (const char* model : {"Apartment", "Both", "Free", "Neutral"})
    if (::strcasecmp(threadingModel.c_str(), model) == 0) return true;
  return MainApartment.load() == std::this_thread::get_id();
}

using TDllGetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
using TDllCanUnloadNow = HRESULT (*)();

// CanUnloadNow may be null when the library does not export it; such a module is never unloaded.
struct TLoadedModule {
  void* Handle = nullptr;
  TDllGetClassObject GetClassObject = nullptr;
  TDllCanUnloadNow CanUnloadNow = nullptr;
};

// Guards every access to Modules(), both the loading and the unloading.
std::mutex ModulesLock;
std::map<std::string, TLoadedModule>& Modules() {
  static std::map<std::string, TLoadedModule> modules;
  return modules;
}

// Records the detail and passes hr through, so a caller can write return Fail(...).
HRESULT Fail(HRESULT hr, std::string detail) {
  SetLastErrorDetail(std::move(detail));
  return hr;
}

// Modules are cached under the path string exactly as registered; a cache hit copies the stored
// entry.
HRESULT LoadInprocServer(const std::string& path, TLoadedModule& module) {
  std::lock_guard guard(ModulesLock);
  auto found = Modules().find(path);
  if (found != Modules().end()) {
    module = found->second;
    return S_OK;
  }
  struct stat info {};
  // A missing path or a directory is reported before dlopen is tried.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Fail(HResultFromWin32(ERROR_MOD_NOT_FOUND), path + ": no such file");
  // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here rather
  // than later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Fail(HResultFromWin32(ERROR_BAD_EXE_FORMAT), why ? why : path);
  }
  auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(handle, "DllGetClassObject"));
  if (!getClassObject) {
    ::dlclose(handle);
    return Fail(HResultFromWin32(ERROR_PROC_NOT_FOUND), path + ": no DllGetClassObject");
  }
  module.Handle = handle;
  module.GetClassObject = getClassObject;
  module.CanUnloadNow = reinterpret_cast<TDllCanUnloadNow>(::dlsym(handle, "DllCanUnloadNow"));
  Modules()[path] = module;
  return S_OK;
}

}  // namespace

// The first call on a thread returns S_OK and later ones S_FALSE. The first thread of the process
// to get here becomes the main apartment, and the exchange never replaces it.
HRESULT CoInitialize(void*) {
  if (ApartmentInits++ > 0) return S_FALSE;
  std::thread::id none{};
  MainApartment.compare_exchange_strong(none, std::this_thread::get_id());
  return S_OK;
}

void CoUninitialize() {
  // Never goes below zero; MainApartment keeps its thread even after that thread's count drops to
  // zero.
  if (ApartmentInits > 0) --ApartmentInits;
}

HRESULT CoGetClassObject(const CLSID& clsid, uint32_t clsContext, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Clearing the detail first means any detail left afterwards belongs to this call.
  SetLastErrorDetail({});
  // This thread must have an unmatched CoInitialize.
  if (ApartmentInits == 0) return CO_E_NOTINITIALIZED;
  const TClassRegistration registration = LookupClass(clsid);
  // The in-process server wins when the caller accepts both.
  if ((clsContext & CLSCTX_INPROC_SERVER) && !registration.InprocServer.empty()) {
    const std::string& path = registration.InprocServer;
    if (!MayCreateHere(registration.ThreadingModel))
      return Fail(RPC_E_WRONG_THREAD, GUIDToString(clsid) +
                                          " has no threading model: its objects live on the main "
                                          "apartment's thread only");
    TLoadedModule module;
    HRESULT hr = LoadInprocServer(path, module);
    if (FAILED(hr)) return hr;
    // The module's function is called outside ModulesLock; only the lookup and load hold it.
    hr = module.GetClassObject(clsid, iid, object);
    // A server that claims success without an object is not trusted.
    if (SUCCEEDED(hr) && !*object) hr = Fail(E_NOINTERFACE, path + ": DllGetClassObject gave no object");
    return hr;
  }
  if ((clsContext & CLSCTX_LOCAL_SERVER) && !registration.LocalServer.empty())
    return LocalServerClassObject(clsid, registration.LocalServer, iid, object);
  // A local server path is tried first; the Wine prefix is used only without one.
  if ((clsContext & CLSCTX_LOCAL_SERVER) && !registration.Wine.Prefix.empty())
    return WineServerClassObject(clsid, registration.Wine, iid, object);
  // Reached also when the class is registered but only in a context the caller did not ask for.
  return Fail(REGDB_E_CLASSNOTREG, GUIDToString(clsid));
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t clsContext, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, clsContext, IClassFactory::Iid, factory.PutVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  // A factory that reports success without an object becomes E_NOINTERFACE.
  if (SUCCEEDED(hr) && !*object) hr = E_NOINTERFACE;
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard guard(ModulesLock);
  for (auto it = Modules().begin(); it != Modules().end();) {
    // Only libraries whose DllCanUnloadNow answers exactly S_OK are closed and dropped from the
    // cache.
    if (it->second.CanUnloadNow && it->second.CanUnloadNow() == S_OK) {
      ::dlclose(it->second.Handle);
      it = Modules().erase(it);
    } else {
      ++it;
    }
  }
}
