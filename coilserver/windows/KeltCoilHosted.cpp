// IKeltCoil as the Windows COM host (platform/com/host) serves it: the
// argument kind of each operation and the calls through the interface,
// linked into KeltComHost.exe so that the host itself knows no interface.
#include <windows.h>
// The COM headers after windows.h, which they build on.
#include <objbase.h>
#include <oleauto.h>

#include <cstring>

#include "KeltCoil.h"
#include "platform/com/host/HostCom.h"

namespace {

using HostCom::TArg;

// Gives the host the argument kind of operation `method`, with the table in vtable order. Pairs
// 0–11 are get/put (Out then In); 12 is Calculate (OutReal); 13–16 are the result getters; 17 is
// CalcError (OutInteger); 18–19 are WetBulbOn. For example, method 17 gives OutInteger. An index
// past the table returns false and leaves kind untouched.
bool CoilArg(uint16_t method, TArg& kind) {
  static constexpr TArg Kinds[] = {TArg::OutText, TArg::InText,  TArg::OutReal,    TArg::InReal,  TArg::OutReal,
                                   TArg::InReal,  TArg::OutReal, TArg::InReal,     TArg::OutReal, TArg::InReal,
                                   TArg::OutReal, TArg::InReal,  TArg::OutReal,    TArg::OutReal, TArg::OutReal,
                                   TArg::OutReal, TArg::OutReal, TArg::OutInteger, TArg::OutReal, TArg::InReal};
  // The table has 20 entries, so indices 0–19 are accepted.
  if (method >= sizeof Kinds / sizeof Kinds[0]) return false;
  kind = Kinds[method];
  return true;
}

// IKeltCoil's operation `method` (0-19, vtable order after IDispatch).
int32_t CallCoil(void* object, uint16_t method, HostCom::TValue& value) {
  auto* coil = static_cast<IKeltCoil*>(object);
  // When the host passes no output slot, getters receive null and return E_POINTER, as they do for
  // a direct caller. Setters always read value.Real.
  double* real = value.Given ? &value.Real : nullptr;
  switch (method) {
    case 0: {
      BSTR text = nullptr;
      const HRESULT hr = coil->get_CoilModel(value.Given ? &text : nullptr);
      // Text is stored only on success; a null BSTR gives length 0.
      if (SUCCEEDED(hr)) value.Text.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
      SysFreeString(text);
      return hr;
    }
    case 1: {
      BSTR text =
          SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value.Text.data()), static_cast<UINT>(value.Text.size()));
      // A null BSTR counts as out of memory only when there was text to copy. For empty text the
      // null BSTR, which COM treats as an empty string, is passed on.
      const HRESULT hr = text || value.Text.empty() ? coil->put_CoilModel(text) : E_OUTOFMEMORY;
      SysFreeString(text);
      return hr;
    }
    case 2: return coil->get_DryBulbOn(real);
    case 3: return coil->put_DryBulbOn(value.Real);
    case 4: return coil->get_Qai(real);
    case 5: return coil->put_Qai(value.Real);
    case 6: return coil->get_AirVelocity(real);
    case 7: return coil->put_AirVelocity(value.Real);
    case 8: return coil->get_Discharge(real);
    case 9: return coil->put_Discharge(value.Real);
    case 10: return coil->get_ma(real);
    case 11: return coil->put_ma(value.Real);
    case 12: return coil->Calculate(real);
    case 13: return coil->get_Qt(real);
    case 14: return coil->get_Qs(real);
    case 15: return coil->get_DBo(real);
    case 16: return coil->get_WBo(real);
    case 17: {
      // Starting at 0 means Integer reads 0 when no slot was given or the call failed.
      LONG flag = 0;
      const HRESULT hr = coil->get_CalcError(value.Given ? &flag : nullptr);
      value.Integer = flag;
      return hr;
    }
    case 18: return coil->get_WetBulbOn(real);
    case 19: return coil->put_WetBulbOn(value.Real);
    // Anything past 19 gets the standard error for an unknown procedure number.
    default: return HRESULT_FROM_WIN32(RPC_S_PROCNUM_OUT_OF_RANGE);
  }
}

// Copies the GUID field by field into the host's own id type, so the host needs no Windows GUID.
HostCom::TId IdOf(const GUID& guid) {
  HostCom::TId id;
  id.Data1 = guid.Data1, id.Data2 = guid.Data2, id.Data3 = guid.Data3;
  std::memcpy(id.Data4, guid.Data4, sizeof id.Data4);
  return id;
}

}  // namespace

const HostCom::TServed& HostCom::Served() {
  // Built once on first call and shared after that.
  static const TServed served{"IKeltCoil", "coil interface", IdOf(IID_IKeltCoil), &CoilArg, &CallCoil};
  return served;
}
