// The in-process server: the four entry points the system's COM runtime and
// regsvr32 look up by name.
#include "KeltCoilWin.h"

using namespace KeltCoilWin;

// Stores the module handle that ModulePath and type library loading use, and turns off per-thread
// attach notifications.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_KeltCoil)) return CLASS_E_CLASSNOTAVAILABLE;
  // A new factory is made on each call. Once QueryInterface has added the caller's reference,
  // Release drops this function's reference, so the factory lives only as long as the caller holds
  // it.
  auto* factory = new (std::nothrow) TFactory([]() -> TCoil* { return new (std::nothrow) TCoil(IID_IKeltCoil); });
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

// Locks counts live coils and LockServer locks.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return Locks() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  // "Both" lets COM create the coil in any apartment. The type library is registered only if the
  // class keys were written.
  HRESULT hr = RegisterClassKeys(CLSID_KeltCoil, L"KeltCoil.Coil", L"Coil calculation server", L"InprocServer32",
                                 ModulePath(), L"Both");
  if (SUCCEEDED(hr)) hr = RegisterTypeLibrary();
  return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  // The type library result is ignored, so the class keys are removed regardless.
  UnregisterTypeLibrary();
  return UnregisterClassKeys(CLSID_KeltCoil, L"KeltCoil.Coil");
}
