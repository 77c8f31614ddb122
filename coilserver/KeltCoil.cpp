// TKeltCoil: the coil model behind IKeltCoil, one object per client. The same
// class serves the in-process library and the local-server executable.
#include "coilserver/KeltCoil.h"

#include <cmath>
#include <new>

#include "coilserver/CoilModel.h"
#include "platform/com/ComServer.h"

namespace {

// The model is plain SSE2 code. On a processor with wider vector registers, a
// caller that left their upper halves in use (code of the client or of the C
// library that skipped VZEROUPPER) makes every SSE instruction of the model
// wait on them: measured four to five times slower. Clearing them on the way
// in costs a cycle.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) void ClearUpperVectorHalves() { __builtin_ia32_vzeroupper(); }
const bool HasAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
void BeforeModel() {
  if (HasAvx) ClearUpperVectorHalves();
}
#else
void BeforeModel() {}
#endif

class TKeltCoil final : public TNoLateBinding<TComObject<IKeltCoil, IDispatch>> {
public:
  TKeltCoil() : FCoil(&CoilModel::DefaultCoil()) {
    // Results describe the default inputs until the first Calculate.
    FResults = CoilModel::Calculate(*FCoil, FInputs);
  }

  // IKeltCoil
  HRESULT get_CoilModel(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = BStrFromString(FCoil->Model);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_CoilModel(BSTR value) override {
    const CoilModel::TCoilGeometry* coil = CoilModel::FindCoil(StringFromBStr(value));
    if (!coil) return E_INVALIDARG;
    FCoil = coil;
    return S_OK;
  }
  HRESULT get_DryBulbOn(double* value) override { return Get(value, FInputs.DryBulbOn); }
  HRESULT put_DryBulbOn(double value) override { return Put(FInputs.DryBulbOn, value); }
  HRESULT get_Qai(double* value) override { return Get(value, CoilModel::AirVolume(*FCoil, FInputs.AirVelocity)); }
  HRESULT put_Qai(double value) override {
    return Put(FInputs.AirVelocity, CoilModel::VelocityFromAirVolume(*FCoil, value));
  }
  HRESULT get_AirVelocity(double* value) override { return Get(value, FInputs.AirVelocity); }
  HRESULT put_AirVelocity(double value) override { return Put(FInputs.AirVelocity, value); }
  HRESULT get_Discharge(double* value) override { return Get(value, FInputs.Discharge); }
  HRESULT put_Discharge(double value) override { return Put(FInputs.Discharge, value); }
  HRESULT get_ma(double* value) override { return Get(value, CoilModel::MassFlow(*FCoil, FInputs)); }
  HRESULT put_ma(double value) override {
    return Put(FInputs.AirVelocity, CoilModel::VelocityFromMassFlow(*FCoil, FInputs, value));
  }
  // The output is the total cooling, for clients that want just that.
  HRESULT Calculate(double* result) override {
    try {
      BeforeModel();
      FResults = CoilModel::Calculate(*FCoil, FInputs);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (result) *result = FResults.Qt;
    return S_OK;
  }
  HRESULT get_Qt(double* value) override { return Get(value, FResults.Qt); }
  HRESULT get_Qs(double* value) override { return Get(value, FResults.Qs); }
  HRESULT get_DBo(double* value) override { return Get(value, FResults.DBo); }
  HRESULT get_WBo(double* value) override { return Get(value, FResults.WBo); }
  HRESULT get_CalcError(int32_t* value) override {
    if (!value) return E_POINTER;
    *value = FResults.Error ? 1 : 0;
    return S_OK;
  }
  HRESULT get_WetBulbOn(double* value) override { return Get(value, FInputs.WetBulbOn); }
  HRESULT put_WetBulbOn(double value) override { return Put(FInputs.WetBulbOn, value); }

private:
  static HRESULT Get(double* value, double current) {
    if (!value) return E_POINTER;
    *value = current;
    return S_OK;
  }
  // A value that is no number would poison every later result: refused, and the
  // input keeps its value.
  static HRESULT Put(double& input, double value) {
    if (!std::isfinite(value)) return E_INVALIDARG;
    input = value;
    return S_OK;
  }

  const CoilModel::TCoilGeometry* FCoil;
  CoilModel::TCoilInputs FInputs;
  CoilModel::TCoilResults FResults;
};

}  // namespace

HRESULT GetKeltCoilClassObject(const CLSID& clsid, const IID& iid, void** object) {
  return ServeClassObject<TKeltCoil>(clsid == CLASS_KeltCoil, iid, object);
}
