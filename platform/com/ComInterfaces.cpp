// The interface table, with the two interfaces the channel itself needs.
#include "platform/com/ComInterfaces.h"

#include <map>
#include <mutex>

#include "platform/com/ComClasses.h"

using namespace ComMarshal;

namespace {

// The tuple's order gives operation numbers; QueryInterface is operation 0.
struct TUnknownOps {
  using Interface = IUnknown;
  static constexpr auto List = std::make_tuple(&IUnknown::QueryInterface);
};
struct TClassFactoryOps {
  using Interface = IClassFactory;
  static constexpr auto List = std::make_tuple(&IClassFactory::CreateInstance, &IClassFactory::LockServer);
};
// Each method forwards its arguments to the operation named by the member pointer.
class TClassFactoryProxy final : public TProxy<TClassFactoryOps> {
public:
  using TProxy::TProxy;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    return CallOp<&IClassFactory::CreateInstance>(outer, iid, object);
  }
  HRESULT LockServer(int32_t lock) override { return CallOp<&IClassFactory::LockServer>(lock); }
};

struct TInterfaceTable {
  std::mutex Lock;
  std::map<IID, TInterfaceInfo, TIidLess> Infos;
  TInterfaceTable() {
    TInterfaceInfo unknown = MakeInterfaceInfo<TUnknownOps, TClassFactoryProxy>("IUnknown");
    unknown.MakeProxy = nullptr;  // the remote object itself is the IUnknown proxy
    Infos[IUnknown::Iid] = std::move(unknown);
    Infos[IClassFactory::Iid] = MakeInterfaceInfo<TClassFactoryOps, TClassFactoryProxy>("IClassFactory");
  }
};

// Built on first use, so lookups and registrations always find the two built-in interfaces.
TInterfaceTable& Interfaces() {
  static TInterfaceTable table;
  return table;
}

}  // namespace

// A later registration of the same IID replaces the earlier entry.
void CoRegisterInterface(const TInterfaceInfo& info) {
  std::lock_guard guard(Interfaces().Lock);
  Interfaces().Infos[info.Iid] = info;
}

const TInterfaceInfo* CoFindInterface(const IID& iid) {
  TInterfaceTable& table = Interfaces();
  std::lock_guard guard(table.Lock);
  auto found = table.Infos.find(iid);
  // The pointer stays valid after the lock is released because map nodes do not move. A
  // re-registration of that IID overwrites what it points to.
  return found == table.Infos.end() ? nullptr : &found->second;
}
