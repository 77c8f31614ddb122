#include "KeltCoilProxy.h"

namespace {

// Each operation hands its arguments to the marshaller under its number; the
// table decides how they travel. Late binding is not offered across processes.
class TKeltCoilProxy final : public ComMarshal::TProxy<TKeltCoilOps> {
public:
  using TProxy::TProxy;
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void** typeInfo) override {
    if (typeInfo) *typeInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, uint32_t, uint32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT Invoke(int32_t, const IID&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override { return E_NOTIMPL; }

  HRESULT get_CoilModel(BSTR* v) override { return Call<0>(v); }
  HRESULT put_CoilModel(BSTR v) override { return Call<1>(v); }
  HRESULT get_DryBulbOn(double* v) override { return Call<2>(v); }
  HRESULT put_DryBulbOn(double v) override { return Call<3>(v); }
  HRESULT get_Qai(double* v) override { return Call<4>(v); }
  HRESULT put_Qai(double v) override { return Call<5>(v); }
  HRESULT get_AirVelocity(double* v) override { return Call<6>(v); }
  HRESULT put_AirVelocity(double v) override { return Call<7>(v); }
  HRESULT get_Discharge(double* v) override { return Call<8>(v); }
  HRESULT put_Discharge(double v) override { return Call<9>(v); }
  HRESULT get_ma(double* v) override { return Call<10>(v); }
  HRESULT put_ma(double v) override { return Call<11>(v); }
  HRESULT Calculate(double* v) override { return Call<12>(v); }
  HRESULT get_Qt(double* v) override { return Call<13>(v); }
  HRESULT get_Qs(double* v) override { return Call<14>(v); }
  HRESULT get_DBo(double* v) override { return Call<15>(v); }
  HRESULT get_WBo(double* v) override { return Call<16>(v); }
  HRESULT get_CalcError(int32_t* v) override { return Call<17>(v); }
  HRESULT get_WetBulbOn(double* v) override { return Call<18>(v); }
  HRESULT put_WetBulbOn(double v) override { return Call<19>(v); }
};

}  // namespace

void RegisterKeltCoilInterface() {
  static const bool registered = [] {
    CoRegisterInterface(ComMarshal::MakeInterfaceInfo<TKeltCoilOps, TKeltCoilProxy>("IKeltCoil"));
    return true;
  }();
  (void)registered;
}
