#include "server/KeltCoilProxy.h"

#include "platform/com/ComInterfaces.h"

namespace {

// Each operation hands its argument to the marshaller under its place in the
// table; the table decides how it travels. Late binding is not offered across
// processes.
class TKeltCoilProxy final : public TNoLateBinding<ComMarshal::TProxy<TKeltCoilOps>> {
public:
  using TNoLateBinding::TNoLateBinding;
#define KELT_COIL_FORWARD(name, type) \
  HRESULT name(type v) override { return CallOp<&IKeltCoil::name>(v); }
  KELT_COIL_OPERATIONS(KELT_COIL_FORWARD)
#undef KELT_COIL_FORWARD
};

}  // namespace

void RegisterKeltCoilInterface() {
  static const bool registered = [] {
    CoRegisterInterface(ComMarshal::MakeInterfaceInfo<TKeltCoilOps, TKeltCoilProxy>("IKeltCoil"));
    return true;
  }();
  (void)registered;
}
