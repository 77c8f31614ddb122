#pragma once
// Helpers for writing in-process servers: a reference-counted object base, a
// class factory, the module's lock count and per-user class registration.
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "platform/com/Com.h"

// Counts the live objects and locks of one server module, for DllCanUnloadNow.
class TModuleLocks {
public:
  static void Lock() { Count().fetch_add(1); }
  static void Unlock() { Count().fetch_sub(1); }
  static bool CanUnload() { return Count().load() == 0; }

private:
  static std::atomic<long>& Count() {
    static std::atomic<long> count{0};
    return count;
  }
};

// Implements IUnknown for an object that offers TInterface and the interfaces
// it derives from (TBases, e.g. IDispatch), and counts the object among the
// module's locks while it lives. Objects are created with one reference.
template <class TInterface, class... TBases>
class TComObject : public TInterface {
public:
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::Iid || iid == TInterface::Iid || ((iid == TBases::Iid) || ...)) {
      *object = static_cast<TInterface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++FRefs; }
  uint32_t Release() override {
    const uint32_t refs = --FRefs;
    if (refs == 0) delete this;
    return refs;
  }

protected:
  TComObject() { TModuleLocks::Lock(); }
  virtual ~TComObject() { TModuleLocks::Unlock(); }

private:
  std::atomic<uint32_t> FRefs{1};
};

// A class factory that makes TObject (default-constructible, created with one
// reference that QueryInterface then passes on or drops).
template <class TObject>
class TClassFactory final : public TComObject<IClassFactory> {
public:
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    TObject* instance = new (std::nothrow) TObject();
    if (!instance) return E_OUTOFMEMORY;
    const HRESULT hr = instance->QueryInterface(iid, object);
    instance->Release();
    return hr;
  }
  HRESULT LockServer(int32_t lock) override {
    if (lock)
      TModuleLocks::Lock();
    else
      TModuleLocks::Unlock();
    return S_OK;
  }
};

// The work of DllGetClassObject for a class that the module serves (served
// true) with objects of TObject; CLASS_E_CLASSNOTAVAILABLE for any other class.
template <class TObject>
HRESULT ServeClassObject(bool served, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!served) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) TClassFactory<TObject>();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

// The full path of the shared library that holds the given address.
std::string ModulePathOf(const void* addressInModule);

// Writes HKEY_CURRENT_USER\Software\Classes\CLSID\{clsid} with its description
// and an InprocServer32 key whose default value is the library's path.
HRESULT RegisterInprocServer(const CLSID& clsid, const std::string& description, const std::string& libraryPath);
// Removes that key with everything under it.
HRESULT UnregisterInprocServer(const CLSID& clsid);

// ---- local servers ------------------------------------------------------------
// A class that an executable serves: its identifier, its description for the
// registry, and the work of DllGetClassObject for it (ServeClassObject<T>).
struct TLocalServerClass {
  CLSID Clsid;
  std::string Description;
  HRESULT (*GetClassObject)(const CLSID& clsid, const IID& iid, void** object);
};

// The whole main of a local server executable:
//   --regserver, /RegServer      writes each class's LocalServer32 key (this executable)
//   --unregserver, /UnregServer  removes them
//   -Embedding, /Embedding       started by the component runtime: serves the classes
//                                over the channel it inherited, until its client has
//                                released every object or has gone away.
// Other arguments are left to the caller. Register the interfaces the classes
// hand out (CoRegisterInterface) before calling it. Returns the exit status.
int LocalServerMain(int argc, char** argv, const std::vector<TLocalServerClass>& classes);

// ---- classes hosted in a Wine prefix ---------------------------------------------
// A Windows COM class that the host program (KeltComHost.exe) serves from a
// Wine prefix: registered under the class's WineServer32 key, whose default
// value is the prefix, with the other fields as values of the same names.
struct TWineServer {
  std::string Prefix;      // the Wine prefix (WINEPREFIX) the class is registered in
  std::string Host;        // KeltComHost.exe for the server's machine type
  std::string Interface;   // the server's identifier of its IKeltCoil; empty: IKeltCoil's own
  std::string Wine;        // the wine loader to run; empty: wine64 as installed
  std::string Context;     // "inproc", "local", or empty: whichever the prefix registers
  std::string Machine;     // the server file's machine type: "x64" or "x86"
  std::string ServerFile;  // the server's file, a path of this system, for messages
};
HRESULT RegisterWineServer(const CLSID& clsid, const std::string& description, const TWineServer& server);
// Removes the WineServer32 key, and the class key when nothing else is left in it.
HRESULT UnregisterWineServer(const CLSID& clsid);

// Writes HKEY_CURRENT_USER\Software\Classes\CLSID\{clsid} with its description
// and a LocalServer32 key whose default value is the command line.
HRESULT RegisterLocalServer(const CLSID& clsid, const std::string& description, const std::string& commandLine);
// Removes the LocalServer32 key, and the class key when nothing else is left in it.
HRESULT UnregisterLocalServer(const CLSID& clsid);
