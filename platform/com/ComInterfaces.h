#pragma once
// The interface table: every interface that can cross to a local server, each
// with its operations' kinds, its stubs and its proxy. Local servers and their
// clients both register every interface they pass across (IUnknown and
// IClassFactory are built in).
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/com/ComProxy.h"
#include "platform/com/ComStub.h"

namespace ComMarshal {

using TStubInvoke = HRESULT (*)(IUnknown* object, std::vector<TValue>& values, TStubContext& context);

struct TInterfaceInfo {
  IID Iid{};
  const char* Name = "";
  std::vector<std::vector<TArgKind>> Kinds;  // per operation
  std::vector<TStubInvoke> Stubs;            // per operation
  IUnknown* (*MakeProxy)(TProxyHost& host) = nullptr;
  void (*DeleteProxy)(IUnknown* proxy) = nullptr;
};

template <class TOps, class TProxyClass>
TInterfaceInfo MakeInterfaceInfo(const char* name) {
  TInterfaceInfo info;
  info.Iid = TOps::Interface::Iid;
  info.Name = name;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((info.Kinds.emplace_back(TOperation<OpType<TOps, I>>::Kinds.begin(), TOperation<OpType<TOps, I>>::Kinds.end()),
      info.Stubs.push_back(&StubInvoke<std::get<I>(TOps::List)>)),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(TOps::List)>>{});
  info.MakeProxy = [](TProxyHost& host) -> IUnknown* { return new TProxyClass(host); };
  info.DeleteProxy = [](IUnknown* proxy) { delete static_cast<TProxyClass*>(proxy); };
  return info;
}

}  // namespace ComMarshal

// Makes an interface remotable.
void CoRegisterInterface(const ComMarshal::TInterfaceInfo& info);
const ComMarshal::TInterfaceInfo* CoFindInterface(const IID& iid);
