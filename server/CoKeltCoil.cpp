/*
 * Creates the coil server through CoCreateInstance, asking first for IUnknown and then querying it
 * for IKeltCoil. The two shorter Create overloads fill in CLASS_KeltCoil and CLSCTX_SERVER.
 */
#include "server/CoKeltCoil.h"

#include "server/KeltCoilProxy.h"

ComPtr<IKeltCoil> CoKeltCoil::Create() { return Create(CLASS_KeltCoil); }

ComPtr<IKeltCoil> CoKeltCoil::Create(const CLSID& clsid) { return Create(clsid, CLSCTX_SERVER); }

ComPtr<IKeltCoil> CoKeltCoil::Create(const CLSID& clsid, uint32_t clsContext) {
  RegisterKeltCoilInterface();
  ComPtr<IUnknown> unknown;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, clsContext, IUnknown::Iid, unknown.PutVoid());
  if (FAILED(hr)) {
    std::string message = SysErrorMessage(hr) + ", ClassID: " + GUIDToString(clsid);
    const std::string detail = CoLastErrorDetail();
    // The detail is added only when it says more than the class identifier already in the message.
    if (!detail.empty() && detail != GUIDToString(clsid)) message += "\n(" + detail + ")";
    throw EOleSysError(message, hr);
  }
  ComPtr<IKeltCoil> coil;
  OleCheck(unknown.As(coil));
  return coil;
}
