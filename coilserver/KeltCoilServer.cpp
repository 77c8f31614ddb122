// The in-process server module: the four entry points the component runtime
// and kregsvr look up by name, around TKeltCoil.
#include "coilserver/KeltCoil.h"
#include "platform/com/ComServer.h"

#define KELT_EXPORT extern "C" __attribute__((visibility("default")))

KELT_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  return GetKeltCoilClassObject(clsid, iid, object);
}

KELT_EXPORT HRESULT DllCanUnloadNow() { return TModuleLocks::CanUnload() ? S_OK : S_FALSE; }

KELT_EXPORT HRESULT DllRegisterServer() {
  return RegisterInprocServer(CLASS_KeltCoil, KeltCoilDescription,
                              ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

KELT_EXPORT HRESULT DllUnregisterServer() { return UnregisterInprocServer(CLASS_KeltCoil); }
